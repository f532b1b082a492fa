// POSIX backend of the removal check: write and search permission on the
// directory (for the effective user, read-only file systems included), the
// sticky-directory rule, and the immutable and append-only attributes that
// stop even the super-user.
#include "../Removal.h"
#include "../ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::SkifferPlatform {

namespace {

std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the file system marks the entry immutable or append-only; an
// entry whose attributes cannot be read counts as unmarked.
bool markedUnremovable(const std::string& path, int openFlags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | openFlags);
    if (fd < 0) return false;
    int attributes = 0;
    bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                  (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    return marked;
}

} // namespace

std::string removalProblem(const std::string& path) {
    const std::string dir = directoryOf(path);
    struct stat entry {}, directory {};
    if (::lstat(path.c_str(), &entry) != 0) return errorText(errno);
    if (::stat(dir.c_str(), &directory) != 0) return errorText(errno);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        int error = errno;
        if (error == EACCES) return errorText(error) + " (no write permission in its directory)";
        return errorText(error);
    }
    uid_t user = ::geteuid();
    if ((directory.st_mode & S_ISVTX) != 0 && user != 0 && user != entry.st_uid && user != directory.st_uid)
        return errorText(EPERM) + " (its directory is sticky and the file belongs to another user)";
    if (S_ISREG(entry.st_mode) && markedUnremovable(path, O_NOFOLLOW))
        return errorText(EPERM) + " (the file is marked immutable or append-only)";
    if (markedUnremovable(dir, O_DIRECTORY))
        return errorText(EPERM) + " (its directory is marked immutable or append-only)";
    return "";
}

} // namespace Nexlor::SkifferPlatform
