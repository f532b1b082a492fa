#include "TimeSpan.h"

#include "Calendar.h"
#include "Saturating.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace NexlorCorelib {

namespace {

// A number of the span text: an optional "-", digits and, where a fraction is
// allowed, "." and more digits; reading stops at the first character that does
// not fit, and a text without a digit is 0 (the C library's atoi and strtod
// rules). The fraction is kept to three decimal places, truncated towards zero,
// so that seconds become milliseconds without any rounding.
struct SpanNumber {
    bool negative = false;
    __int128 whole = 0;       // capped far above any 64-bit count
    std::int64_t thousandths = 0;

    // The number times a unit of milliseconds, saturated to 64 bits.
    std::int64_t times(std::int64_t unit) const {
        __int128 magnitude = whole * unit + thousandths * unit / 1000;
        return Saturating::narrow(negative ? -magnitude : magnitude);
    }
};

SpanNumber readNumber(const std::string& text, bool withFraction) {
    constexpr __int128 kCap = static_cast<__int128>(1) << 80;
    SpanNumber n;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') n.negative = true, ++i;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, digits = true)
        if (n.whole < kCap) n.whole = n.whole * 10 + (text[i] - '0');
    if (withFraction && i < text.size() && text[i] == '.') {
        std::int64_t scale = 100;
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, digits = true) {
            n.thousandths += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (!digits) return SpanNumber();
    return n;
}

} // namespace

TimeSpan::TimeSpan(const std::string& text) {
    auto p = text.find('P');
    if (p == std::string::npos) return;
    bool timePart = false;
    std::string number;
    for (std::size_t i = p + 1; i < text.size(); ++i) {
        char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
            number += c;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        SpanNumber n = readNumber(number, timePart && u == 'S');
        if (!timePart) {
            if (u == 'Y') years_ = n.times(1);
            else if (u == 'M') months_ = n.times(1);
            else if (u == 'D') milliseconds_ = Saturating::add(milliseconds_, n.times(Calendar::kMsPerDay));
            else if (u == 'T') timePart = true;
        } else {
            if (u == 'H') milliseconds_ = Saturating::add(milliseconds_, n.times(Calendar::kMsPerHour));
            else if (u == 'M') milliseconds_ = Saturating::add(milliseconds_, n.times(Calendar::kMsPerMinute));
            else if (u == 'S') milliseconds_ = Saturating::add(milliseconds_, n.times(1000));
        }
        number.clear();
    }
}

bool TimeSpan::read(const std::string& text, TimeSpan& span) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    std::string t = text.substr(begin, end - begin + 1);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t == "P" || t == "PT0" || t == "P0") {
        span = TimeSpan();
        return true;
    }
    if (t[0] != 'P') return false;
    // The units in the order they must come, each at most once; a number is
    // digits with an optional "-" before them, and only seconds take a fraction.
    static const char* const kDateUnits = "YMD";
    static const char* const kTimeUnits = "HMS";
    const char* units = kDateUnits;
    std::size_t next = 0; // the first unit still allowed
    bool timePart = false, timeUnitSeen = false;
    std::size_t i = 1;
    while (i < t.size()) {
        if (t[i] == 'T') {
            if (timePart) return false;
            timePart = true;
            units = kTimeUnits;
            next = 0;
            ++i;
            continue;
        }
        if (t[i] == '-') ++i;
        std::size_t digits = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        if (i == digits) return false;
        bool fraction = false;
        if (i < t.size() && t[i] == '.') {
            fraction = true;
            std::size_t decimals = ++i;
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
            if (i == decimals) return false;
        }
        if (i == t.size()) return false;
        const char* unit = std::strchr(units + next, t[i]);
        if (!unit || t[i] == '\0' || (fraction && !(timePart && t[i] == 'S'))) return false;
        next = static_cast<std::size_t>(unit - units) + 1;
        if (timePart) timeUnitSeen = true;
        ++i;
    }
    // "PT" with no time unit after it is no duration.
    if (timePart && !timeUnitSeen) return false;
    span = TimeSpan(t);
    return true;
}

namespace {
// (years × 12 + months) × average month + milliseconds, exact.
__int128 calendarMilliseconds(std::int64_t years, std::int64_t months, std::int64_t milliseconds) {
    return (static_cast<__int128>(years) * 12 + months) * TimeSpan::kAverageMonthMs + milliseconds;
}
} // namespace

std::int64_t TimeSpan::totalMilliseconds(bool withCalendar) const {
    if (!withCalendar) return milliseconds_;
    return Saturating::narrow(calendarMilliseconds(years_, months_, milliseconds_));
}

double TimeSpan::totalSeconds() const {
    return static_cast<double>(years_) * 31556952.0 + static_cast<double>(months_) * 2629746.0 +
           static_cast<double>(milliseconds_) / 1000.0;
}

int TimeSpan::compare(const TimeSpan& other) const {
    __int128 a = calendarMilliseconds(years_, months_, milliseconds_);
    __int128 b = calendarMilliseconds(other.years_, other.months_, other.milliseconds_);
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::string TimeSpan::toText() const {
    std::string text = "P";
    if (years_ != 0) text += std::to_string(years_) + "Y";
    if (months_ != 0) text += std::to_string(months_) + "M";
    std::int64_t days = milliseconds_ / Calendar::kMsPerDay;
    std::int64_t rest = milliseconds_ % Calendar::kMsPerDay;
    if (days != 0) text += std::to_string(days) + "D";
    std::int64_t hours = rest / Calendar::kMsPerHour;
    rest %= Calendar::kMsPerHour;
    std::int64_t minutes = rest / Calendar::kMsPerMinute;
    rest %= Calendar::kMsPerMinute;
    if (hours == 0 && minutes == 0 && rest == 0) return text;
    text += "T";
    if (hours != 0) text += std::to_string(hours) + "H";
    if (minutes != 0) text += std::to_string(minutes) + "M";
    if (rest != 0) {
        std::int64_t magnitude = rest < 0 ? -rest : rest;
        text += (rest < 0 ? "-" : "") + std::to_string(magnitude / 1000);
        if (magnitude % 1000 != 0) {
            char fraction[8];
            std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(magnitude % 1000));
            text += fraction;
        }
        text += "S";
    }
    return text;
}

} // namespace NexlorCorelib
