// A calendar duration: years, months and milliseconds (days, hours, minutes
// and seconds are folded into the milliseconds). Text form: the ISO-8601
// duration subset ("P1Y2M3DT4H5M6.500S"; "P" alone is the empty span). Seconds
// read to the millisecond exactly; counts too large for 64 bits saturate.
#pragma once

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class TimeSpan {
public:
    static constexpr std::int64_t kAverageMonthMs = 2629746000LL;

    TimeSpan() = default;
    explicit TimeSpan(std::int64_t milliseconds) : milliseconds_(milliseconds) {}
    TimeSpan(std::int64_t years, std::int64_t months, std::int64_t milliseconds)
        : years_(years), months_(months), milliseconds_(milliseconds) {}
    explicit TimeSpan(const std::string& text);
    // Reads a text that is an ISO-8601 duration as a whole ("PT1H", "P1DT30M",
    // "PT1.5S", "P" and "PT0" for none; letters in either case, blanks around
    // it ignored); false, leaving the span as it was, for anything else:
    // "1h", "P1H", "-PT1H", "PT1.5H", "hourly". Settings read with this, so
    // that a slip never reads silently as another span or as none.
    static bool read(const std::string& text, TimeSpan& span);
    TimeSpan(const TimeSpan&) = default;
    TimeSpan& operator=(const TimeSpan&) = default;
    virtual ~TimeSpan() = default;

    std::int64_t years() const { return years_; }
    std::int64_t months() const { return months_; }
    std::int64_t milliseconds() const { return milliseconds_; }

    // Without calendar: the milliseconds field; with it, years and months
    // count as average Gregorian months of 2 629 746 000 ms.
    std::int64_t totalMilliseconds(bool withCalendar = false) const;
    double totalSeconds() const;
    int compare(const TimeSpan& other) const;
    bool operator==(const TimeSpan& other) const { return compare(other) == 0; }

    std::string toText() const;

private:
    std::int64_t years_ = 0;
    std::int64_t months_ = 0;
    std::int64_t milliseconds_ = 0;
};

} // namespace NexlorCorelib
