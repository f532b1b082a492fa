#include "DateTimeDetails.h"

#include "Calendar.h"
#include "DateTime.h"
#include "StringTools.h"
#include "platform/Clock.h"

#include <cstdio>

namespace NexlorCorelib {

namespace {

using Calendar::kMsPerDay;

// Reads a signed decimal field: optional "-", digits up to the first non-digit; empty is 0.
std::int64_t readField(const std::string& text, std::size_t& pos, std::size_t width, char separator) {
    std::string field;
    while (pos < text.size() && text[pos] != separator && field.size() < width) field += text[pos++];
    if (pos < text.size() && text[pos] == separator) ++pos;
    return StringTools::toInt64(field);
}

} // namespace

DateTimeDetails::DateTimeDetails(const DateTime& instant) : zone(instant.zone()) {
    setFromMilliseconds(instant.value());
}

DateTimeDetails::DateTimeDetails(const DateTime& instant, const TimeZone& z) : zone(z) {
    std::int64_t wall = static_cast<std::int64_t>(instant.value()) + z.effectiveOffset(instant.value());
    setFromMilliseconds(wall < 0 ? 0 : static_cast<std::uint64_t>(wall));
    local = true;
}

DateTimeDetails::DateTimeDetails(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi,
                                 std::int64_t s, std::int64_t ms, bool isLocal)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), millisecond(ms), normalised(false), local(isLocal) {
    normalise();
    if (!zone.isSet()) zone.setLocal();
}

DateTimeDetails::DateTimeDetails(const std::string& text) {
    local = true;
    // Split into date, time and zone pieces.
    std::string date, time, zonePiece;
    auto t = text.find('T');
    date = text.substr(0, t);
    bool hasTime = t != std::string::npos;
    if (hasTime) {
        std::string rest = text.substr(t + 1);
        auto end = rest.find_first_of(" +-Z");
        time = rest.substr(0, end);
        if (end != std::string::npos) {
            char c = rest[end];
            if (c == 'Z') local = false;
            zonePiece = (c == '+' || c == '-') ? rest.substr(end) : rest.substr(end + 1);
        }
    }
    std::size_t pos = 0;
    year = readField(date, pos, 4, '-');
    month = readField(date, pos, 2, '-');
    day = readField(date, pos, 2, '-');
    if (hasTime) {
        for (char& c : time)
            if (c == '.') c = ':';
        pos = 0;
        hour = readField(time, pos, 2, ':');
        minute = readField(time, pos, 2, ':');
        second = readField(time, pos, 2, ':');
        millisecond = readField(time, pos, 3, ':');
        if (!zonePiece.empty()) {
            // The offset text states the offset in force at this very instant.
            std::int64_t offset = TimeZone::parseOffset(zonePiece);
            std::int64_t wall = ((Calendar::dayNumber(year, month, day) * 24 + hour) * 60 + minute) * 60000LL +
                                second * 1000 + millisecond;
            std::int64_t reference = wall - offset;
            zone = TimeZone(zonePiece, reference < 0 ? 0 : static_cast<std::uint64_t>(reference));
        } else if (!zone.isSet()) {
            zone.setLocal();
        }
    }
    bool inRange = month >= 1 && month <= 12 && day >= 1 && day <= Calendar::daysInMonth(year, month) && hour >= 0 &&
                   hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 &&
                   millisecond <= 999 && year >= 1900;
    computeDerived();
    normalised = inRange;
}

DateTimeDetails DateTimeDetails::now() {
    DateTimeDetails details;
    details.setFromMilliseconds(DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds()));
    return details;
}

void DateTimeDetails::setFromMilliseconds(std::uint64_t value) {
    year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (value != 0) {
        std::int64_t dayNumber = static_cast<std::int64_t>(value / kMsPerDay);
        std::int64_t rest = static_cast<std::int64_t>(value % kMsPerDay);
        year = 1900 + static_cast<std::int64_t>(static_cast<double>(dayNumber) / 365.2425);
        std::int64_t doy = dayNumber - Calendar::daysBeforeYear(year);
        while (doy <= 0) doy += Calendar::daysInYear(--year);
        while (doy > Calendar::daysInYear(year)) doy -= Calendar::daysInYear(year++);
        month = 1;
        while (doy > Calendar::daysInMonth(year, month)) doy -= Calendar::daysInMonth(year, month++);
        day = doy;
        hour = rest / 3600000;
        minute = rest % 3600000 / 60000;
        second = rest % 60000 / 1000;
        millisecond = rest % 1000;
    }
    computeDerived();
    normalised = true;
}

void DateTimeDetails::computeDerived() {
    std::int64_t n = Calendar::dayNumber(year, month, day);
    weekday = Calendar::weekdayOfDayNumber(n);
    dayOfYear = n - Calendar::daysBeforeYear(year);
    week = Calendar::isoWeek(year, dayOfYear, static_cast<int>(weekday));
}

bool DateTimeDetails::normalise() {
    if (normalised) return true;
    while (millisecond < 0) --second, millisecond += 1000;
    while (second < 0) --minute, second += 60;
    while (minute < 0) --hour, minute += 60;
    while (hour < 0) --day, hour += 24;
    while (month <= 0) --year, month += 12;
    while (day <= 0) {
        if (--month == 0) {
            month = 12;
            --year;
        }
        day += Calendar::daysInMonth(year, month);
    }
    if (year < 1900) {
        bool wasLocal = local;
        TimeZone keep = zone;
        *this = DateTimeDetails();
        local = wasLocal;
        zone = keep;
        return false;
    }
    second += millisecond / 1000, millisecond %= 1000;
    minute += second / 60, second %= 60;
    hour += minute / 60, minute %= 60;
    day += hour / 24, hour %= 24;
    year += (month - 1) / 12, month = (month - 1) % 12 + 1;
    while (day > Calendar::daysInMonth(year, month)) {
        day -= Calendar::daysInMonth(year, month);
        if (++month == 13) {
            month = 1;
            ++year;
        }
    }
    computeDerived();
    normalised = true;
    return true;
}

std::uint64_t DateTimeDetails::toMilliseconds() {
    normalise();
    std::int64_t value =
        (((Calendar::dayNumber(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    if (local && zone.isSet()) value = zone.wallClockToInstant(value);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::string DateTimeDetails::toText(bool milliseconds, bool compact, bool withZone) const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, compact ? "%0*i%0*i%0*iT%0*i%0*i%0*i" : "%0*i-%0*i-%0*iT%0*i:%0*i:%0*i", 4,
                  static_cast<int>(year), 2, static_cast<int>(month), 2, static_cast<int>(day), 2,
                  static_cast<int>(hour), 2, static_cast<int>(minute), 2, static_cast<int>(second));
    std::string text = buffer;
    if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, ".%0*i", 3, static_cast<int>(millisecond));
        text += buffer;
    }
    if (!local) return text + "Z";
    if (withZone) {
        DateTimeDetails copy = *this;
        text += zone.offsetText(copy.toMilliseconds(), compact);
    }
    return text;
}

bool DateTimeDetails::addSpan(const TimeSpan& span) {
    std::int64_t ms = span.milliseconds();
    year += span.years();
    month += span.months();
    day += ms / kMsPerDay;
    hour += ms % kMsPerDay / 3600000;
    minute += ms % 3600000 / 60000;
    second += ms % 60000 / 1000;
    millisecond += ms % 1000;
    normalised = false;
    return normalise();
}

} // namespace NexlorCorelib
