#include "DateTimeMatcher.h"

#include "Calendar.h"
#include "DateTime.h"
#include "StringTools.h"

namespace Nexlor {

using namespace NexlorCorelib;

void DateTimeMatcher::clear() {
    objects_.clear();
    yearCutOff_ = kDefaultYearCutOff;
    zone_.reset();
}

int DateTimeMatcher::monthOf(const std::string& name) {
    static const std::map<std::string, int> months = {{"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},
                                                      {"may", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8},
                                                      {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
    auto found = months.find(StringTools::toLower(name));
    return found == months.end() ? 0 : found->second;
}

bool DateTimeMatcher::parts(const std::string& value, MatchResult& result) const {
    for (const auto& object : objects_)
        if (object.apply(value, result)) return true;
    return false;
}

std::string DateTimeMatcher::convert(const std::string& value) const {
    MatchResult& result = parts_;
    if (!parts(value, result))
        NEXLOR_THROW(Unmatched_DateTimeFormat,
                     "@rawparserex.datetime.unmatched-format{Date-time value \"%\" matches no datetime-match "
                     "expression};",
                     value);
    std::int64_t year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    const std::string* meridian = nullptr;
    for (const auto& [name, text] : result.values) {
        if (name == "year") year = StringTools::toInt64(text);
        else if (name == "month") {
            month = StringTools::toInt64(text);
            if (month == 0) month = monthOf(text);
            if (month == 0)
                NEXLOR_THROW(Unmatched_DateTimeFormat,
                             "@rawparserex.datetime.unknown-month{Month \"%\" of date-time value \"%\" is not known};",
                             text, value);
        } else if (name == "day") day = StringTools::toInt64(text);
        else if (name == "hour") hour = StringTools::toInt64(text);
        else if (name == "minute") minute = StringTools::toInt64(text);
        else if (name == "second") second = StringTools::toInt64(text);
        else if (name == "millisecond") millisecond = StringTools::toInt64(text);
        else if (name == "meridian") meridian = &text;
    }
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
                     "@rawparserex.datetime.out-of-range{Date-time value \"%\" names no real instant};", value);
    DateTime instant(year, month, day, hour, minute, second, millisecond, zone_ ? *zone_ : TimeZone::local());
    return std::to_string(instant.value());
}

bool DateTimeMatcher::timeOfDay(const std::string& value, std::int64_t& milliseconds) const {
    MatchResult& result = parts_;
    if (!parts(value, result)) return false;
    std::int64_t hour = 0, minute = 0, second = 0, millisecond = 0;
    for (const auto& [name, text] : result.values) {
        if (name == "hour") hour = StringTools::toInt64(text);
        else if (name == "minute") minute = StringTools::toInt64(text);
        else if (name == "second") second = StringTools::toInt64(text);
        else if (name == "millisecond") millisecond = StringTools::toInt64(text);
    }
    // Hours may run past a day (a use of 30 hours); the rest stay within their unit.
    if (hour < 0 || hour > 100000000 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        NEXLOR_THROW(Unmatched_DateTimeFormat,
                     "@rawparserex.datetime.out-of-range{Time value \"%\" names no real span};", value);
    milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    return true;
}

} // namespace Nexlor
