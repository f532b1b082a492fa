// POSIX backend of the data-directory checks: stat and access with the
// effective user, as the listing and the renames will run.
#include "../DirectoryAccess.h"
#include "../ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::SkifferPlatform {

std::string searchProblem(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return errorText(errno);
    if (!S_ISDIR(st.st_mode)) return errorText(ENOTDIR);
    if (::faccessat(AT_FDCWD, dir.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return errorText(errno);
    return "";
}

bool writableByOthers(const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

} // namespace Nexlor::SkifferPlatform
