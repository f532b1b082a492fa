/*
 * Implements the free file functions on the Platform layer, turning its results into booleans and
 * empty or zero values.
 */
#include "FileOperations.h"

#include "platform/FileSystem.h"
#include "platform/Sleep.h"

namespace Nexlor {

namespace {
// Per thread, set by each failed move attempt and not cleared by a later success.
thread_local int moveError = 0;

std::string::size_type lastDotOfName(const std::string& path) {
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    // A dot only counts after the last '/': "a/b.tar.gz" gives "gz" and "a/b.tar", while
    // "dir.d/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}
} // namespace

bool fileExists(const std::string& path) { return Platform::pathExists(path); }

std::uint64_t fileSize(const std::string& path) {
    std::uint64_t size = 0;
    return Platform::fileSize(path, size) ? size : 0;
}

bool deleteFile(const std::string& path, bool force) {
    if (!fileExists(path)) return false;
    // Without force, a read-only file is refused before any removal is tried.
    if (!force) return !Platform::isReadOnly(path) && Platform::removeFile(path);
    if (Platform::removeFile(path)) return true;
    // The read-only mark is cleared only after a plain removal fails.
    Platform::clearReadOnly(path);
    return Platform::removeFile(path);
}

bool moveFile(const std::string& from, const std::string& to, bool replace) {
    // Six attempts with five waits of 2 seconds, so a failing move returns false after about 10
    // seconds.
    for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
        bool moved = replace ? Platform::renameReplace(from, to) : Platform::renameNoReplace(from, to);
        if (moved) return true;
        moveError = Platform::lastError();
        if (attempt < kMoveAttempts) Platform::sleepMilliseconds(kMoveRetryMilliseconds);
    }
    return false;
}

int lastMoveError() { return moveError; }

bool copyFile(const std::string& from, const std::string& to, bool replace) {
    return Platform::copyFile(from, to, replace);
}

std::vector<DirectoryEntry> listDirectory(const std::string& dir, const std::string& pattern) {
    std::vector<Platform::DirEntry> found;
    std::vector<DirectoryEntry> result;
    if (!Platform::listDirectory(dir, pattern, found)) return result;
    for (auto& e : found) result.push_back({e.name, e.isDirectory, e.isRegular});
    return result;
}

std::string fileExtension(const std::string& path) {
    auto dot = lastDotOfName(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string withoutExtension(const std::string& path) {
    auto dot = lastDotOfName(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string currentDirectory() {
    std::string dir;
    return Platform::currentDirectory(dir) ? dir : std::string();
}

} // namespace Nexlor
