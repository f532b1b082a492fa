// A zone of the core library: a standard offset and an optional yearly
// daylight-saving rule (all in milliseconds). The local zone is derived from
// the C library by walking the hours of the current year, cached for an hour,
// unless the environment variable NEXLOR_TZ holds a zone text, which wins.
// No operation throws: text that matches no form gives offset 0.
#pragma once

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class DateTime;

struct DaylightRule {
    int month = 0;   // 1-12; 0 = no rule
    int week = 0;    // 1-4, 5 = the last such weekday of the month
    int weekday = 0; // 0 = Monday ... 6 = Sunday
    int hour = 0;    // local wall clock of the change
    bool operator==(const DaylightRule&) const = default;
};

class TimeZone {
public:
    TimeZone() = default;
    TimeZone(const TimeZone&) = default;
    TimeZone& operator=(const TimeZone&) = default;
    virtual ~TimeZone() = default;
    bool operator==(const TimeZone&) const = default;
    // Zone text read relative to now.
    explicit TimeZone(const std::string& text);
    // Zone text read relative to a reference instant (milliseconds, core epoch).
    TimeZone(const std::string& text, std::uint64_t reference);

    // Becomes the local zone: the NEXLOR_TZ override when present, else the
    // cached system zone (derived afresh when forced or older than an hour).
    void setLocal(bool force = false);
    static TimeZone local();
    // The zone of a system zone name ("America/New_York"), with its current
    // yearly daylight-saving rule; false when the system does not know the name.
    static bool named(const std::string& name, TimeZone& zone);
    // Reads NEXLOR_TZ again when forced (or on first use); an override stays
    // in force when the variable is now absent.
    static void reloadEnvironmentZone(bool force = false);
    // Forgets an override taken from NEXLOR_TZ (for tests that switch zones).
    static void clearEnvironmentZone();

    bool isSet() const { return set_; }
    std::int64_t standardOffset() const { return standardOffset_; }
    std::int64_t daylightDelta() const { return delta_; }
    const DaylightRule& startRule() const { return start_; }
    const DaylightRule& endRule() const { return end_; }
    void setRules(std::int64_t standardOffset, std::int64_t delta, DaylightRule start, DaylightRule end);

    bool isDaylight(std::uint64_t instant) const;
    std::int64_t effectiveOffset(std::uint64_t instant) const;
    // Instant of local wall-clock milliseconds (core epoch) in this zone.
    std::int64_t wallClockToInstant(std::int64_t wallClock) const;

    // "+01:00" or "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)".
    std::string toText() const;
    // "+02:00" ("+0200" compact): the offset in force at the instant.
    std::string offsetText(std::uint64_t instant, bool compact = false) const;

    // An offset text: a sign, two hour digits below 24, an optional ":" and two
    // minute digits below 60, not followed by another digit ("+01:30",
    // "-0530", "+01:30 (..."); anything else gives 0.
    static std::int64_t parseOffset(const std::string& text);
    // True for the full definition "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)".
    static bool isDefinition(const std::string& text);
    // The offset that any other zone text states to be in force: an offset
    // text, else a whole number of minutes (milliseconds above 1 000 000).
    static std::int64_t statedOffset(const std::string& text);
    static DaylightRule parseRule(const std::string& text);
    static std::string ruleText(const DaylightRule& rule);

private:
    void readText(const std::string& text, std::uint64_t reference, const TimeZone& referenceZone);
    std::int64_t ruleMoment(const DaylightRule& rule, std::int64_t year) const;
    friend TimeZone deriveSystemZone();

    bool set_ = false;
    std::int64_t standardOffset_ = 0;
    std::int64_t delta_ = 0;
    DaylightRule start_, end_;
};

// The zone the C library reports, from a walk through the current year.
TimeZone deriveSystemZone();

} // namespace NexlorCorelib
