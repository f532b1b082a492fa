/*
 * DateTime keeps a signed 32-bit count of seconds since 1970 in UTC and a TimeZone that is used
 * only to convert to and from wall-clock fields. Building from fields turns local wall time into
 * UTC using the zone's standard offset and daylight shift. toText goes the other way with the
 * zone's effective offset, and fromText reads ISO-style text with its own offset. The constructors
 * mark an out-of-range value with -1, while fromText and the arithmetic operators throw
 * TimeException.
 */
#include "DateTime.h"

#include "Calendar.h"
#include "TimeException.h"
#include "platform/Clock.h"

#include <cstdio>

namespace Nexlor {

DateTime::DateTime() : zone_(TimeZone::local()) {}

DateTime::DateTime(std::int32_t seconds, TimeZone zone) : TimeBase(seconds), zone_(std::move(zone)) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, TimeZone zone)
    : zone_(std::move(zone)) {
    // The fields are first read as if they were UTC; the -1 sentinel from valueOf passes straight
    // through.
    std::int32_t asUtc = valueOf(year, month, day, hour, minute, second);
    if (asUtc == -1) {
        seconds_ = -1;
        return;
    }
    // The standard offset is removed first, and the daylight shift is removed too if daylight is
    // in force at the shifted instant: with offset +3600 and delta 3600, 12:00 summer wall time
    // becomes 10:00 UTC.
    std::int64_t value = static_cast<std::int64_t>(asUtc) - zone_.standardOffset();
    if (zone_.isDaylight(value - zone_.daylightDelta())) value -= zone_.daylightDelta();
    seconds_ = value < 0 || value > INT32_MAX ? -1 : static_cast<std::int32_t>(value);
}

DateTime DateTime::now() { return DateTime(static_cast<std::int32_t>(Platform::nowSeconds())); }

// Only 1970 to 2038 is accepted; day and time fields are not range-checked here. (year - 1969) / 4
// counts leap years before this one, and year % 4 suffices because 2000 is a leap year: 1972-03-01
// gives 2 * 365 + 0 + 59 + 1 = 790 days.
std::int32_t DateTime::valueOf(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1970 || year > 2038 || month < 1 || month > 12) return -1;
    std::int64_t days = static_cast<std::int64_t>(year - 1970) * 365 + (year - 1969) / 4;
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    days += before[month - 1] + (month > 2 && year % 4 == 0 ? 1 : 0) + day - 1;
    std::int64_t value = days * 86400 + hour * 3600 + minute * 60 + second;
    return value < 0 || value > INT32_MAX ? -1 : static_cast<std::int32_t>(value);
}

// The instant is shifted by the zone's offset before being split into fields, and the zone's own
// offset text is appended afterwards.
std::string DateTime::toText() const {
    std::int64_t offset = zone_.effectiveOffset(seconds_);
    Calendar::Fields f = Calendar::fromSeconds(static_cast<std::int64_t>(seconds_) + offset);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(f.year), f.month, f.day,
                  f.hour, f.minute, f.second);
    return std::string(buffer) + zone_.offsetText(seconds_);
}

// Needs at least 8 characters before 'T', as "YYYY-MM-DD" or "YYYYMMDD". Time is "hh:mm[:ss]" or
// "hhmmss", with at least hour and minute. The zone starts at the first '+', '-' or 'Z', and none
// means UTC. Checks run in a fixed order so each error reports its own kind, and the offset is
// subtracted: "2000-01-01T01:00:00+01:00" is midnight UTC.
DateTime DateTime::fromText(const std::string& text) {
    auto t = text.find('T');
    if (t == std::string::npos || t < 8) NEXLOR_THROW(TimeException, TimeError::Input, text);
    std::string date = text.substr(0, t), rest = text.substr(t + 1);
    int year, month, day, hour = 0, minute = 0, second = 0;
    bool separated = date.find('-') != std::string::npos;
    if (separated) {
        if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3)
            NEXLOR_THROW(TimeException, TimeError::Input, text);
    } else if (std::sscanf(date.c_str(), "%4d%2d%2d", &year, &month, &day) != 3) {
        NEXLOR_THROW(TimeException, TimeError::Input, text);
    }
    auto zoneStart = rest.find_first_of("+-Z");
    std::string time = rest.substr(0, zoneStart);
    std::string zoneText = zoneStart == std::string::npos ? "Z" : rest.substr(zoneStart);
    if (std::sscanf(time.c_str(), time.find(':') != std::string::npos ? "%d:%d:%d" : "%2d%2d%2d", &hour, &minute,
                    &second) < 2)
        NEXLOR_THROW(TimeException, TimeError::Input, text);
    if (month < 1 || month > 12) NEXLOR_THROW(TimeException, TimeError::Month, text);
    if (day < 1 || day > Calendar::daysInMonth(year, month)) NEXLOR_THROW(TimeException, TimeError::Day, text);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        NEXLOR_THROW(TimeException, TimeError::DateTime, text);
    if (year < 1970) NEXLOR_THROW(TimeException, TimeError::Ancient, text);
    std::int64_t offset = zoneText == "Z" ? 0 : TimeZone::parseOffset(zoneText);
    std::int64_t value = Calendar::toSeconds({year, month, day, hour, minute, second, 0}) - offset;
    if (value < 0) NEXLOR_THROW(TimeException, TimeError::Ancient, text);
    if (value > INT32_MAX) NEXLOR_THROW(TimeException, TimeError::Year, text);
    return DateTime(static_cast<std::int32_t>(value));
}

// The sum is taken in 64 bits and checked against the whole 32-bit range, negatives included, and
// the zone is kept.
DateTime DateTime::operator+(const TimeSpan& span) const {
    std::int64_t value = static_cast<std::int64_t>(seconds_) + span.value();
    if (value > INT32_MAX || value < INT32_MIN) NEXLOR_THROW(TimeException, TimeError::Year, "");
    return DateTime(static_cast<std::int32_t>(value), zone_);
}

DateTime DateTime::operator-(const TimeSpan& span) const { return *this + TimeSpan(-span.value()); }

} // namespace Nexlor
