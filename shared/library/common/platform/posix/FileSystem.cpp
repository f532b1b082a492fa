// POSIX backend of the client's file calls.
#include "../FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::Platform {

namespace {
// Per thread, so lastError() reports the failure of the calling thread's own last call. fail()
// records errno and returns false, so every failing path can end with return fail().
thread_local int lastErrorNumber = 0;

bool fail() {
    lastErrorNumber = errno;
    return false;
}

// Keeps a lone "/" but turns "a/b//" into "a/b"; only pathExists uses it, so "dir/" is found like
// "dir".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t w = ::write(fd, data + done, size - done);
        // A write interrupted by a signal is retried, and a partial write advances done until the
        // whole buffer is out.
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Copies from -> to through a temporary name beside the target, synced to disk.
bool copyThroughTemporary(const std::string& from, const std::string& to, bool replace) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail();
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        // close can overwrite errno, so the error of fstat is saved and put back before fail()
        // records it.
        int e = errno;
        ::close(in);
        errno = e;
        return fail();
    }
    // The temporary lies beside the target, so the final rename or link stays within one file
    // system; it takes the permission bits of the source.
    std::string temporary = to + ".copying";
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        errno = e;
        return fail();
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) { ok = false; break; }
    }
    // When the loop ends at end of file this errno is not the cause of anything; it only matters
    // when ok is already false.
    int e = errno;
    if (ok && ::fsync(out) != 0) { ok = false; e = errno; }
    ::close(in);
    if (::close(out) != 0 && ok) { ok = false; e = errno; }
    if (ok) {
        // rename overwrites an existing target. link fails with EEXIST if the target exists, so
        // the no-replace rule holds even if the target appeared after copyFile checked. The
        // temporary is then unlinked in both cases; after a link the target keeps the data.
        if (replace) {
            ok = ::rename(temporary.c_str(), to.c_str()) == 0;
        } else {
            ok = ::link(temporary.c_str(), to.c_str()) == 0;
        }
        e = errno;
    }
    ::unlink(temporary.c_str());
    errno = e;
    return ok ? true : fail();
}
} // namespace

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(withoutTrailingSlash(path).c_str(), &st) == 0;
}

bool fileSize(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool isReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool clearReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    if (::chmod(path.c_str(), st.st_mode | S_IWUSR) != 0) return fail();
    return true;
}

bool removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fail();
    return true;
}

bool renameReplace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // EXDEV means source and target are on different file systems; the data is then copied and the
    // source removed. If that unlink fails, both files exist.
    if (errno != EXDEV) return fail();
    if (!copyThroughTemporary(from, to, true)) return false;
    if (::unlink(from.c_str()) != 0) return fail();
    return true;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE refuses an existing target with EEXIST in one step. EINVAL or ENOSYS means
    // the file system or kernel lacks it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return fail();
    // The file system cannot rename without replacing: a hard link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return fail();
    if (::unlink(from.c_str()) != 0) return fail();
    return true;
}

bool copyFile(const std::string& from, const std::string& to, bool replace) {
    // The early check gives EEXIST before any copying; the link in copyThroughTemporary still
    // refuses a target created in the meantime.
    if (!replace && pathExists(to)) {
        errno = EEXIST;
        return fail();
    }
    return copyThroughTemporary(from, to, replace);
}

bool listDirectory(const std::string& dir, const std::string& pattern, std::vector<DirEntry>& out) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return fail();
    // An empty dir means the current directory. The slash is added so the stat below gets
    // "dir/name".
    std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" skips hidden names;
        // matching is case-sensitive.
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
        struct stat st {};
        if (::stat((base + name).c_str(), &st) != 0) continue; // vanished meanwhile
        // stat follows symbolic links, so a link to a directory is reported as a directory.
        out.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    ::closedir(d);
    // out is appended to, not cleared, and the sort covers any earlier entries too. Byte order
    // puts "B.SEND" before "a.send".
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

namespace {
std::mutex observerGuard;
SyncObserver syncObserver;

// The observer is copied under the lock and called outside it, so it may itself call
// setSyncObserver without deadlock, and another thread may replace it meanwhile.
bool syncPath(const std::string& path, bool directory) {
    SyncObserver observer;
    {
        std::lock_guard<std::mutex> lock(observerGuard);
        observer = syncObserver;
    }
    if (observer) observer(path, directory);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) return fail();
    bool ok = ::fsync(fd) == 0;
    // Some file systems cannot flush a directory; there is nothing more to do then.
    if (!ok && directory && errno == EINVAL) ok = true;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok ? true : fail();
}
} // namespace

bool syncFile(const std::string& path) { return syncPath(path, false); }
// An empty name stands for the current directory.
bool syncDirectory(const std::string& dir) { return syncPath(dir.empty() ? "." : dir, true); }

SyncObserver setSyncObserver(SyncObserver observer) {
    std::lock_guard<std::mutex> lock(observerGuard);
    SyncObserver previous = std::move(syncObserver);
    syncObserver = std::move(observer);
    return previous;
}

CreateResult createExclusive(const std::string& path, const std::string& content) {
    // Written in full under a name of its own first, then moved into place
    // without replacing: nobody ever sees the file half written.
    static std::atomic<unsigned> sequence{0};
    // The name "<path>.<pid>-<n>.new" differs per process and per call; O_EXCL below refuses a
    // leftover with the same name.
    std::string temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(sequence++) + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail();
        return CreateResult::Failed;
    }
    bool written = writeAll(fd, content.data(), content.size());
    int e = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        e = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = e;
        fail();
        return CreateResult::Failed;
    }
    if (renameNoReplace(temporary, path)) return CreateResult::Created;
    // renameNoReplace recorded its error through fail(). EEXIST means another writer created path
    // first, which is reported as Exists rather than Failed.
    e = lastErrorNumber;
    ::unlink(temporary.c_str());
    lastErrorNumber = e;
    return e == EEXIST ? CreateResult::Exists : CreateResult::Failed;
}

bool modificationTime(const std::string& path, std::int64_t& seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    seconds = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool makeDirectories(const std::string& dir) {
    std::string path;
    // Each prefix ending before a '/' is created, then the whole path; the '/' at position 0 is
    // skipped. Example "/a/b": "/a", then "/a/b". Existing parts give EEXIST and are accepted.
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            path = dir.substr(0, i);
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail();
        }
    }
    struct stat st {};
    // The final stat confirms that the path is a directory; an existing regular file gave EEXIST
    // above and fails here.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? true : fail();
}

bool currentDirectory(std::string& out) {
    char buffer[4096];
    // getcwd fails with ERANGE when the path does not fit the 4096-byte buffer.
    if (!::getcwd(buffer, sizeof buffer)) return fail();
    out = buffer;
    return true;
}

int lastError() { return lastErrorNumber; }

} // namespace Nexlor::Platform
