/*
 * Breaks instants into calendar fields and puts fields back together as instants, from UTC, from a
 * zone's wall clock or from ISO-like text. fill turns milliseconds into fields and computeDerived
 * adds weekday, day of year and week; normalise carries out-of-range fields through their total
 * position from day 0. A pin records the instant the fields were made from, so toMilliseconds
 * returns it exactly while wall clock, local flag and zone stay the same, instead of rereading a
 * wall clock through the zone's rules.
 */
#include "DateTimeDetails.h"

#include "Calendar.h"
#include "DateTime.h"
#include "Saturating.h"
#include "StringTools.h"
#include "platform/Clock.h"

#include <cstdio>
#include <limits>

namespace NexlorCorelib {

namespace {

using Calendar::kMsPerDay;

// Total milliseconds the fields name from day 0, with no zone applied; 128 bits hold sums beyond
// the int64 range, which pinTo and normalise test for.
__int128 wallOf(const DateTimeDetails& d) {
    return Calendar::fieldsToMilliseconds(d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond);
}

// Reads a signed decimal field: optional "-", digits up to the first non-digit; empty is 0.
std::int64_t readField(const std::string& text, std::size_t& pos, std::size_t width, char separator) {
    // Stops at the separator or after width characters, so compact text splits too: "20240305"
    // reads as 2024, 3 and 5. A separator that is found is consumed.
    std::string field;
    while (pos < text.size() && text[pos] != separator && field.size() < width) field += text[pos++];
    if (pos < text.size() && text[pos] == separator) ++pos;
    return StringTools::toInt64(field);
}

} // namespace

DateTimeDetails::DateTimeDetails(const DateTime& instant) : zone(instant.zone()) {
    // UTC fields: the instant's value is the wall clock itself, and pinning it makes
    // toMilliseconds give that value back while the fields are unchanged.
    fill(instant.value());
    pinTo(instant.value());
}

DateTimeDetails::DateTimeDetails(const DateTime& instant, const TimeZone& z) : zone(z) {
    // The instant plus the offset in force then, clamped at 0. Pinning the instant keeps a wall
    // clock of the repeated autumn hour converting back to this instant rather than to the side
    // the zone's rules would choose.
    std::int64_t wall = static_cast<std::int64_t>(instant.value()) + z.effectiveOffset(instant.value());
    fill(wall < 0 ? 0 : static_cast<std::uint64_t>(wall));
    local = true;
    pinTo(instant.value());
}

DateTimeDetails::DateTimeDetails(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi,
                                 std::int64_t s, std::int64_t ms, bool isLocal)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), millisecond(ms), normalised(false), local(isLocal) {
    // The zone is always local here; the isLocal flag alone decides whether toMilliseconds applies
    // it. normalised starts false so normalise carries the given fields.
    zone.setLocal();
    normalise();
}

