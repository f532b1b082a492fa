// The system clock and the C library's local-time conversion for the core
// library (64-bit time_t, so nothing ends in 2038).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace NexlorCorelib::Platform {

struct LocalFields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 4; // C convention: 0 = Sunday
};

// Milliseconds since 1970-01-01T00:00:00 UTC.
std::int64_t nowUnixMilliseconds();
// Seconds since 1970 from the cheap clock, which may lag a few milliseconds:
// for checks asked very often that need no precision.
std::int64_t coarseNowUnixSeconds();
bool localFields(std::int64_t unixSeconds, LocalFields& out);
bool utcFields(std::int64_t unixSeconds, LocalFields& out);
// Local wall-clock fields to seconds since 1970 (the C library decides daylight saving).
std::int64_t unixSecondsOfLocal(const LocalFields& fields);
// Re-reads the C library's zone setting (TZ).
void reloadSystemZone();
// True when the system knows the zone name ("America/New_York"): a zone
// file of that name exists in the system's zone folder.
bool zoneNameKnown(const std::string& name);
// Runs `derive` with the C library set to the named zone, then sets it back.
void inNamedZone(const std::string& name, const std::function<void()>& derive);

} // namespace NexlorCorelib::Platform
