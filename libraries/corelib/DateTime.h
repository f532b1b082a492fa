// An instant: unsigned milliseconds since 1899-12-31T00:00:00.000 UTC (so
// 1900-01-01 is 86 400 000 and 0 is the null instant), with the zone it is
// shown and broken down in. Nothing goes below 0: results that would clamp to 0.
#pragma once

#include "DateTimeDetails.h"
#include "TimeSpan.h"
#include "TimeZone.h"

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class DateTime {
public:
    static constexpr std::uint64_t kDayMs = 86400000ULL;
    static constexpr std::uint64_t kWeekMs = 604800000ULL;

    // The null instant in the local zone.
    DateTime();
    explicit DateTime(std::uint64_t value);
    DateTime(std::uint64_t value, const TimeZone& zone);
    explicit DateTime(const DateTimeDetails& details);
    // Local wall-clock components in the zone. A time of the repeated hour of
    // the autumn change is read on its daylight side, one of the skipped hour
    // of the spring change as standard time.
    DateTime(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
             std::int64_t second, std::int64_t millisecond, const TimeZone& zone);
    DateTime(const DateTime&) = default;
    DateTime& operator=(const DateTime&) = default;
    virtual ~DateTime() = default;

    static DateTime now();
    // Milliseconds of the core epoch from milliseconds since 1970 and back.
    static std::uint64_t fromUnixMilliseconds(std::int64_t unixMs);
    static std::int64_t toUnixMilliseconds(std::uint64_t value);

    std::uint64_t value() const { return value_; }
    void setValue(std::uint64_t value) { value_ = value; }
    const TimeZone& zone() const { return zone_; }
    void setZone(const TimeZone& zone) { zone_ = zone; }
    int compare(const DateTime& other) const { return value_ < other.value_ ? -1 : (value_ > other.value_ ? 1 : 0); }
    bool operator==(const DateTime& other) const { return value_ == other.value_; }
    bool operator<(const DateTime& other) const { return value_ < other.value_; }

    DateTimeDetails toLocalDetails() const;
    DateTimeDetails toUtcDetails() const;
    // Local wall clock in the instant's zone.
    std::string toText(bool milliseconds = false, bool compact = false, bool withZone = false) const;
    // UTC, always ending in "Z".
    std::string toUtcText(bool milliseconds = false, bool compact = false) const;

    // Calendar arithmetic in UTC; a result before the null instant is 0, one
    // after 9999-12-31T23:59:59.999 stops there.
    DateTime addSpan(const TimeSpan& span) const;
    // The start of the period (milliseconds) that holds the instant, in local
    // time; a week starts on Monday 00:00.
    DateTime floorToPeriod(std::uint64_t period) const;

private:
    std::uint64_t value_ = 0;
    TimeZone zone_;
};

} // namespace NexlorCorelib