DateTimeDetails::DateTimeDetails(const std::string& text) {
    local = true;
    // Split into date, time and zone pieces.
    std::string date, time, zonePiece;
    auto t = text.find('T');
    date = text.substr(0, t);
    bool hasTime = t != std::string::npos;
    if (hasTime) {
        std::string rest = text.substr(t + 1);
        // Searched only after the 'T', so the date's dashes are never taken for a negative offset;
        // a sign stays in the zone piece, while a space or 'Z' is dropped.
        auto end = rest.find_first_of(" +-Z");
        time = rest.substr(0, end);
        if (end != std::string::npos) {
            char c = rest[end];
            if (c == 'Z') local = false;
            zonePiece = (c == '+' || c == '-') ? rest.substr(end) : rest.substr(end + 1);
        }
    }
    std::size_t pos = 0;
    year = readField(date, pos, 4, '-');
    month = readField(date, pos, 2, '-');
    day = readField(date, pos, 2, '-');
    if (hasTime) {
        // Turning the decimal point into ':' lets milliseconds be read as a fourth colon field, as
        // in "10:20:30.250" giving 250.
        for (char& c : time)
            if (c == '.') c = ':';
        pos = 0;
        hour = readField(time, pos, 2, ':');
        minute = readField(time, pos, 2, ':');
        second = readField(time, pos, 2, ':');
        millisecond = readField(time, pos, 3, ':');
    }
    // Fields are kept as written: out-of-range ones such as "2024-02-30" leave normalised false,
    // so a later normalise carries them, here to 2024-03-01.
    bool inRange = month >= 1 && month <= 12 && day >= 1 && day <= Calendar::daysInMonth(year, month) && hour >= 0 &&
                   hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 &&
                   millisecond <= 999 && Calendar::dayNumber(year, month, day) >= 0;
    computeDerived();
    normalised = inRange;
    if (!hasTime) return;
    if (zonePiece.empty()) {
        if (!zone.isSet()) zone.setLocal();
        return;
    }
    // An offset in the text is the one in force at this very instant: the
    // instant is the wall-clock time less that offset, whatever the zone's
    // rules would make of the wall-clock time alone (the repeated hour).
    bool stated = !TimeZone::isDefinition(zonePiece);
    // A stated offset pins the instant, so "10:20+01:00" converts to 09:20 UTC whatever the zone's
    // rules would read; a zone definition only builds the zone, with this instant as its
    // reference.
    std::int64_t offset = stated ? TimeZone::statedOffset(zonePiece) : TimeZone::parseOffset(zonePiece);
    __int128 instant = wallOf(*this) - offset;
    std::uint64_t reference = instant < 0 ? 0 : static_cast<std::uint64_t>(instant);
    zone = TimeZone(zonePiece, reference);
    if (stated) pinTo(reference);
}

DateTimeDetails DateTimeDetails::now() {
    DateTimeDetails details;
    // The clock gives Unix milliseconds, moved to the core epoch first.
    details.setFromMilliseconds(DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds()));
    return details;
}

void DateTimeDetails::setFromMilliseconds(std::uint64_t value) {
    fill(value);
    // An old pin is dropped; only UTC fields are pinned, since for local fields the value is a
    // wall clock whose instant depends on the zone.
    pin_ = Pin();
    if (!local) pinTo(value);
}

void DateTimeDetails::fill(std::uint64_t value) {
    // 0 is the null instant and gets fixed fields without the calendar walk.
    year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (value != 0) {
        std::int64_t dayNumber = static_cast<std::int64_t>(value / kMsPerDay);
        std::int64_t rest = static_cast<std::int64_t>(value % kMsPerDay);
        // A first guess from the mean Gregorian year of 365.2425 days; the loops below correct it
        // by whole years either way, leaving doy as the 1-based day of the year.
        year = 1900 + static_cast<std::int64_t>(static_cast<double>(dayNumber) / 365.2425);
        std::int64_t doy = dayNumber - Calendar::daysBeforeYear(year);
        while (doy <= 0) doy += Calendar::daysInYear(--year);
        while (doy > Calendar::daysInYear(year)) doy -= Calendar::daysInYear(year++);
        month = 1;
        while (doy > Calendar::daysInMonth(year, month)) doy -= Calendar::daysInMonth(year, month++);
        day = doy;
        // E.g. a rest of 45,296,789 ms gives 12:34:56.789.
        hour = rest / 3600000;
        minute = rest % 3600000 / 60000;
        second = rest % 60000 / 1000;
        millisecond = rest % 1000;
    }
    computeDerived();
    normalised = true;
}

void DateTimeDetails::becomeNull() {
    fill(0);
    // Pinned to 0, so toMilliseconds returns the null instant however the zone would read these
    // fields.
    pinTo(0);
}

void DateTimeDetails::pinTo(std::uint64_t instant) {
    __int128 wall = wallOf(*this);
    // A wall total below 0 or past the int64 range leaves the pin unset, so it never matches.
    pin_.set = wall >= 0 && wall <= std::numeric_limits<std::int64_t>::max();
    pin_.local = local;
    pin_.wall = pin_.set ? static_cast<std::int64_t>(wall) : 0;
    pin_.zone = zone;
    pin_.instant = instant;
}

