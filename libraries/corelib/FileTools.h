// Path and file operations that the parser's components call by name. None of
// them throws; each tells success by its result. Retries wait 25 ms through
// Platform::sleepMilliseconds. On POSIX "/" is the separator: slash conversion
// turns "\" into "/", and normalisation is that conversion alone.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace NexlorCorelib::FileTools {

std::string convertSlashes(const std::string& path);
std::string normalisePath(const std::string& path);
// True when the path (one trailing "/" ignored) is an existing directory.
bool isDirectory(const std::string& path);
bool exists(const std::string& path);
// At most 2 attempts, 25 ms apart; with force a write-protected file is made
// writable when the deletion was refused.
bool removeFile(const std::string& path, bool force);
// The path must be a directory. Recursive removes the contents first, never
// following a link (a link is removed itself); force makes an unreadable
// directory accessible. A path that is a link loses the link alone.
bool removeDirectory(const std::string& path, bool recursive, bool force);
// Moves a file. False when the source is no regular file, or the target
// exists and overwrite is not allowed, or the target is a folder (never
// removed to make room) or another special file. On one volume the source is
// renamed onto the target (a link there is replaced itself); across volumes
// it is copied (through a buffer of the given size, flushed to disk) under a
// new name beside the target, renamed onto it, and then removed. A target
// that is the source itself (same device and inode) is left as it is.
bool moveFile(const std::string& source, const std::string& target, bool overwrite, std::size_t bufferSize = 4096);
// Entries of dir matching the glob pattern, by bare name: folders, regular
// files and everything else (links, pipes, devices) apart, as the entries are
// themselves (any set may be null). False when dir is not a directory or
// cannot be read.
bool listDirectory(const std::string& dir, const std::string& pattern, std::set<std::string>* directories,
                   std::set<std::string>* files, std::set<std::string>* others = nullptr);
// True for a hidden name (".x") that a pattern not itself beginning with "."
// does not take: such files are the work of other tools.
inline bool hiddenFrom(const std::string& pattern, const std::string& name) {
    return !name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.');
}
// True when both paths name one existing file or folder (same device and inode).
bool isSameFile(const std::string& a, const std::string& b);
// True when the entry itself is a symbolic link.
bool isLink(const std::string& path);
// Why a file cannot be trusted to be this account's own: "is a symbolic
// link", "belongs to another account (user N)", "may be written by other
// accounts (mode 0664)"; empty when it is.
std::string ownershipDoubt(const std::string& path);
// Why other accounts could plant or replace files in a folder: "belongs to
// another account (user N)" (neither this one nor the administrator), "may be
// written by accounts other than its owner (mode 0775)"; empty when only its
// owner may, or when it is sticky (others cannot replace what they do not own).
// A folder named through a link is the folder it leads to.
std::string folderDoubt(const std::string& path);
// Flushes a directory's entries (a rename in it) to the disk.
bool syncDirectory(const std::string& dir);
// The whole content of a file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& content);
// At most `length` bytes of a file from `offset` on (fewer at its end);
// false when it cannot be opened or read.
bool readRange(const std::string& path, std::uint64_t offset, std::size_t length, std::string& content);
// Replaces the file with the content in one step: written to a new file of a
// name of its own beside it ("<path>.<process>-<n>.tmp", created anew, never
// through a link, with exactly the permission bits given), flushed to disk,
// renamed onto the path, the directory synced. On failure the old file is
// untouched and false is returned.
bool writeWholeFile(const std::string& path, const std::string& content, unsigned permissions = 0640);
// Creates every missing directory of the path; true when it is a directory at the end.
bool createDirectory(const std::string& path);

constexpr unsigned kRetryMilliseconds = 25;

} // namespace NexlorCorelib::FileTools
