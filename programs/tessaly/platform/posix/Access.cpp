/*
 * Answers path questions on POSIX through access(), which checks the real user's rights, and
 * stat() for the change time.
 */
#include "platform/Access.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::Platform {

bool mayRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool mayWriteIn(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

bool modificationTime(const std::string& path, std::int64_t& unixMilliseconds) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // Seconds times 1000 plus nanoseconds over a million: 5 s and 250000000 ns give 5250.
    unixMilliseconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return true;
}

} // namespace Nexlor::Platform
