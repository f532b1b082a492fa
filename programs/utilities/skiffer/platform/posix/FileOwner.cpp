// POSIX backend of file ownership: geteuid, lstat and the password database.
#include "../FileOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Nexlor::SkifferPlatform {

UserId currentUser() { return static_cast<UserId>(::geteuid()); }

bool entryOwner(const std::string& path, UserId& owner) {
    struct stat st {};
    // lstat keeps a symbolic link from being followed, and owner is left untouched on failure.
    if (::lstat(path.c_str(), &st) != 0) return false;
    owner = static_cast<UserId>(st.st_uid);
    return true;
}

std::string userName(UserId user) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // A sysconf answer of -1, meaning no fixed limit, falls back to 16384 bytes.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup and a user with no entry both end in the number as decimal text.
    if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(user);
}

} // namespace Nexlor::SkifferPlatform
