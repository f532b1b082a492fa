// Host facts from POSIX: uname, gethostname, getpwuid, getgrent, getifaddrs, statvfs.
#include "../SystemInfo.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {
// An unset variable and one set to empty both give an empty string.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Each accessor below calls uname anew and keeps one field of the zero-initialised struct.
utsname systemInfo() {
    utsname info{};
    ::uname(&info);
    return info;
}
} // namespace

std::string hostName() {
    // One byte less than the buffer is passed, so the last zero byte stays as terminator even when
    // the name is cut.
    char buffer[256] = {};
    return ::gethostname(buffer, sizeof buffer - 1) == 0 ? buffer : "";
}

std::string domainName() {
    char buffer[256] = {};
    if (::getdomainname(buffer, sizeof buffer - 1) != 0) return "";
    std::string domain = buffer;
    // The text "(none)" is read as no domain.
    return domain == "(none)" ? "" : domain;
}

std::string currentUserName() {
    // The entry's name is copied into the string at once, before another lookup could reuse the
    // storage it points into.
    passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

std::string sessionId() {
    pid_t session = ::getsid(0);
    return session < 0 ? "" : std::to_string(session);
}

std::string environmentDisplay() { return variable("DISPLAY"); }
std::string systemName() { return systemInfo().sysname; }
std::string systemRelease() { return systemInfo().release; }
std::string machineType() { return systemInfo().machine; }

std::string localeName() {
    // LC_ALL wins over LC_MESSAGES, which wins over LANG; the first non-empty one is returned.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = variable(name);
        if (!value.empty()) return value;
    }
    return "";
}

std::string keyboardLayout() { return variable("XKB_DEFAULT_LAYOUT"); }

std::vector<std::string> groupNames() {
    // The whole group database is walked from its start, so a group listed twice appears twice.
    std::vector<std::string> names;
    ::setgrent();
    while (group* g = ::getgrent()) names.push_back(g->gr_name);
    ::endgrent();
    return names;
}

std::vector<std::string> groupMembers(const std::string& name) {
    std::vector<std::string> members;
    group* g = ::getgrnam(name.c_str());
    if (!g) return members;
    gid_t id = g->gr_gid;
    // Explicit members come first, then accounts whose primary group is this one; seen keeps each
    // name once across both lists.
    std::set<std::string> seen;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (seen.insert(*member).second) members.push_back(*member);
    ::setpwent();
    while (passwd* user = ::getpwent())
        if (user->pw_gid == id && seen.insert(user->pw_name).second) members.push_back(user->pw_name);
    ::endpwent();
    return members;
}

std::vector<std::string> ipv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address and every family but IPv4 are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

bool volumeSerial(const std::string& path, unsigned long long& serial) {
    struct statvfs info {};
    // An empty path asks about the root file system; serial is written only on success.
    if (::statvfs(path.empty() ? "/" : path.c_str(), &info) != 0) return false;
    serial = static_cast<unsigned long long>(info.f_fsid);
    return true;
}

} // namespace NexlorCorelib::Platform
