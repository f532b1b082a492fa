// A zone of the client's time values: a standard offset and an optional yearly
// daylight-saving rule, all in seconds. The local zone is derived from the C
// library by walking the hours of the current year, unless the environment
// variable NEXLOR_TZ holds a zone text, which then wins.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor {

struct DaylightRule {
    int month = 0;   // 1-12; 0 = no rule
    int week = 0;    // 1-4, 5 = last such weekday of the month
    int weekday = 0; // 0 = Monday ... 6 = Sunday
    int hour = 0;    // local wall clock of the change
};

class TimeZone {
public:
    TimeZone() = default;
    // Zone text ("+01:00", "-0530", "60", or the full text with rules) read
    // relative to the reference instant (seconds since 1970).
    TimeZone(const std::string& text, std::int64_t reference);

    static TimeZone local();
    // Derives the local zone afresh (the environment is read again too).
    static TimeZone deriveLocal();

    bool isSet() const { return set_; }
    std::int64_t standardOffset() const { return standardOffset_; }
    std::int64_t daylightDelta() const { return delta_; }
    const DaylightRule& startRule() const { return start_; }
    const DaylightRule& endRule() const { return end_; }
    void setRules(std::int64_t standardOffset, std::int64_t delta, DaylightRule start, DaylightRule end);

    bool isDaylight(std::int64_t instant) const;
    std::int64_t effectiveOffset(std::int64_t instant) const;

    // "+01:00" or "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)".
    std::string toText() const;
    // "+02:00" (or "+0200" compact) for the offset in force at the instant.
    std::string offsetText(std::int64_t instant, bool compact = false) const;

    static std::int64_t parseOffset(const std::string& text);
    static DaylightRule parseRule(const std::string& text);
    static std::string ruleText(const DaylightRule& rule);

private:
    std::int64_t ruleMoment(const DaylightRule& rule, std::int64_t year) const;

    bool set_ = false;
    std::int64_t standardOffset_ = 0;
    std::int64_t delta_ = 0;
    DaylightRule start_, end_;
};

} // namespace Nexlor
