// An instant broken down into calendar fields, in UTC (local flag clear) or as
// wall-clock time in its zone (local flag set). Fields may be out of range
// until normalise() carries and borrows them; a result before day 0
// (1899-12-31) is the null instant (fields 1900-01-01T00:00:00.000), one after
// 9999-12-31T23:59:59.999 stops there. Fields read from a text with an offset,
// or broken down from an instant, convert back to exactly that instant while
// they, the local flag and the zone stay as they were.
#pragma once

#include "TimeSpan.h"
#include "TimeZone.h"

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class DateTime;

class DateTimeDetails {
public:
    std::int64_t year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::int64_t week = 1;      // ISO-8601 week
    std::int64_t weekday = 0;   // 0 = Monday ... 6 = Sunday
    std::int64_t dayOfYear = 1; // 1-based
    bool normalised = true;
    bool local = false;
    TimeZone zone;

    DateTimeDetails() = default;
    DateTimeDetails(const DateTimeDetails&) = default;
    DateTimeDetails& operator=(const DateTimeDetails&) = default;
    virtual ~DateTimeDetails() = default;
    // UTC fields of the instant (its zone copied).
    explicit DateTimeDetails(const DateTime& instant);
    // Wall-clock fields of the instant in the zone.
    DateTimeDetails(const DateTime& instant, const TimeZone& zone);
    // Components, normalised; the zone becomes the local zone.
    DateTimeDetails(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                    std::int64_t second, std::int64_t millisecond, bool local);
    // "2011-03-27T14:05:09.250+02:00", "20110327T140509Z", "2011-3-7", ...
    explicit DateTimeDetails(const std::string& text);

    static DateTimeDetails now();

    // Carries and borrows the fields into range; false when they fell before
    // day 0 and became the null instant.
    bool normalise();
    // The instant (core epoch milliseconds); local fields are converted through the zone.
    std::uint64_t toMilliseconds();
    std::string toText(bool milliseconds = false, bool compact = false, bool withZone = false) const;
    // Calendar addition; false when the result fell before day 0 (fields reset).
    bool addSpan(const TimeSpan& span);

    // Fills the fields from UTC milliseconds of the core epoch (0: the defaults).
    void setFromMilliseconds(std::uint64_t value);

private:
    // The instant the fields stand for, recorded with what they looked like
    // then. It settles what the zone alone cannot: which of the repeated hour's
    // two instants is meant, an offset stated in the text, the null instant.
    struct Pin {
        bool set = false;
        bool local = false;
        std::int64_t wall = 0; // the fields, as milliseconds from day 0
        TimeZone zone;
        std::uint64_t instant = 0;
    };

    void computeDerived();
    // Fields from milliseconds of the core epoch; the flags and zone stay.
    void fill(std::uint64_t value);
    void becomeNull();
    void pinTo(std::uint64_t instant);
    bool pinHolds(__int128 wall) const;

    Pin pin_;
};

} // namespace NexlorCorelib
