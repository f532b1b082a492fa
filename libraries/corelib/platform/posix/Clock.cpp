// POSIX clock and local time.
#include "../Clock.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <ctime>
#include <time.h>

namespace NexlorCorelib::Platform {

namespace {
// Turns C's tm counting into calendar fields: tm_mon 0 becomes month 1, and tm_year gains 1900.
void copy(const std::tm& t, LocalFields& out) {
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.weekday = t.tm_wday;
}
} // namespace

std::int64_t nowUnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t coarseNowUnixSeconds() {
    timespec now{};
    // Falls back to the precise clock when the coarse clock cannot be read.
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return nowUnixMilliseconds() / 1000;
    return static_cast<std::int64_t>(now.tv_sec);
}

bool localFields(std::int64_t unixSeconds, LocalFields& out) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm fields{};
    if (!::localtime_r(&t, &fields)) return false;
    copy(fields, out);
    return true;
}

bool utcFields(std::int64_t unixSeconds, LocalFields& out) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm fields{};
    if (!::gmtime_r(&t, &fields)) return false;
    copy(fields, out);
    return true;
}

std::int64_t unixSecondsOfLocal(const LocalFields& f) {
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    // -1 lets mktime decide whether daylight saving applies. A failed conversion comes back as
    // mktime's -1, unchanged.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// Needed after TZ changes so that localtime_r and mktime see the new zone.
void reloadSystemZone() { ::tzset(); }

bool zoneNameKnown(const std::string& name) {
    // A name, not a path: no leading '/', no "..", no ':' (a POSIX rule text).
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos || name.find(':') != std::string::npos)
        return false;
    // TZDIR, when set and not empty, replaces the default zone folder.
    const char* dir = std::getenv("TZDIR");
    std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void inNamedZone(const std::string& name, const std::function<void()>& derive) {
    // The old TZ text is copied before setenv can replace the storage it points to. A TZ that was
    // unset is restored by removing the variable.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", name.c_str(), 1);
    ::tzset();
    // The zone is put back whether derive returns or throws. tzset runs each time so that later
    // conversions use the restored setting.
    try {
        derive();
    } catch (...) {
        old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
        throw;
    }
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

} // namespace NexlorCorelib::Platform
