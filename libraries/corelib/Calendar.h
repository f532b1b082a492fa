// Day arithmetic of the core library's calendar: proleptic Gregorian, day
// numbers counted so that 1900-01-01 (a Monday) is day 1 and 1899-12-31 day 0.
#pragma once

#include <cstdint>

namespace NexlorCorelib::Calendar {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kMsPerHour = 3600000;
constexpr std::int64_t kMsPerMinute = 60000;
// Milliseconds from day 0 to 1970-01-01T00:00:00 UTC.
constexpr std::int64_t kUnixEpochMs = 25568 * kMsPerDay;
// The last instant of the calendar, 9999-12-31T23:59:59.999 (day 2 958 464):
// the latest a four-digit year can show. Calendar results beyond it stop there.
constexpr std::int64_t kLastMs = 2958465 * kMsPerDay - 1;

bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, std::int64_t month);
int daysInYear(std::int64_t year);
// Days before 1 January of the year (0 for 1900, negative before it).
std::int64_t daysBeforeYear(std::int64_t year);
std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day);
// Milliseconds from the start of day 0 to the given fields, which may lie out of
// range (they carry and borrow like a clock). Exact for any field values, so
// callers can check the range before narrowing.
__int128 fieldsToMilliseconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                              std::int64_t minute, std::int64_t second, std::int64_t millisecond);
// 0 = Monday ... 6 = Sunday.
int weekdayOfDayNumber(std::int64_t dayNumber);
// ISO-8601 week of a date given by year, day of year and weekday.
int isoWeek(std::int64_t year, std::int64_t dayOfYear, int weekday);

} // namespace NexlorCorelib::Calendar
