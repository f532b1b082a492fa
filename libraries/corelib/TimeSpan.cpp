#include "TimeSpan.h"

#include "Calendar.h"
#include "StringTools.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace NexlorCorelib {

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
        std::int64_t n = StringTools::toInt64(number);
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!timePart) {
            if (u == 'Y') years_ = n;
            else if (u == 'M') months_ = n;
            else if (u == 'D') milliseconds_ += n * Calendar::kMsPerDay;
            else if (u == 'T') timePart = true;
        } else {
            if (u == 'H') milliseconds_ += n * Calendar::kMsPerHour;
            else if (u == 'M') milliseconds_ += n * Calendar::kMsPerMinute;
            else if (u == 'S') milliseconds_ += static_cast<std::int64_t>(std::strtod(number.c_str(), nullptr) * 1000.0);
        }
        number.clear();
    }
}

std::int64_t TimeSpan::totalMilliseconds(bool withCalendar) const {
    if (!withCalendar) return milliseconds_;
    return (years_ * 12 + months_) * kAverageMonthMs + milliseconds_;
}

double TimeSpan::totalSeconds() const {
    return static_cast<double>(years_) * 31556952.0 + static_cast<double>(months_) * 2629746.0 +
           static_cast<double>(milliseconds_) / 1000.0;
}

int TimeSpan::compare(const TimeSpan& other) const {
    std::int64_t a = totalMilliseconds(true), b = other.totalMilliseconds(true);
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
