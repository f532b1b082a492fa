/*
 * Models a zone as a standard offset plus an optional yearly daylight rule, in milliseconds on the
 * core epoch. deriveSystemZone finds the rule and offsets by stepping hour by hour through the C
 * library's local time for the current year. Process-wide state in ZoneState holds an override
 * read from NEXLOR_TZ and an hourly cache of the derived system zone. setLocal, local and the text
 * constructors all call reloadEnvironmentZone first, so the override is settled before any zone is
 * chosen. Zone text is either a full definition or a stated offset that borrows the rules of a
 * reference zone.
 */
#include "TimeZone.h"

#include "Calendar.h"
#include "DateTime.h"
#include "StringTools.h"
#include "platform/Clock.h"
#include "platform/Environment.h"

#include <cstdio>

namespace NexlorCorelib {

namespace {

using Calendar::kMsPerDay;
using Calendar::kMsPerHour;
using Calendar::kUnixEpochMs;

// Seconds are dropped and the sign is printed separately from the magnitude, so -19800000 ms gives
// "-05:30", or "-0530" in compact form.
std::string signedHoursMinutes(std::int64_t ms, bool compact) {
    std::int64_t magnitude = ms < 0 ? -ms : ms;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, compact ? "%c%02d%02d" : "%c%02d:%02d", ms < 0 ? '-' : '+',
                  static_cast<int>(magnitude / kMsPerHour), static_cast<int>(magnitude % kMsPerHour / 60000));
    return buffer;
}

bool isDigit(const std::string& text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// "+hh:mm" or "+hhmm" (or with "-") at the start of the text, hours below 24 and
// minutes below 60, not followed by a further digit: a longer run of digits
// ("-3600000") is a number, not an offset.
bool readOffsetText(const std::string& text, std::int64_t& offset) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    // A ':' at index 3 moves the minute digits to 4 and 5, so "+01:30" and "+0130" both give 1 h
    // 30 min, which is 5400000 ms.
    std::size_t minutesAt = text.size() > 3 && text[3] == ':' ? 4 : 3;
    if (!isDigit(text, 1) || !isDigit(text, 2) || !isDigit(text, minutesAt) || !isDigit(text, minutesAt + 1) ||
        isDigit(text, minutesAt + 2))
        return false;
    std::int64_t hours = (text[1] - '0') * 10 + (text[2] - '0');
    std::int64_t minutes = (text[minutesAt] - '0') * 10 + (text[minutesAt + 1] - '0');
    if (hours > 23 || minutes > 59) return false;
    offset = (text[0] == '-' ? -1 : 1) * (hours * kMsPerHour + minutes * 60000);
    return true;
}

// Counts milliseconds from the origin of Calendar's day numbers; it is only used for the
// difference between local and UTC fields, so that origin cancels out.
std::int64_t fieldsAsMs(const Platform::LocalFields& f) {
    return ((Calendar::dayNumber(f.year, f.month, f.day) * 24 + f.hour) * 60 + f.minute) * 60000LL + f.second * 1000LL;
}

// Builds a rule from the local fields of the last hour before a change. Days 22 to 28 give week 4,
// which is stored as 5 ("last"); for example, day 26 gives (25/7)+1 = 4, then 5. The hour is one
// past the previous hour, so 01:xx before a jump gives hour 2. The weekday w maps to (w+6)%7, so 0
// becomes 6 and 1 becomes 0.
DaylightRule ruleBefore(const Platform::LocalFields& before) {
    DaylightRule rule;
    rule.month = before.month;
    rule.week = (before.day - 1) / 7 + 1;
    if (rule.week == 4) rule.week = 5;
    rule.weekday = (before.weekday + 6) % 7;
    rule.hour = before.hour + 1;
    return rule;
}

// State shared by every TimeZone in the process: whether NEXLOR_TZ has been read, the override it
// gave, and the derived system zone with the start of the hour it was cached in.
struct ZoneState {
    bool environmentRead = false;
    bool overridePresent = false;
    TimeZone overrideZone;
    bool cached = false;
    std::int64_t cachedAtSeconds = 0;
    TimeZone cache;
};

ZoneState& state() {
    static ZoneState s;
    return s;
}

// Converts the current Unix time in milliseconds to the core epoch by adding kUnixEpochMs.
std::uint64_t nowCore() { return static_cast<std::uint64_t>(Platform::nowUnixMilliseconds() + kUnixEpochMs); }

} // namespace

