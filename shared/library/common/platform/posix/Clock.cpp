// The C library's clock and local-time conversion with 64-bit time_t.
#include "../Clock.h"

#include <ctime>

namespace Nexlor::Platform {

namespace {
// struct tm counts years from 1900 and months from 0, while CalendarFields holds the calendar year
// and months 1 to 12, so tm_mon 0 becomes month 1. tm_isdst is copied unchanged, so a negative
// value (unknown) can reach isDaylight.
void copyFields(const std::tm& t, CalendarFields& out) {
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.weekday = t.tm_wday;
    out.isDaylight = t.tm_isdst;
}
} // namespace

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool toLocalFields(std::int64_t seconds, CalendarFields& out) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // localtime_r returns null when the value cannot be represented as local time; out is then
    // left untouched and false is returned.
    if (!::localtime_r(&t, &fields)) return false;
    copyFields(fields, out);
    return true;
}

bool toUtcFields(std::int64_t seconds, CalendarFields& out) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (!::gmtime_r(&t, &fields)) return false;
    copyFields(fields, out);
    return true;
}

std::int64_t fromLocalFields(const CalendarFields& f) {
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    // -1 lets mktime decide whether daylight time applies at that local time. The weekday and
    // isDaylight of f are not read, and mktime's -1 on failure is passed through unchanged.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

} // namespace Nexlor::Platform
