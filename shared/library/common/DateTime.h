// An instant of the client's time library: seconds since 1970-01-01T00:00:00
// UTC (signed 32-bit) with the zone it is shown in. Calendar fields outside
// 1970-2038 (or past the 32-bit range) give the value -1.
#pragma once

#include "TimeBase.h"
#include "TimeSpan.h"
#include "TimeZone.h"

#include <string>

namespace Nexlor {

class DateTime : public TimeBase {
public:
    // The null instant (1970-01-01T00:00:00Z) in the local zone.
    DateTime();
    explicit DateTime(std::int32_t seconds, TimeZone zone = TimeZone::local());
    // Local wall-clock fields in the zone.
    DateTime(int year, int month, int day, int hour, int minute, int second, TimeZone zone = TimeZone::local());

    static DateTime now();
    // Seconds of the calendar fields read as UTC, -1 outside the supported range.
    static std::int32_t valueOf(int year, int month, int day, int hour, int minute, int second);

    const TimeZone& zone() const { return zone_; }
    void setZone(const TimeZone& zone) { zone_ = zone; }

    // "2011-03-27T14:05:09+02:00": local wall clock and the offset in force.
    std::string toText() const;
    // Reads that form (a "Z" or missing zone piece means UTC); raises TimeException
    // 10 for text without a date, 9 before 1970, 5 past the 32-bit range.
    static DateTime fromText(const std::string& text);

    DateTime operator+(const TimeSpan& span) const;
    DateTime operator-(const TimeSpan& span) const;
    bool operator<(const DateTime& other) const { return seconds_ < other.seconds_; }
    bool operator==(const DateTime& other) const { return seconds_ == other.seconds_; }

private:
    TimeZone zone_;
};

} // namespace Nexlor