TimeZone deriveSystemZone() {
    std::int64_t now = Platform::nowUnixMilliseconds() / 1000;
    Platform::LocalFields today;
    Platform::localFields(now, today);
    Platform::LocalFields first{today.year, 1, 1, 0, 0, 0, 0};
    Platform::LocalFields last{today.year, 12, 31, 23, 0, 0, 0};
    std::int64_t t = Platform::unixSecondsOfLocal(first);
    std::int64_t end = Platform::unixSecondsOfLocal(last);

    DaylightRule start, stop;
    std::int64_t delta = 0;
    Platform::LocalFields previous;
    Platform::localFields(t, previous);
    while (t < end) {
        t += 3600;
        Platform::LocalFields current;
        Platform::localFields(t, current);
        // Normally 1. A repeated hour gives 0, and a step back gives 20 or more after the mod-24
        // wrap; for example, from 02 to 01 the step is 23, which makes jump 25-23 = 2 hours. A
        // step forward from 01 to 03 gives 2, which makes jump 1 hour.
        int step = ((current.hour - previous.hour) % 24 + 24) % 24;
        if (step != 1) {
            // The hour repeats or falls back: daylight saving ends; it jumps ahead: it starts.
            bool backward = step == 0 || step >= 20;
            int jump = backward ? (step == 0 ? 1 : 25 - step) : step - 1;
            if (backward) stop = ruleBefore(previous);
            else start = ruleBefore(previous);
            delta = static_cast<std::int64_t>(jump) * kMsPerHour;
            // A change found in October or later ends the walk. Otherwise the walk skips 90 days
            // ahead and re-reads the fields before it continues.
            if (previous.month >= 10) break;
            t += 7776000;
            Platform::localFields(t, current);
        }
        previous = current;
    }
    // A year with only one detected change keeps no rule and no delta.
    if (start.month == 0 || stop.month == 0) {
        start = stop = DaylightRule();
        delta = 0;
    }
    // The standard offset is measured at this hour in the month before daylight saving starts.
    std::int64_t probe = now;
    if (start.month != 0) {
        Platform::LocalFields f = today;
        f.month = start.month == 1 ? 12 : start.month - 1;
        // Day 28 exists in every month, so the probe date is always valid. A rule that starts in
        // January probes December of the same year.
        if (f.day > 28) f.day = 28;
        probe = Platform::unixSecondsOfLocal(f);
    }
    Platform::LocalFields local, utc;
    Platform::localFields(probe, local);
    Platform::utcFields(probe, utc);
    TimeZone zone;
    // The standard offset is local fields minus UTC fields at the probe; local 10:00 against UTC
    // 09:00 gives 3600000.
    zone.setRules(fieldsAsMs(local) - fieldsAsMs(utc), delta, start, stop);
    return zone;
}

void TimeZone::reloadEnvironmentZone(bool force) {
    ZoneState& s = state();
    if (s.environmentRead && !force) return;
    s.environmentRead = true;
    std::string text;
    if (Platform::environmentVariable("NEXLOR_TZ", text) && !text.empty()) {
        TimeZone zone;
        // The text is read against a freshly derived system zone, not the hourly cache.
        zone.readText(text, nowCore(), deriveSystemZone());
        s.overrideZone = zone;
        s.overridePresent = true;
    } else {
        // An override read earlier stays in force.
        Platform::reloadSystemZone();
        s.cached = false;
    }
}

void TimeZone::clearEnvironmentZone() {
    ZoneState& s = state();
    s.overridePresent = false;
    // Clearing environmentRead and the cache makes the next setLocal read NEXLOR_TZ again and
    // derive the zone afresh.
    s.environmentRead = false;
    s.cached = false;
}

