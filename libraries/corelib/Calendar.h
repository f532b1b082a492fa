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

bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, std::int64_t month);
int daysInYear(std::int64_t year);
// Days before 1 January of the year (0 for 1900, negative before it).
std::int64_t daysBeforeYear(std::int64_t year);
std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day);
// 0 = Monday ... 6 = Sunday.
int weekdayOfDayNumber(std::int64_t dayNumber);
// ISO-8601 week of a date given by year, day of year and weekday.
int isoWeek(std::int64_t year, std::int64_t dayOfYear, int weekday);

} // namespace NexlorCorelib::Calendar
