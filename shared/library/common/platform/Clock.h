// The system clock and the C library's local-time conversion, in whole seconds
// since 1970-01-01T00:00:00 UTC (64-bit, so 2038 is no limit here).
#pragma once

#include <cstdint>

namespace Nexlor::Platform {

struct CalendarFields {
    int year = 1970;  // full year
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0, minute = 0, second = 0;
    int weekday = 4;  // C convention: 0 = Sunday
    int isDaylight = 0;
};

std::int64_t nowSeconds();
bool toLocalFields(std::int64_t seconds, CalendarFields& out);
bool toUtcFields(std::int64_t seconds, CalendarFields& out);
// Local wall-clock fields to seconds (the C library's mktime, daylight decided by it).
std::int64_t fromLocalFields(const CalendarFields& fields);

} // namespace Nexlor::Platform