void TimeZone::setLocal(bool force) {
    ZoneState& s = state();
    reloadEnvironmentZone(false);
    if (s.overridePresent) {
        *this = s.overrideZone;
        return;
    }
    // Asked for every date converted: the cheap clock is enough for an hourly refresh.
    std::int64_t now = Platform::coarseNowUnixSeconds();
    if (force || !s.cached || now - s.cachedAtSeconds >= 3600) {
        s.cache = deriveSystemZone();
        // The timestamp is rounded down to the hour. A zone cached at 10:40 is stamped 10:00, so
        // it is renewed on the first call at or after 11:00.
        s.cachedAtSeconds = now - now % 3600;
        s.cached = true;
    }
    *this = s.cache;
}

bool TimeZone::named(const std::string& name, TimeZone& zone) {
    if (!Platform::zoneNameKnown(name)) return false;
    // The zone is derived inside Platform::inNamedZone, so the hour walk sees the named zone's
    // local time.
    Platform::inNamedZone(name, [&zone] { zone = deriveSystemZone(); });
    return true;
}

TimeZone TimeZone::local() {
    TimeZone zone;
    zone.setLocal();
    return zone;
}

TimeZone::TimeZone(const std::string& text) {
    reloadEnvironmentZone(false);
    readText(text, nowCore(), local());
}

TimeZone::TimeZone(const std::string& text, std::uint64_t reference) {
    reloadEnvironmentZone(false);
    readText(text, reference, local());
}

bool TimeZone::isDefinition(const std::string& text) {
    return StringTools::globMatch("???:?? (???:?? *M*W*D*H-*M*W*D*H)", text);
}

std::int64_t TimeZone::statedOffset(const std::string& text) {
    std::int64_t offset = 0;
    if (readOffsetText(text, offset)) return offset;
    std::int64_t n = StringTools::toInt64(text);
    // Numbers from -1000000 to 1000000 are minutes, so "60" gives 3600000 ms. Larger magnitudes
    // are already milliseconds, so "3600000" stays 3600000.
    return n >= -1000000 && n <= 1000000 ? n * 60000 : n;
}

void TimeZone::readText(const std::string& text, std::uint64_t reference, const TimeZone& referenceZone) {
    if (isDefinition(text)) {
        // The cuts come from the definition form. For "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)" they
        // give standard "+01:00", delta "+01:00", start "3M5W6D2H" and end "10M5W6D3H".
        auto blank = text.find(' ');
        auto open = text.find('(');
        auto blank2 = text.find(' ', open);
        auto dash = text.find('-', blank2);
        auto close = text.find(')', dash);
        setRules(parseOffset(text.substr(0, blank)), parseOffset(text.substr(open + 1, blank2 - open - 1)),
                 parseRule(text.substr(blank2 + 1, dash - blank2 - 1)), parseRule(text.substr(dash + 1, close - dash - 1)));
        return;
    }
    // The text states the offset in force at the reference. The zone takes the
    // reference zone's rules with the standard offset that gives exactly that
    // offset there: the reading with daylight saving when the reference zone
    // has it at that instant, else without; the other reading where only it
    // fits (near a change, or for an offset far from the reference zone's).
    std::int64_t offset = statedOffset(text);
    // Example: the reference zone is +01:00 with a one-hour delta, and it is in summer time at the
    // reference. Text "+02:00" then gives a standard offset of +01:00, so the effective offset at
    // the reference is +02:00.
    bool daylight = referenceZone.isDaylight(reference);
    setRules(daylight ? offset - referenceZone.delta_ : offset, referenceZone.delta_, referenceZone.start_,
             referenceZone.end_);
    if (effectiveOffset(reference) != offset) {
        TimeZone other = *this;
        other.standardOffset_ = daylight ? offset : offset - delta_;
        if (other.effectiveOffset(reference) == offset) *this = other;
    }
}

void TimeZone::setRules(std::int64_t standardOffset, std::int64_t delta, DaylightRule start, DaylightRule end) {
    set_ = true;
    standardOffset_ = standardOffset;
    delta_ = delta;
    start_ = start;
    end_ = end;
}

