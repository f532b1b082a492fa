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
std::string lockDirectory() {
    const char* configured = std::getenv("NEXLOR_LOCK_DIR");
    if (configured && *configured) return configured;
    struct stat st {};
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/run/lock", W_OK) == 0) return "/run/lock";
    return "/tmp";
}
} // namespace

NamedLock::~NamedLock() { release(); }

std::string NamedLock::pathOf(const std::string& name) {
    std::string file;
    for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
    return lockDirectory() + "/" + file + ".lock";
}

NamedLock::Result NamedLock::tryTake(const std::string& name) {
    release();
    std::string path = pathOf(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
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
