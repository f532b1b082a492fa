// Operating-system file calls of the client library. Every function reports
// failure by its result and leaves the system error number for lastError().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Nexlor::Platform {

struct DirEntry {
    std::string name;
    bool isDirectory;
    bool isRegular;
};

bool pathExists(const std::string& path);
// Size in bytes; false when the path cannot be looked at.
bool fileSize(const std::string& path, std::uint64_t& size);
bool isReadOnly(const std::string& path);
bool clearReadOnly(const std::string& path);
bool removeFile(const std::string& path);
// Rename that replaces an existing target and copies across file systems
// (the copy is flushed to disk before the source goes).
bool renameReplace(const std::string& from, const std::string& to);
// Rename that fails when the target exists.
bool renameNoReplace(const std::string& from, const std::string& to);
bool copyFile(const std::string& from, const std::string& to, bool replace);
// Entries of a directory whose names match a wildcard pattern ("*", "?"), sorted by name.
bool listDirectory(const std::string& dir, const std::string& pattern, std::vector<DirEntry>& out);
// Flushes a file's content, or a directory's entries, to the disk. A file
// system that cannot flush a directory counts as flushed.
bool syncFile(const std::string& path);
bool syncDirectory(const std::string& dir);
// Called with each path just before it is flushed, so a test can see where in
// a write the flushes happen. Returns the previous observer; empty: none.
using SyncObserver = std::function<void(const std::string& path, bool isDirectory)>;
SyncObserver setSyncObserver(SyncObserver observer);

enum class CreateResult { Created, Exists, Failed };
// Creates the file with its whole content in one step: it appears complete or
// not at all, and never replaces an existing file (Exists).
CreateResult createExclusive(const std::string& path, const std::string& content);
// Last modification, in seconds since 1970; false when the path cannot be looked at.
bool modificationTime(const std::string& path, std::int64_t& seconds);
bool makeDirectories(const std::string& dir);
bool currentDirectory(std::string& out);
int lastError();

} // namespace Nexlor::Platform
