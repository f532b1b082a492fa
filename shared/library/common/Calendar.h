// Calendar arithmetic shared by the client's time classes (seconds since 1970).
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::Calendar {

bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, int month);
// Days from 1970-01-01 to the given date (proleptic Gregorian, may be negative).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

struct Fields {
    std::int64_t year = 1970;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 3; // 0 = Monday ... 6 = Sunday (1970-01-01 was a Thursday)
};
Fields fromSeconds(std::int64_t seconds);
std::int64_t toSeconds(const Fields& f);

// Whole-text wildcard match: "?" one character, "*" any run.
bool globMatch(const std::string& pattern, const std::string& text);
// The C library's text-to-integer rule: optional blanks and sign, digits up to the first non-digit.
long long atoiRule(const std::string& text);

} // namespace Nexlor::Calendar
