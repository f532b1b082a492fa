#include "DateTimeMatcher.h"

#include "Calendar.h"
#include "CommonSyntax.h"
#include "DateTime.h"
#include "StringTools.h"


namespace Nexlor {

using namespace NexlorCorelib;

void DateTimeMatcher::clear() {
    objects_.clear();
    yearCutOff_ = kDefaultYearCutOff;
    zone_.reset();
    forgetHours();
}

int DateTimeMatcher::monthOf(const std::string& name) {
    static const std::map<std::string, int> months = {{"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},
                                                      {"may", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8},
                                                      {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
    auto found = months.find(StringTools::toLower(name));
    return found == months.end() ? 0 : found->second;
}

DateTimeMatcher::Part DateTimeMatcher::partNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Part> kParts[] = {
        {"year", Part::Year},     {"month", Part::Month},   {"day", Part::Day},
        {"hour", Part::Hour},     {"minute", Part::Minute}, {"second", Part::Second},
        {"millisecond", Part::Millisecond}, {"meridian", Part::Meridian}};
    for (const auto& [text, part] : kParts)
        if (name == text) return part;
    return Part::Other;
}

void DateTimeMatcher::add(MatchObject object) {
    Object entry{std::move(object), std::nullopt, {}};
    // Only where PCRE2 is the engine (see MatchObject.h): the form reads the
    // expression as PCRE2 does.
    if (CommonSyntax::covers(entry.object.expression())) {
        entry.form = DateTimeForm::compile(entry.object.expression());
        if (entry.form && entry.form->groupCount() != entry.object.groupCount()) entry.form.reset();
    }
    if (entry.form) {
        // The names a match result would carry: the key of the group, none
        // for an empty key, the group's number beyond the keys.
        const auto& keys = entry.object.keys();
        for (std::size_t group = 1; group <= entry.form->groupCount(); ++group) {
            if (group > keys.size()) entry.groups.push_back(Part::Other);
            else entry.groups.push_back(keys[group - 1].empty() ? Part::Unnamed : partNamed(keys[group - 1]));
        }
    }
    objects_.push_back(std::move(entry));
}

std::size_t DateTimeMatcher::fixedForms() const {
    std::size_t count = 0;
    for (const auto& entry : objects_) count += entry.form ? 1 : 0;
    return count;
}

template <typename Visit>
bool DateTimeMatcher::visitParts(std::string_view value, Visit visit) const {
    for (const auto& entry : objects_) {
        if (entry.form) {
            if (!entry.form->match(value, spans_)) continue;
            for (std::size_t group = 0; group < entry.groups.size(); ++group)
                if (entry.groups[group] != Part::Unnamed)
                    visit(entry.groups[group], value.substr(spans_[group].first, spans_[group].second));
            return true;
        }
        if (!entry.object.apply(value, parts_)) continue;
        for (const auto& [name, text] : parts_.values) visit(partNamed(name), std::string_view(text));
        return true;
    }
    return false;
}

std::string DateTimeMatcher::convert(const std::string& value) const { return std::to_string(instantOf(value)); }

void DateTimeMatcher::convert(std::string_view value, std::string& out) const {
    StringTools::assignDecimal(out, instantOf(value));
}

std::uint64_t DateTimeMatcher::instantOf(std::string_view value) const {
    std::int64_t year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::optional<std::string_view> meridian;
    bool matched = visitParts(value, [&](Part part, std::string_view text) {
        switch (part) {
        case Part::Year: year = StringTools::toInt64(text); break;
        case Part::Month:
            month = StringTools::toInt64(text);
            if (month == 0) month = monthOf(std::string(text));
            if (month == 0)
                NEXLOR_THROW(Unmatched_DateTimeFormat,
                             "@rawparserex.datetime.unknown-month{Month \"%\" of date-time value \"%\" is not known};",
                             std::string(text), std::string(value));
            break;
        case Part::Day: day = StringTools::toInt64(text); break;
        case Part::Hour: hour = StringTools::toInt64(text); break;
        case Part::Minute: minute = StringTools::toInt64(text); break;
        case Part::Second: second = StringTools::toInt64(text); break;
        case Part::Millisecond: millisecond = StringTools::toInt64(text); break;
        case Part::Meridian: meridian = text; break;
        default: break;
        }
    });
    if (!matched)
        NEXLOR_THROW(Unmatched_DateTimeFormat,
                     "@rawparserex.datetime.unmatched-format{Date-time value \"%\" matches no datetime-match "
                     "expression};",
                     std::string(value));
    if (year >= 0 && year < 100) year += year >= yearCutOff_ ? 1900 : 2000;
    if (meridian) {
        if (*meridian == "PM" && hour >= 0 && hour < 12) hour += 12;
        else if (*meridian == "AM" && hour == 12) hour = 0;
    }
    // Parts outside the calendar would be carried into the next unit, a month
    // at a time: a value from a log line that names no real instant is refused.
    // A day the month does not have (31 April, 29 February 2011) and a 61st
    // second would roll into the next month or day.
    if (year < 1800 || year > 9999 || month < 1 || month > 12 || day < 1 || day > Calendar::daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        NEXLOR_THROW(Unmatched_DateTimeFormat,
                     "@rawparserex.datetime.out-of-range{Date-time value \"%\" names no real instant};",
                     std::string(value));
    return wallClockInstant(year, month, day, hour, minute, second, millisecond);
}

std::uint64_t DateTimeMatcher::wallClockInstant(std::int64_t year, std::int64_t month, std::int64_t day,
                                                std::int64_t hour, std::int64_t minute, std::int64_t second,
                                                std::int64_t millisecond) const {
    const std::int64_t within = (minute * 60 + second) * 1000 + millisecond;
    // The local zone's rules are looked at again now and then: the hour kept is
    // used only in the zone it was found in.
    const TimeZone zone = zone_ ? *zone_ : TimeZone::local();
    for (const auto& kept : hours_)
        if (kept.hour == hour && kept.day == day && kept.month == month && kept.year == year && kept.zone == zone)
            return kept.instant + static_cast<std::uint64_t>(within);
    std::uint64_t instant = DateTime(year, month, day, hour, minute, second, millisecond, zone).value();
    // The hour is kept only when its first and last instants lie an hour
    // apart less a millisecond: no change of offset (and no clamping) inside it.
    std::uint64_t first = DateTime(year, month, day, hour, 0, 0, 0, zone).value();
    std::uint64_t last = DateTime(year, month, day, hour, 59, 59, 999, zone).value();
    if (first > 0 && last == first + 3599999 && instant == first + static_cast<std::uint64_t>(within)) {
        hours_[nextHour_] = {year, month, day, hour, first, zone};
        nextHour_ = (nextHour_ + 1) % kHoursKept;
    }
    return instant;
}

bool DateTimeMatcher::timeOfDay(std::string_view value, std::int64_t& milliseconds) const {
    std::int64_t hour = 0, minute = 0, second = 0, millisecond = 0;
    bool matched = visitParts(value, [&](Part part, std::string_view text) {
        switch (part) {
        case Part::Hour: hour = StringTools::toInt64(text); break;
        case Part::Minute: minute = StringTools::toInt64(text); break;
        case Part::Second: second = StringTools::toInt64(text); break;
        case Part::Millisecond: millisecond = StringTools::toInt64(text); break;
        default: break;
        }
    });
    if (!matched) return false;
    // Hours may run past a day (a use of 30 hours); the rest stay within their unit.
    if (hour < 0 || hour > 100000000 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        NEXLOR_THROW(Unmatched_DateTimeFormat,
                     "@rawparserex.datetime.out-of-range{Time value \"%\" names no real span};", std::string(value));
    milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    return true;
}

} // namespace Nexlor
