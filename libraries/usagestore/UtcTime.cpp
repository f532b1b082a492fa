/*
 * Converts between UTC millisecond instants and civil dates, report periods and ISO 8601 text.
 * floorDiv rounds toward minus infinity, so instants before 1970 fall in the right hour or day.
 * daysFromCivil and civilFromDays are inverses, and the period functions, format and parse are all
 * built on them. floorTo gives a period's start, and nextAfter steps from such a start to the next
 * one.
 */
#include "UtcTime.h"

#include <cstdio>
#include <regex>

namespace Nexlor::Usage::UtcTime {

namespace {
// Integer division rounded down rather than toward zero: floorDiv(-1, 1000) gives 0 - 1 = -1, not
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

// Howard Hinnant's algorithms for the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Counts days from a year that begins in March, so a leap day falls at the end of the counted
    // year.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

std::optional<Period> periodOf(const std::string& name) {
    if (name == "hour") return Period::Hour;
    if (name == "day") return Period::Day;
    if (name == "month") return Period::Month;
    return std::nullopt;
}

std::int64_t floorTo(Period period, std::int64_t ms) {
    switch (period) {
    case Period::Hour:
        return floorDiv(ms, kHourMs) * kHourMs;
    case Period::Day:
        return floorDiv(ms, kDayMs) * kDayMs;
    // Finds the civil date of the day holding the instant, then takes day 1 of that month. For
    // example, 2024-03-05T10:00Z floors to 2024-03-01T00:00Z.
    case Period::Month: {
        std::int64_t year;
        unsigned month, day;
        civilFromDays(floorDiv(ms, kDayMs), year, month, day);
        return daysFromCivil(year, month, 1) * kDayMs;
    }
    }
    return ms;
}

std::int64_t nextAfter(Period period, std::int64_t periodStart) {
    switch (period) {
    case Period::Hour:
        return periodStart + kHourMs;
    case Period::Day:
        return periodStart + kDayMs;
    case Period::Month: {
        std::int64_t year;
        unsigned month, day;
        civilFromDays(floorDiv(periodStart, kDayMs), year, month, day);
        // From December the month becomes 13, so the step wraps to January of the next year.
        if (++month > 12) {
            month = 1;
            ++year;
        }
        return daysFromCivil(year, month, 1) * kDayMs;
    }
    }
    return periodStart;
}

std::int64_t longest(Period period) {
    // Returns 31 days for every month, whatever the month's real length.
    return period == Period::Hour ? kHourMs : period == Period::Day ? kDayMs : 31 * kDayMs;
}

std::string format(std::int64_t ms) {
    std::int64_t days = floorDiv(ms, kDayMs);
    // Because days is floored, inDay stays in [0, kDayMs) even for negative ms.
    std::int64_t inDay = ms - days * kDayMs;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char text[48];
    int hour = static_cast<int>(inDay / kHourMs), minute = static_cast<int>(inDay / 60000 % 60),
        second = static_cast<int>(inDay / 1000 % 60), milli = static_cast<int>(inDay % 1000);
    // Whole seconds print without a fraction, so parse can read format's output back whenever
    // milli is 0.
    if (milli == 0)
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                      hour, minute, second);
    else
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(year), month,
                      day, hour, minute, second, milli);
    return text;
}

std::optional<std::int64_t> parse(const std::string& text) {
    static const std::regex form(R"((\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d)(?::(\d\d))?)?Z?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    // Groups left out of the match count as 0, so "2024-03-05" reads as midnight of that day.
    auto number = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    int year = number(1), month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    std::int64_t y;
    unsigned mo, d;
    // The round trip catches days past the month's end: 2024-02-30 converts to the day count of
    // 2024-03-01, which reads back as month 3, day 1.
    civilFromDays(days, y, mo, d);
    if (mo != static_cast<unsigned>(month) || d != static_cast<unsigned>(day)) return std::nullopt; // 2024-02-30
    return days * kDayMs + hour * kHourMs + minute * 60000LL + second * 1000LL;
}

} // namespace Nexlor::Usage::UtcTime
