// POSIX backend of the modification time: stat with nanosecond resolution.
#include "../FileTime.h"

#include <sys/stat.h>

namespace Nexlor::DataLogToolPlatform {

bool modificationTime(const std::string& path, std::int64_t& unixMilliseconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    unixMilliseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

} // namespace Nexlor::DataLogToolPlatform