bool DateTimeDetails::pinHolds(__int128 wall) const {
    // Comparing the wall total rather than the fields keeps the pin across carrying that does not
    // move the position; for UTC fields a change of zone does not matter.
    return pin_.set && wall == pin_.wall && local == pin_.local && (!local || zone == pin_.zone);
}

void DateTimeDetails::computeDerived() {
    std::int64_t n = Calendar::dayNumber(year, month, day);
    weekday = Calendar::weekdayOfDayNumber(n);
    dayOfYear = n - Calendar::daysBeforeYear(year);
    week = Calendar::isoWeek(year, dayOfYear, static_cast<int>(weekday));
}

bool DateTimeDetails::normalise() {
    if (normalised) return true;
    // Carrying and borrowing every field at once is the position of the fields
    // from day 0, taken apart again; it is exact for any field values.
    __int128 wall = wallOf(*this);
    // Any total at or before day 0 becomes the null instant; the result is true only when the
    // fields summed to exactly 0. Totals past the last instant stop at it.
    if (wall <= 0) {
        becomeNull();
        return wall == 0;
    }
    fill(static_cast<std::uint64_t>(wall > Calendar::kLastMs ? Calendar::kLastMs : wall));
    return true;
}

std::uint64_t DateTimeDetails::toMilliseconds() {
    normalise();
    __int128 wall = wallOf(*this);
    // The pin is checked first, so a pinned instant wins over both the 0 floor and the zone's
    // reading of the wall clock.
    if (pinHolds(wall)) return pin_.instant;
    if (wall <= 0) return 0;
    // UTC fields, or local ones without a zone, are the wall clock itself.
    if (!local || !zone.isSet())
        return wall > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                 : static_cast<std::uint64_t>(wall);
    // Fields past the last instant (set by hand) convert as the last instant.
    std::int64_t bounded = static_cast<std::int64_t>(wall < Calendar::kLastMs ? wall : Calendar::kLastMs);
    std::int64_t value = zone.wallClockToInstant(bounded);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::string DateTimeDetails::toText(bool milliseconds, bool compact, bool withZone) const {
    char buffer[96];
    // Zero-padded to 4 and 2 digits, e.g. "2024-03-05T10:20:30" or compact "20240305T102030".
    std::snprintf(buffer, sizeof buffer, compact ? "%0*i%0*i%0*iT%0*i%0*i%0*i" : "%0*i-%0*i-%0*iT%0*i:%0*i:%0*i", 4,
                  static_cast<int>(year), 2, static_cast<int>(month), 2, static_cast<int>(day), 2,
                  static_cast<int>(hour), 2, static_cast<int>(minute), 2, static_cast<int>(second));
    std::string text = buffer;
    if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, ".%0*i", 3, static_cast<int>(millisecond));
        text += buffer;
    }
    // UTC text ends in "Z" and ignores withZone.
    if (!local) return text + "Z";
    if (withZone) {
        // toMilliseconds may normalise, so it runs on a copy to keep this method const; the offset
        // shown is the one in force at that instant.
        DateTimeDetails copy = *this;
        text += zone.offsetText(copy.toMilliseconds(), compact);
    }
    return text;
}

bool DateTimeDetails::addSpan(const TimeSpan& span) {
    using Saturating::add;
    // The milliseconds are split into day, hour, minute, second and millisecond parts; division
    // truncates toward zero, so -90 minutes adds -1 hour and -30 minutes, which normalise then
    // borrows.
    std::int64_t ms = span.milliseconds();
    year = add(year, span.years());
    month = add(month, span.months());
    day = add(day, ms / kMsPerDay);
    hour = add(hour, ms % kMsPerDay / 3600000);
    minute = add(minute, ms % 3600000 / 60000);
    second = add(second, ms % 60000 / 1000);
    millisecond = add(millisecond, ms % 1000);
    // Fields may now be out of range: 2024-01-31 plus one month is February 31, carried to
    // 2024-03-02; false comes back when the result falls before the null instant.
    normalised = false;
    return normalise();
}

} // namespace NexlorCorelib
