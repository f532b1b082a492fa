// Named lock as an exclusive flock on a file in the lock directory.
#include "../NamedLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {
// A folder in which no account but its owner may create or replace files,
// owned by this account or by the administrator, and writable by this process.
bool isPrivate(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    uid_t self = ::geteuid();
    if (st.st_uid != self && st.st_uid != 0 && self != 0) return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string lockDirectory() {
    const char* configured = std::getenv("NEXLOR_LOCK_DIR");
    if (configured && *configured) return configured;
    if (isPrivate("/run/nexlor")) return "/run/nexlor";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isPrivate(runtime)) return runtime;
    // In /tmp another account could make the folder first: then the home
    // folder's ".nexlor" serves (the service account's home is its data folder).
    std::string own = "/tmp/nexlor-" + std::to_string(::geteuid());
    ::mkdir(own.c_str(), 0700);
    if (isPrivate(own)) return own;
    const char* home = std::getenv("HOME");
    if (home && *home && isPrivate(home)) {
        std::string inHome = std::string(home) + "/.nexlor";
        ::mkdir(inHome.c_str(), 0700);
        if (isPrivate(inHome)) return inHome;
    }
    // None: the /tmp one is named, and taking the lock fails, naming it.
    return own;
}
} // namespace

NamedLock::~NamedLock() { release(); }

std::string NamedLock::pathOf(const std::string& name) {
    std::string file;
    for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
    return lockDirectory() + "/" + file + ".lock";
}

NamedLock::Result NamedLock::tryTake(const std::string& name) {
    std::string path = pathOf(name);
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (std::getenv("NEXLOR_LOCK_DIR") == nullptr && !isPrivate(dir)) {
        errno = EACCES;
        return Result::Failed;
    }
    return tryTakeFile(path);
}

NamedLock::Result NamedLock::tryTakeFile(const std::string& path) {
    release();
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Where the kernel protects files in sticky folders, even root may not open
    // with O_CREAT a lock file another user made there; opening it as it is works.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::HeldElsewhere : Result::Failed;
    }
    fd_ = fd;
    return Result::Taken;
}

void NamedLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

long currentProcessId() { return static_cast<long>(::getpid()); }

} // namespace NexlorCorelib::Platform
