// Operating-system file calls of the client library. Every function reports
// failure by its result and leaves the system error number for lastError().
#pragma once

#include <cstdint>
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
// Flushes a file's content, or a directory's entries, to the disk.
bool syncFile(const std::string& path);
bool syncDirectory(const std::string& dir);
bool makeDirectories(const std::string& dir);
bool currentDirectory(std::string& out);
int lastError();

} // namespace Nexlor::Platform
