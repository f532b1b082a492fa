// Operating-system file calls of the core library. Each reports failure by its
// result; lastError() gives the system error number of the last failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace NexlorCorelib::Platform {

// An entry of a folder as it is itself: a link is a link, whatever it points to.
enum class OwnKind;
struct DirectoryEntry {
    std::string name;
    bool isDirectory;
    OwnKind kind;
};

enum class EntryKind { Missing, File, Directory, Other };

EntryKind entryKind(const std::string& path);
// The kind of the entry itself: a symbolic link is Link, not what it points to.
enum class OwnKind { Missing, File, Directory, Link, Other };
// Removes a file, a link (not what it points to) or a folder with everything
// in it, never following a link on the way; false when something stayed.
bool removeTree(const std::string& path);
OwnKind ownKind(const std::string& path);

// Who may change an entry (not following a link): whether it is a link,
// whether this process's account owns it, whether accounts other than the
// owner may write it (group or others), and whether it is a sticky folder.
struct Ownership {
    bool link = false;
    bool ours = false;
    bool othersMayWrite = false;
    bool sticky = false;
    unsigned long owner = 0;
    unsigned mode = 0;
};
bool ownership(const std::string& path, Ownership& out);

// Opens a file as fopen does with the mode given ("rb", "wb", "ab", "r+b",
// "w+b", "a+b"), with these rules: a file opened for writing is never reached
// through a link, and one created gets the permission bits 0640 at most
// (less where the umask takes more); a file opened to read only must be a
// regular file (a pipe or a device is refused without waiting on it). Null
// on failure, lastError() telling why.
std::FILE* openFile(const std::string& path, const char* mode);
// Creates a file that must not exist yet (never through a link) with exactly
// the given permission bits, open for writing; null on failure.
std::FILE* createNewFile(const std::string& path, unsigned mode);
// The size in bytes and the time of the last change of the content
// (nanoseconds since 1970) of a file; false when it cannot be asked.
bool fileStatus(const std::string& path, std::uint64_t& size, std::int64_t& modifiedNs);
bool deleteFile(const std::string& path);
bool makeWritable(const std::string& path);
bool canRead(const std::string& path);
bool makeReadable(const std::string& path);
bool removeEmptyDirectory(const std::string& path);
bool createDirectory(const std::string& path);
// Rename within one file system; fails with a cross-device error otherwise.
bool rename(const std::string& from, const std::string& to);
bool sameVolume(const std::string& a, const std::string& b);
// True when both paths name one existing file (same device and inode), for
// example the same path spelt twice or two hard links.
bool sameFile(const std::string& a, const std::string& b);
// All entries but "." and ".."; false when the directory cannot be read (an
// entry that vanishes while it is read is no failure).
bool readDirectory(const std::string& dir, std::vector<DirectoryEntry>& out);
// Flushes an open stream's written data through to the disk.
bool syncOpenFile(std::FILE* stream);
// Flushes a written file, or a directory's entries, to the disk.
bool syncFile(const std::string& path);
bool syncDirectory(const std::string& dir);
int lastError();
bool lastErrorWasAccessDenied();
// The system's words for an error number ("Permission denied").
std::string errorText(int error);

} // namespace NexlorCorelib::Platform