std::int64_t TimeZone::ruleMoment(const DaylightRule& rule, std::int64_t year) const {
    std::int64_t first = Calendar::dayNumber(year, rule.month, 1);
    int firstWeekday = Calendar::weekdayOfDayNumber(first);
    // Finds the first matching weekday and then moves forward whole weeks while they stay inside
    // the month, so week 5 lands on the last one. For example, with firstWeekday 2 and rule
    // weekday 6, the first match is day 5; in a 31-day month the week-5 date is 26. The result is
    // local wall-clock milliseconds.
    int day = 1 + ((rule.weekday - firstWeekday) % 7 + 7) % 7;
    int length = Calendar::daysInMonth(year, rule.month);
    for (int w = 1; w < rule.week && day + 7 <= length; ++w) day += 7;
    return (first + day - 1) * kMsPerDay + rule.hour * kMsPerHour;
}

bool TimeZone::isDaylight(std::uint64_t instant) const {
    if (start_.month < 1 || start_.month > 12 || end_.month < 1 || end_.month > 12 || delta_ == 0) return false;
    std::int64_t t = static_cast<std::int64_t>(instant);
    std::int64_t dayNumber = t / kMsPerDay;
    // Estimates the year from average year lengths, then the daysBeforeYear loops correct it by
    // whole years in either direction.
    std::int64_t year = 1900 + static_cast<std::int64_t>(static_cast<double>(dayNumber) / 365.2425);
    while (dayNumber <= Calendar::daysBeforeYear(year)) --year;
    while (dayNumber > Calendar::daysBeforeYear(year + 1)) ++year;
    // The start rule's wall clock is in standard time and the end rule's is in daylight time,
    // which is why each subtracts its own offset. When start comes after end in the year, the
    // daylight period wraps across New Year, as in a southern-hemisphere zone.
    std::int64_t start = ruleMoment(start_, year) - standardOffset_;
    std::int64_t end = ruleMoment(end_, year) - standardOffset_ - delta_;
    if (start < end) return start <= t && t < end;
    if (start > end) return t >= start || t < end;
    return false;
}

std::int64_t TimeZone::effectiveOffset(std::uint64_t instant) const {
    return standardOffset_ + (isDaylight(instant) ? delta_ : 0);
}

std::int64_t TimeZone::wallClockToInstant(std::int64_t wallClock) const {
    std::int64_t standard = wallClock - standardOffset_;
    if (delta_ == 0) return standard;
    std::int64_t daylight = standard - delta_;
    // Read as summer time when that reading lies in daylight saving: plain summer
    // time, and the repeated hour taken on its daylight side. Otherwise standard
    // time: plain winter time, and the skipped hour read as standard time.
    bool daylightReading = daylight >= 0 && isDaylight(static_cast<std::uint64_t>(daylight));
    return daylightReading ? daylight : standard;
}

std::string TimeZone::toText() const {
    std::string text = signedHoursMinutes(standardOffset_, false);
    // The bracketed rule is only printed when there is a delta, so a zone without daylight saving
    // prints as "+01:00" alone.
    if (delta_ != 0)
        text += " (" + signedHoursMinutes(delta_, false) + " " + ruleText(start_) + "-" + ruleText(end_) + ")";
    return text;
}

std::string TimeZone::offsetText(std::uint64_t instant, bool compact) const {
    return signedHoursMinutes(effectiveOffset(instant), compact);
}

std::int64_t TimeZone::parseOffset(const std::string& text) {
    std::int64_t offset = 0;
    return readOffsetText(text, offset) ? offset : 0;
}

DaylightRule TimeZone::parseRule(const std::string& text) {
    DaylightRule rule;
    std::string number;
    // Characters collect into a number until a unit letter stores that number and clears it, so
    // "10M5W6D3H" gives month 10, week 5, weekday 6 and hour 3. A field whose letter is missing
    // stays 0.
    for (char c : text) {
        int value = static_cast<int>(StringTools::toInt64(number));
        switch (c) {
        case 'M': rule.month = value; number.clear(); break;
        case 'W': rule.week = value; number.clear(); break;
        case 'D': rule.weekday = value; number.clear(); break;
        case 'H': rule.hour = value; number.clear(); break;
        default: number += c;
        }
    }
    return rule;
}

std::string TimeZone::ruleText(const DaylightRule& r) {
    // Writes the same letter form that parseRule reads.
    return std::to_string(r.month) + "M" + std::to_string(r.week) + "W" + std::to_string(r.weekday) + "D" +
           std::to_string(r.hour) + "H";
}

} // namespace NexlorCorelib
