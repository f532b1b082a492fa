#include "DateTime.h"

#include "Calendar.h"
#include "platform/Clock.h"

namespace NexlorCorelib {

namespace {
std::uint64_t clamp(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }
} // namespace

DateTime::DateTime() : zone_(TimeZone::local()) {}

DateTime::DateTime(std::uint64_t value) : value_(value), zone_(TimeZone::local()) {}

DateTime::DateTime(std::uint64_t value, const TimeZone& zone) : value_(value), zone_(zone) {}

DateTime::DateTime(const DateTimeDetails& details) : zone_(details.zone) {
    DateTimeDetails copy = details;
    value_ = copy.toMilliseconds();
}

DateTime::DateTime(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                   std::int64_t second, std::int64_t millisecond, const TimeZone& zone)
    : zone_(zone) {
    // The wall clock is read in the zone, daylight saving decided for the
    // instant the wall clock names, not for the wall clock taken as UTC.
    DateTimeDetails wall(year, month, day, hour, minute, second, millisecond, false);
    value_ = clamp(zone.wallClockToInstant(static_cast<std::int64_t>(wall.toMilliseconds())));
}

DateTime DateTime::now() { return DateTime(fromUnixMilliseconds(Platform::nowUnixMilliseconds())); }

std::uint64_t DateTime::fromUnixMilliseconds(std::int64_t unixMs) { return clamp(unixMs + Calendar::kUnixEpochMs); }

std::int64_t DateTime::toUnixMilliseconds(std::uint64_t value) {
    return static_cast<std::int64_t>(value) - Calendar::kUnixEpochMs;
}

DateTimeDetails DateTime::toLocalDetails() const { return DateTimeDetails(*this, zone_); }

DateTimeDetails DateTime::toUtcDetails() const { return DateTimeDetails(*this); }

std::string DateTime::toText(bool milliseconds, bool compact, bool withZone) const {
    return toLocalDetails().toText(milliseconds, compact, withZone);
}

std::string DateTime::toUtcText(bool milliseconds, bool compact) const {
    return toUtcDetails().toText(milliseconds, compact, false);
}

DateTime DateTime::addSpan(const TimeSpan& span) const {
    DateTimeDetails details = toUtcDetails();
    if (!details.addSpan(span)) return DateTime(0, zone_);
    return DateTime(details.toMilliseconds(), zone_);
}

DateTime DateTime::floorToPeriod(std::uint64_t period) const {
    if (period <= 1) return *this;
    if (period == kWeekMs) {
        DateTime day = floorToPeriod(kDayMs);
        std::int64_t weekday = day.toLocalDetails().weekday;
        return DateTime(clamp(static_cast<std::int64_t>(day.value_) - weekday * static_cast<std::int64_t>(kDayMs)),
                        zone_);
    }
    bool daylightAtStart = zone_.isDaylight(value_);
    std::int64_t offset = zone_.effectiveOffset(value_);
    std::int64_t local = static_cast<std::int64_t>(value_) + offset;
    if (local < 0) local = 0;
    local -= local % static_cast<std::int64_t>(period);
    std::uint64_t result = clamp(local - offset);
    // The offset used was the one at the instant; where the period starts on the
    // other side of a daylight-saving change, correct by the delta so that the
    // result is the local start of the period (e.g. local midnight).
    bool daylightAtResult = zone_.isDaylight(result);
    if (daylightAtResult && !daylightAtStart) result = clamp(static_cast<std::int64_t>(result) - zone_.daylightDelta());
    else if (!daylightAtResult && daylightAtStart) result += static_cast<std::uint64_t>(zone_.daylightDelta());
    return DateTime(result, zone_);
}

} // namespace NexlorCorelib
