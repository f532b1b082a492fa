/*
 * Implements the zone value: it parses zone texts, prints them, and decides by a yearly weekday
 * rule whether daylight saving is in force at an instant. The local zone comes from the NEXLOR_TZ
 * override when it is set. Otherwise it comes from a walk over this year's local hours that finds
 * the clock's jumps and turns them into start and end rules. The result is cached in process-wide
 * state and renewed every wall-clock hour. Rule moments are computed as local wall time and then
 * shifted by the offsets into UTC seconds.
 */
#include "TimeZone.h"

#include "Calendar.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>

namespace Nexlor {

namespace {

std::string twoDigits(std::int64_t n) {
    char buffer[8];
    // Prints n modulo 100 padded with a zero to two digits, so 5 becomes "05".
    std::snprintf(buffer, sizeof buffer, "%02d", static_cast<int>(n % 100));
    return buffer;
}

// Writes the sign, then the hours and minutes of the magnitude: -19800 gives "-05:30", or "-0530"
// when compact. Any leftover seconds are dropped.
std::string signedHoursMinutes(std::int64_t seconds, bool compact) {
    std::string text = seconds < 0 ? "-" : "+";
    std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    text += twoDigits(magnitude / 3600);
    if (!compact) text += ":";
    text += twoDigits(magnitude % 3600 / 60);
    return text;
}

// Local time minus UTC at an instant, as measured by the C library.
std::int64_t measuredOffset(std::int64_t instant) {
    Platform::CalendarFields local, utc;
    // Both conversions must succeed, otherwise the offset is 0. The local and UTC fields of the
    // same instant are both read back as if they were UTC, and their difference is the offset:
    // local 13:00 against UTC 12:00 gives 3600.
    if (!Platform::toLocalFields(instant, local) || !Platform::toUtcFields(instant, utc)) return 0;
    auto asSeconds = [](const Platform::CalendarFields& f) {
        return Calendar::toSeconds({f.year, f.month, f.day, f.hour, f.minute, f.second, 0});
    };
    return asSeconds(local) - asSeconds(utc);
}

// Turns the last local hour before a clock change into a rule. Day 26 falls in week 4, which is
// treated as 5, the last such weekday. The C weekday (Sunday 0) becomes Monday 0. The change hour
// is the hour after the one seen, so 1 gives 2.
DaylightRule ruleAt(const Platform::CalendarFields& before) {
    DaylightRule rule;
    rule.month = before.month;
    rule.week = (before.day - 1) / 7 + 1;
    if (rule.week == 4) rule.week = 5;
    rule.weekday = (before.weekday + 6) % 7;
    rule.hour = before.hour + 1;
    return rule;
}

TimeZone deriveFromSystem() {
    std::int64_t now = Platform::nowSeconds();
    Platform::CalendarFields today;
    Platform::toLocalFields(now, today);
    Platform::CalendarFields first{static_cast<int>(today.year), 1, 1, 0, 0, 0, 0, 0};
    Platform::CalendarFields last{static_cast<int>(today.year), 12, 31, 23, 0, 0, 0, 0};
    std::int64_t t = Platform::fromLocalFields(first);
    std::int64_t end = Platform::fromLocalFields(last);

    DaylightRule start, stop;
    std::int64_t delta = 0;
    Platform::CalendarFields previous;
    Platform::toLocalFields(t, previous);
    while (t < end) {
        t += 3600;
        Platform::CalendarFields current;
        Platform::toLocalFields(t, current);
        // A step other than one hour is a clock change. A step of 2 is a forward jump of one hour.
        // A step of 0 (the same hour twice) or of 20 and more is a backward jump of 24 - step + 1
        // hours, so 21 gives 4.
        int step = ((current.hour - previous.hour) % 24 + 24) % 24;
        if (step != 1) {
            bool backward = step == 0 || step >= 20;
            int jump = backward ? (step == 0 ? 1 : 24 - step + 1) : step - 1;
            if (backward) stop = ruleAt(previous);
            else start = ruleAt(previous);
            delta = static_cast<std::int64_t>(jump) * 3600;
            // A change in October or later ends the walk. Otherwise the walk skips 90 days
            // (7776000 s) past the change and re-reads the fields there, so the next step compares
            // hours at the new position.
            if (previous.month >= 10) break;
            t += 7776000;
            Platform::toLocalFields(t, current);
        }
        previous = current;
    }
    // Rules only count as a pair: if either one was not found, the zone has no daylight saving.
    if (start.month == 0 || stop.month == 0) {
        start = stop = DaylightRule();
        delta = 0;
    }
    // The standard offset is measured in the month before daylight saving starts.
    std::int64_t probe = now;
    if (start.month != 0) {
        Platform::CalendarFields f = today;
        // The probe keeps today's year and time of day but moves to the first of the month before
        // the start month, or to December when daylight saving starts in January.
        f.month = start.month == 1 ? 12 : start.month - 1;
        f.day = 1;
        probe = Platform::fromLocalFields(f);
    }
    TimeZone zone;
    zone.setRules(measuredOffset(probe), delta, start, stop);
    return zone;
}

// Process-wide state of local(): whether NEXLOR_TZ has been read and the zone it gave, plus the
// derived zone and the hour at which it was cached.
struct LocalState {
    bool environmentRead = false;
    bool overridePresent = false;
    TimeZone overrideZone;
    bool cached = false;
    std::int64_t cachedAt = 0;
    TimeZone cache;
};

LocalState& localState() {
    static LocalState state;
    return state;
}

void readEnvironment(LocalState& state) {
    // This flag is set before the text is parsed. A text that is not a full zone text makes the
    // constructor call local(), which then takes the system rules and does not read the
    // environment again.
    state.environmentRead = true;
    const char* text = std::getenv("NEXLOR_TZ");
    if (text && *text) {
        state.overrideZone = TimeZone(text, Platform::nowSeconds());
        state.overridePresent = true;
    } else {
        state.overridePresent = false;
    }
}

} // namespace

TimeZone::TimeZone(const std::string& text, std::int64_t reference) {
    // A full text such as "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)" is split at the first blank, at
    // "(", at the blank after it, at the "-" after that and at ")". The offsets and rules are
    // parsed from the pieces in between.
    if (Calendar::globMatch("???:?? (???:?? *M*W*D*H-*M*W*D*H)", text)) {
        auto blank = text.find(' ');
        auto open = text.find('(');
        auto blank2 = text.find(' ', open);
        auto dash = text.find('-', blank2);
        auto close = text.find(')', dash);
        setRules(parseOffset(text.substr(0, blank)), parseOffset(text.substr(open + 1, blank2 - open - 1)),
                 parseRule(text.substr(blank2 + 1, dash - blank2 - 1)), parseRule(text.substr(dash + 1, close - dash - 1)));
        return;
    }
    std::int64_t offset;
    if (Calendar::globMatch("+????*", text) || Calendar::globMatch("-????*", text)) {
        offset = parseOffset(text);
    } else {
        long long n = Calendar::atoiRule(text);
        long long magnitude = n < 0 ? -n : n;
        // A bare number counts as minutes up to a magnitude of 1000000, and is divided by 1000
        // above that: "60" gives 3600 s, and "-3600000" gives -3600 s.
        offset = magnitude <= 1000000 ? n * 60 : n / 1000;
    }
    // The text states the offset in force at the reference: take the local rules and
    // remove the daylight delta when it applies there.
    TimeZone rules = local();
    setRules(offset, rules.delta_, rules.start_, rules.end_);
    // isDaylight already sees the given offset as the standard offset here. So "+02:00" given in
    // summer, with a one-hour delta, becomes standard +01:00.
    if (isDaylight(reference)) standardOffset_ -= delta_;
}

void TimeZone::setRules(std::int64_t standardOffset, std::int64_t delta, DaylightRule start, DaylightRule end) {
    set_ = true;
    standardOffset_ = standardOffset;
    delta_ = delta;
    start_ = start;
    end_ = end;
}

TimeZone TimeZone::local() {
    LocalState& state = localState();
    if (!state.environmentRead) readEnvironment(state);
    if (state.overridePresent) return state.overrideZone;
    std::int64_t now = Platform::nowSeconds();
    // cachedAt is rounded down to the full hour, so a zone cached at 7300 s (cachedAt 3600) is
    // derived again from 7200 s on.
    if (!state.cached || now - state.cachedAt >= 3600) {
        state.cache = deriveFromSystem();
        state.cachedAt = now - now % 3600;
        state.cached = true;
    }
    return state.cache;
}

TimeZone TimeZone::deriveLocal() {
    LocalState& state = localState();
    readEnvironment(state);
    state.cached = false;
    return local();
}

std::int64_t TimeZone::ruleMoment(const DaylightRule& rule, std::int64_t year) const {
    int month = rule.month;
    std::int64_t firstDay = Calendar::daysFromCivil(year, month, 1);
    // Day 0 of 1970 was a Thursday, which is index 3 when Monday is 0, hence the +3. The double
    // modulo keeps days before 1970 within 0..6.
    int firstWeekday = static_cast<int>(((firstDay + 3) % 7 + 7) % 7); // 0 = Monday
    int day = 1 + (rule.weekday - firstWeekday + 7) % 7;
    int length = Calendar::daysInMonth(year, month);
    // Starts at the first date with the rule's weekday and moves on a week at a time, but never
    // past the month's end, so week 5 lands on the last occurrence. In March 2024 a Sunday rule
    // gives 3, then 10, 17, 24 and 31.
    for (int w = 1; w < rule.week && day + 7 <= length; ++w) day += 7;
    return (Calendar::daysFromCivil(year, month, day) * 24 + rule.hour) * 3600;
}

bool TimeZone::isDaylight(std::int64_t instant) const {
    if (start_.month < 1 || start_.month > 12 || end_.month < 1 || end_.month > 12 || delta_ == 0) return false;
    std::int64_t year = Calendar::fromSeconds(instant).year;
    // The start hour is in standard local time and the end hour is in daylight time, so each is
    // shifted back by the offset in force at that moment. When start comes after end, the daylight
    // period wraps over the new year. When they are equal, there is no daylight period.
    std::int64_t start = ruleMoment(start_, year) - standardOffset_;
    std::int64_t end = ruleMoment(end_, year) - standardOffset_ - delta_;
    if (start < end) return start <= instant && instant < end;
    if (start > end) return instant >= start || instant < end;
    return false;
}

std::int64_t TimeZone::effectiveOffset(std::int64_t instant) const {
    return standardOffset_ + (isDaylight(instant) ? delta_ : 0);
}

std::string TimeZone::toText() const {
    std::string text = signedHoursMinutes(standardOffset_, false);
    if (delta_ != 0)
        text += " (" + signedHoursMinutes(delta_, false) + " " + ruleText(start_) + "-" + ruleText(end_) + ")";
    return text;
}

std::string TimeZone::offsetText(std::int64_t instant, bool compact) const {
    return signedHoursMinutes(effectiveOffset(instant), compact);
}

std::int64_t TimeZone::parseOffset(const std::string& text) {
    // "+hh:mm" or "+hhmm", either of them possibly followed by more text (a blank,
    // the daylight rules of a full zone text): the minutes follow the ":" when there is one.
    bool plain = Calendar::globMatch("+????*", text) || Calendar::globMatch("-????*", text);
    if (!plain) return 0;
    // A colon at index 3 moves the minutes to index 4: "-05:30" gives -19800, and "+0530" gives
    // 19800. A text that does not start with a sign followed by four characters gives 0.
    bool colon = text.size() >= 6 && text[3] == ':';
    std::int64_t hours = Calendar::atoiRule(text.substr(1, 2));
    std::int64_t minutes = Calendar::atoiRule(text.substr(colon ? 4 : 3, 2));
    std::int64_t seconds = hours * 3600 + minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

// Characters are gathered until one of the letters M, W, D or H assigns the gathered number to its
// field: "10M5W6D3H" gives month 10, the last week, Sunday, 3 o'clock. Without an "M", month stays
// 0, which means no rule.
DaylightRule TimeZone::parseRule(const std::string& text) {
    DaylightRule rule;
    std::string number;
    for (char c : text) {
        switch (c) {
        case 'M': rule.month = static_cast<int>(Calendar::atoiRule(number)); number.clear(); break;
        case 'W': rule.week = static_cast<int>(Calendar::atoiRule(number)); number.clear(); break;
        case 'D': rule.weekday = static_cast<int>(Calendar::atoiRule(number)); number.clear(); break;
        case 'H': rule.hour = static_cast<int>(Calendar::atoiRule(number)); number.clear(); break;
        default: number += c;
        }
    }
    return rule;
}

// Produces the same form that parseRule reads, so the output of toText can be read back by the
// constructor.
std::string TimeZone::ruleText(const DaylightRule& r) {
    return std::to_string(r.month) + "M" + std::to_string(r.week) + "W" + std::to_string(r.weekday) + "D" +
           std::to_string(r.hour) + "H";
}

} // namespace Nexlor
