// Operating-system file calls of the core library. Each reports failure by its
// result; lastError() gives the system error number of the last failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace NexlorCorelib::Platform {

struct DirectoryEntry {
    std::string name;
    bool isDirectory;
};

enum class EntryKind { Missing, File, Directory, Other };

EntryKind entryKind(const std::string& path);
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
// All entries but "." and ".."; false when the directory cannot be read.
bool readDirectory(const std::string& dir, std::vector<DirectoryEntry>& out);
// Flushes an open stream's written data through to the disk.
bool syncOpenFile(std::FILE* stream);
// Flushes a written file, or a directory's entries, to the disk.
bool syncFile(const std::string& path);
bool syncDirectory(const std::string& dir);
int lastError();
bool lastErrorWasAccessDenied();

} // namespace NexlorCorelib::Platform
