/*
 * POSIX backend of the log-collection calls. stat gives a file's device, inode and size, and a
 * folder scan finds a file by device and inode. Byte ranges are read with pread. Whole-file
 * replacement and renames each fsync the folder afterwards, so the new name lasts on disk.
 */
#include "platform/LogFiles.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::DataLogToolPlatform {

namespace {

// Examples: "out/x" gives "out", "x" gives ".", "/x" gives "/".
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// O_DIRECTORY makes a path that is not a folder fail; fsync on the folder commits its entries,
// such as a rename just made.
bool syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// stat follows symbolic links, so a link to a regular file reports its target. On false, identity
// is left as it was.
bool identify(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Returns the first match in readdir order and stops scanning. A folder that cannot be opened
// gives "", the same as no match.
std::string findByIdentity(const std::string& dir, std::uint64_t device, std::uint64_t inode) {
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return "";
    std::string found;
    while (const dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        FileIdentity identity;
        // The root folder is special-cased so its entries read "/name", not "//name".
        std::string path = (dir == "/" ? "" : dir) + "/" + name;
        if (identify(path, identity) && identity.device == device && identity.inode == inode) {
            found = path;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// The buffer is sized for the whole range, then shrunk to what was read: for a 10-byte file,
// offset 6 and length 8, pread yields 4 bytes and then 0, so the result holds 4 bytes. pread takes
// an explicit position and never moves a shared file offset.
bool readBytes(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.assign(static_cast<std::size_t>(length), '\0');
    std::uint64_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, bytes.data() + got, static_cast<std::size_t>(length - got), static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

bool replaceFile(const std::string& path, const std::string& content) {
    std::string temporary = path + ".tmp";
    // O_TRUNC overwrites any ".tmp" left by a killed run. The content is flushed before the
    // rename, so the path holds either the old file or the whole new one.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return syncFolder(folderOf(path));
}

// Only the target's folder is flushed after the rename.
bool renameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    return syncFolder(folderOf(to));
}

} // namespace Nexlor::DataLogToolPlatform
