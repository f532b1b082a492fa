/*
 * Computes calendar positions with closed formulas. Leap days are counted with floor division so
 * that years before 1 stay correct, and 460 is the leap-day count before 1900, which makes
 * daysBeforeYear(1900) zero. fieldsToMilliseconds folds an out-of-range month into the year, then
 * counts days in 64 bits for ordinary years and in 128 bits beyond them, taking month lengths from
 * a year at the same place in the 400-year cycle.
 */
#include "Calendar.h"

namespace NexlorCorelib::Calendar {

namespace {
// Rounds toward minus infinity where C++ truncates: floorDiv(-1, 4) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Leap years among years 1 to year-1; for 1900 this is 474 - 18 + 4 = 460.
std::int64_t leapDaysBefore(std::int64_t year) {
    std::int64_t y = year - 1;
    return floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400);
}

using Wide = __int128;
Wide floorDiv(Wide a, Wide b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t year, std::int64_t month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

int daysInYear(std::int64_t year) { return isLeapYear(year) ? 366 : 365; }

std::int64_t daysBeforeYear(std::int64_t year) { return (year - 1900) * 365 + leapDaysBefore(year) - 460; }

std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t days = daysBeforeYear(year);
    // A month above 12 adds only the twelve months; day is added as given and may carry past the
    // end of the month.
    for (std::int64_t m = 1; m < month && m <= 12; ++m) days += daysInMonth(year, m);
    return days + day;
}

__int128 fieldsToMilliseconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                              std::int64_t minute, std::int64_t second, std::int64_t millisecond) {
    Wide y = year;
    std::int64_t m = month;
    if (month < 1 || month > 12) {
        Wide months = Wide(year) * 12 + (Wide(month) - 1);
        // E.g. year 2000 with month 0: months = 23999, so y = 1999 and m = 12; month 13 gives 2001
        // and 1.
        y = floorDiv(months, 12);
        m = static_cast<std::int64_t>(months - y * 12) + 1;
    }
    // Ordinary years are counted in 64 bits; only absurd sums need the wide count.
    constexpr std::int64_t kNarrowYears = 1000000000000;
    Wide days;
    std::int64_t sameLeap; // a year with the leap rule of y (it repeats every 400 years)
    if (y > -kNarrowYears && y < kNarrowYears) {
        sameLeap = static_cast<std::int64_t>(y);
        days = daysBeforeYear(sameLeap);
    } else {
        days = (y - 1900) * 365 + floorDiv(y - 1, 4) - floorDiv(y - 1, 100) + floorDiv(y - 1, 400) - 460;
        // y mod 400 moved into 2000 to 2399, a year with the same leap rule as y.
        sameLeap = 2000 + static_cast<std::int64_t>(y - floorDiv(y, 400) * 400);
    }
    for (std::int64_t before = 1; before < m; ++before) days += daysInMonth(sameLeap, before);
    days += day;
    return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

// Day 1 (1900-01-01) gives 0, Monday; the second % keeps negative day numbers in 0 to 6.
int weekdayOfDayNumber(std::int64_t n) { return static_cast<int>(((n + 6) % 7 + 7) % 7); }

int isoWeek(std::int64_t year, std::int64_t dayOfYear, int weekday) {
    // weekday + 1 is the ISO number 1 to 7. Jan 1 on a Thursday gives (1 - 4 + 10) / 7 = 1; on a
    // Friday it gives 0, which belongs to the previous year's last week.
    std::int64_t week = (dayOfYear - (weekday + 1) + 10) / 7;
    auto weeksIn = [](std::int64_t y) {
        // A year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
        int jan1 = weekdayOfDayNumber(dayNumber(y, 1, 1));
        return jan1 == 3 || (jan1 == 2 && isLeapYear(y)) ? 53 : 52;
    };
    if (week < 1) return weeksIn(year - 1);
    if (week > weeksIn(year)) return 1;
    return static_cast<int>(week);
}

} // namespace NexlorCorelib::Calendar
