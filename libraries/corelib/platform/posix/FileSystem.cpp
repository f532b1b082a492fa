// POSIX backend of the core library's file calls.
#include "../FileSystem.h"

#include "../Faults.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {
// Kept per thread, so a failure in one thread does not change another thread's lastError.
thread_local int lastErrorNumber = 0;

// Records errno and returns false, so that callers can write return fail();.
bool fail() {
    lastErrorNumber = errno;
    return false;
}

OwnKind kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return OwnKind::Link;
    if (S_ISDIR(mode)) return OwnKind::Directory;
    if (S_ISREG(mode)) return OwnKind::File;
    return OwnKind::Other;
}

// Opens the path only to fsync it. errno from fsync is kept across close so that fail records the
// sync's error, not close's.
bool syncPath(const std::string& path, int flags) {
    if (faultDue(FaultPoint::Sync, path)) return fail();
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail();
    bool ok = ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok ? true : fail();
}
} // namespace

EntryKind entryKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

OwnKind ownKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return OwnKind::Missing;
    return kindOf(st.st_mode);
}

bool ownership(const std::string& path, Ownership& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail();
    out.link = S_ISLNK(st.st_mode);
    out.ours = st.st_uid == ::geteuid();
    out.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    out.sticky = (st.st_mode & S_ISVTX) != 0;
    out.owner = st.st_uid;
    out.mode = st.st_mode & 07777;
    return true;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    std::string m(mode);
    bool plus = m.find('+') != std::string::npos;
    int flags = O_CLOEXEC;
    // The mode letter picks the flags. w truncates and a appends; both create and refuse a final
    // link. r opens read-only and nonblocking so that opening a pipe returns at once. r+ can
    // write, so it also refuses a link. An empty mode reads.
    switch (m.empty() ? 'r' : m[0]) {
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW; break;
    default: flags |= plus ? O_RDWR | O_NOFOLLOW : O_RDONLY | O_NONBLOCK; break;
    }
    // 0640 applies only when the file is created, and the umask can remove more bits.
    int fd = ::open(path.c_str(), flags, 0640);
    if (fd < 0) {
        fail();
        return nullptr;
    }
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        // st_mode stays 0 when fstat failed, which keeps fstat's errno. Otherwise a folder reports
        // EISDIR and any other non-regular entry reports EINVAL.
        if (st.st_mode != 0) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        fail();
        ::close(fd);
        return nullptr;
    }
    // Reading a regular file never waits; the flag only kept the open of a
    // pipe from blocking.
    if (flags & O_NONBLOCK) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns fd; on failure fd is closed here.
    std::FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        fail();
        ::close(fd);
    }
    return stream;
}

std::FILE* createNewFile(const std::string& path, unsigned mode) {
    // O_EXCL makes any existing entry of that name, a link included, fail with EEXIST.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        fail();
        return nullptr;
    }
    // Whatever the umask: the mode asked for.
    if (::fchmod(fd, mode) != 0) {
        // The file was made by this call, so it is removed again when it cannot get the exact mode
        // or a stream.
        fail();
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        fail();
        ::close(fd);
        ::unlink(path.c_str());
    }
    return stream;
}

bool fileStatus(const std::string& path, std::uint64_t& size, std::int64_t& modifiedNs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 500 ns give 2000000500.
    modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? true : fail(); }

bool makeWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    // Adds the owner's write bit and keeps the rest. stat follows links, so a link's target is
    // changed.
    return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0 ? true : fail();
}

// Asks for read and execute (search, for a folder) permission together.
bool canRead(const std::string& path) { return ::access(path.c_str(), R_OK | X_OK) == 0; }

bool makeReadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    // Adds the owner's read, write and execute bits to the mode the entry already has.
    return ::chmod(path.c_str(), st.st_mode | S_IRUSR | S_IWUSR | S_IXUSR) == 0 ? true : fail();
}

bool removeEmptyDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? true : fail(); }

bool createDirectory(const std::string& path) {
    // An existing entry of that name counts as success. New folders get 0777 less the umask.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? true : fail();
}

bool rename(const std::string& from, const std::string& to) {
    // The fault is counted against the destination's name, so a glob matches the final file's
    // name.
    if (faultDue(FaultPoint::Rename, to)) return fail();
    return ::rename(from.c_str(), to.c_str()) == 0 ? true : fail();
}

bool sameVolume(const std::string& a, const std::string& b) {
    // The folder that would hold b stands in for b, which need not exist yet: "a/b" gives "a",
    // "/x" gives "/", "x" gives ".".
    auto parentOf = [](const std::string& p) {
        auto slash = p.find_last_of('/');
        if (slash == std::string::npos) return std::string(".");
        return slash == 0 ? std::string("/") : p.substr(0, slash);
    };
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(parentOf(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // stat follows links, so a link and its target count as the same file.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Empties the open folder `fd` and removes its entries, links as links.
bool removeContents(int fd) {
    // On success the DIR owns fd and closedir closes it; on failure fd is closed here.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            // An end of the listing with errno still 0 is normal; anything else is a read failure.
            ok = ok && errno == 0;
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed meanwhile is not a failure.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW keeps a folder replaced by a link between fstatat and openat from being
            // entered. Removal continues past failures so that as much as possible goes, and ok
            // gathers them all.
            int child = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = child >= 0 && removeContents(child) && ok;
            ok = ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(::dirfd(d), name.c_str(), 0) == 0 && ok;
        }
    }
    ::closedir(d);
    return ok;
}

} // namespace

bool removeTree(const std::string& path) {
    struct stat st {};
    // Nothing at the path already counts as removed.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? true : fail();
    // A file or a link is unlinked itself, never what it points to.
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? true : fail();
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail();
    // removeContents takes over fd and closes it on every path.
    if (!removeContents(fd)) return fail();
    return ::rmdir(path.c_str()) == 0 ? true : fail();
}

bool readDirectory(const std::string& dir, std::vector<DirectoryEntry>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return fail();
    bool ok = true;
    for (;;) {
        // Only readdir's own failure counts: errno is cleared before each call.
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
        OwnKind kind = kindOf(st.st_mode);
        out.push_back({name, kind == OwnKind::Directory, kind});
    }
    // errno is kept across closedir so that fail records readdir's error.
    int e = errno;
    ::closedir(d);
    errno = e;
    return ok ? true : fail();
}

bool syncOpenFile(std::FILE* stream) {
    // fflush moves the stdio buffer to the kernel, and fsync then writes it through to the disk.
    if (!stream || std::fflush(stream) != 0) return fail();
    return ::fsync(::fileno(stream)) == 0 ? true : fail();
}

bool syncFile(const std::string& path) { return syncPath(path, O_RDONLY); }
// An empty folder name means the current folder.
bool syncDirectory(const std::string& dir) { return syncPath(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY); }

int lastError() { return lastErrorNumber; }
// EPERM counts as access denied as well as EACCES.
bool lastErrorWasAccessDenied() { return lastErrorNumber == EACCES || lastErrorNumber == EPERM; }
// Error number 0 reads as "unknown error" rather than the system's text.
std::string errorText(int error) { return error == 0 ? std::string("unknown error") : std::strerror(error); }

} // namespace NexlorCorelib::Platform
