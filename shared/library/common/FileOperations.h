// File-system operations of the client library. None of them throws: each
// returns false (or an empty/zero value) on failure. Retries of moveFile wait
// through Platform::sleepMilliseconds, so tests can make them instant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Nexlor {

struct DirectoryEntry {
    std::string name;
    bool isDirectory;
    bool isRegular;
};

// True when the path names a file or directory; a trailing separator is ignored.
bool fileExists(const std::string& path);
// Size on disk, 0 when the path does not exist.
std::uint64_t fileSize(const std::string& path);
// Deletes an existing file; with force a read-only file too, without force
// a read-only file is left alone. False when nothing was deleted.
bool deleteFile(const std::string& path, bool force);
// Moves a file: with replace an existing target is replaced (across file
// systems by copying); without it an existing target makes the move fail.
// Up to 6 attempts, 2 seconds apart; the last system error is kept for
// lastMoveError().
bool moveFile(const std::string& from, const std::string& to, bool replace);
int lastMoveError();
bool copyFile(const std::string& from, const std::string& to, bool replace);
// Entries of dir matching a wildcard pattern ("*", "?"), sorted by name; empty
// when dir cannot be read. Names compare case-sensitively, and a wildcard never
// matches a leading "." (so "*.send" skips ".x.send"; ".*" finds it).
std::vector<DirectoryEntry> listDirectory(const std::string& dir, const std::string& pattern);
// Text after the last "." of the file name, empty when there is none.
std::string fileExtension(const std::string& path);
// The path up to (not including) the last "." of the file name.
std::string withoutExtension(const std::string& path);
std::string currentDirectory();

// Number of attempts and the wait between them used by moveFile.
constexpr int kMoveAttempts = 6;
constexpr unsigned kMoveRetryMilliseconds = 2000;

} // namespace Nexlor
