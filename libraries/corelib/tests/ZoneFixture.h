// Puts the process into a known zone for a test: the C library's TZ set, any
// NEXLOR_TZ override forgotten, the local zone derived afresh.
#pragma once

#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

namespace TestZone {

inline void useSystemZone(const char* tz) {
    ::unsetenv("NEXLOR_TZ");
    ::setenv("TZ", tz, 1);
    ::tzset();
    NexlorCorelib::TimeZone::clearEnvironmentZone();
}

// A zone from its full text, independent of the machine's zone.
inline NexlorCorelib::TimeZone fixed(std::int64_t standardMs, std::int64_t deltaMs = 0,
                                     NexlorCorelib::DaylightRule start = {}, NexlorCorelib::DaylightRule end = {}) {
    NexlorCorelib::TimeZone zone;
    zone.setRules(standardMs, deltaMs, start, end);
    return zone;
}

// Central European rules: +01:00, one hour more from the last Sunday of March
// 02:00 to the last Sunday of October 03:00.
inline NexlorCorelib::TimeZone centralEurope() { return fixed(3600000, 3600000, {3, 5, 6, 2}, {10, 5, 6, 3}); }
// Eastern Australian rules: +10:00, one hour more from the first Sunday of
// October 02:00 to the first Sunday of April 03:00.
inline NexlorCorelib::TimeZone eastAustralia() { return fixed(36000000, 3600000, {10, 1, 6, 2}, {4, 1, 6, 3}); }

} // namespace TestZone
