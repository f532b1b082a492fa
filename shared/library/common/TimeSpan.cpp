/*
 * Builds, prints and parses durations in whole seconds. Setting a span from parts checks each part
 * and then the 64-bit total before narrowing it to 32 bits. toText and fromText convert to and
 * from an ISO-8601-like duration text, and fromText adds each number according to the letter that
 * follows it.
 */
#include "TimeSpan.h"

#include "Calendar.h"
#include "TimeException.h"

namespace Nexlor {

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds) { set(days, hours, minutes, seconds); }

void TimeSpan::set(int days, int hours, int minutes, int seconds) {
    if (days < -24855 || days > 24855) NEXLOR_THROW(TimeException, TimeError::Days, "");
    if (hours < 0 || hours > 23) NEXLOR_THROW(TimeException, TimeError::Hours, "");
    if (minutes < 0 || minutes > 59) NEXLOR_THROW(TimeException, TimeError::Minutes, "");
    if (seconds < 0 || seconds > 59) NEXLOR_THROW(TimeException, TimeError::Seconds, "");
    std::int64_t total = ((static_cast<std::int64_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds;
    // Each part can be in range while the total still overflows: 24855 days plus 23:59:59 gives
    // 2147558399, which is above INT32_MAX and raises the Days error.
    if (total > INT32_MAX || total < INT32_MIN) NEXLOR_THROW(TimeException, TimeError::Days, "");
    seconds_ = static_cast<std::int32_t>(total);
}

std::string TimeSpan::toText() const {
    std::int64_t rest = seconds_;
    std::string text = "P";
    if (rest == 0) return text;
    // Division truncates towards zero, so a negative span gives negative parts: -90 s prints as
    // "PT-1M-30S", and 90061 s prints as "P1DT1H1M1S".
    std::int64_t days = rest / 86400;
    rest %= 86400;
    if (days != 0) text += std::to_string(days) + "D";
    std::int64_t hours = rest / 3600, minutes = rest % 3600 / 60, seconds = rest % 60;
    if (hours != 0 || minutes != 0 || seconds != 0) text += "T";
    if (hours != 0) text += std::to_string(hours) + "H";
    if (minutes != 0) text += std::to_string(minutes) + "M";
    if (seconds != 0) text += std::to_string(seconds) + "S";
    return text;
}

TimeSpan TimeSpan::fromText(const std::string& text) {
    auto p = text.find('P');
    if (p == std::string::npos) NEXLOR_THROW(TimeException, TimeError::Input, text);
    std::int64_t total = 0;
    bool timePart = false;
    std::string number;
    // Text before the first "P" is skipped. Each letter uses up the number gathered before it. A
    // letter out of place (a "D" after "T", an "M" before it) or an unknown letter drops that
    // number, and so does a trailing number with no letter. For example, "P1DT2H" gives 93600.
    for (std::size_t i = p + 1; i < text.size(); ++i) {
        char c = text[i];
        // Seconds may carry a decimal fraction ("PT1.5S"); a span counts whole
        // seconds, so the fraction is cut off (towards zero) by the integer rule.
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            number += c;
            continue;
        }
        std::int64_t n = Calendar::atoiRule(number);
        number.clear();
        if (c == 'T') timePart = true;
        else if (!timePart && (c == 'D' || c == 'd')) total += n * 86400;
        else if (timePart && (c == 'H' || c == 'h')) total += n * 3600;
        else if (timePart && (c == 'M' || c == 'm')) total += n * 60;
        else if (timePart && (c == 'S' || c == 's')) total += n;
    }
    // The sum is kept in 64 bits, so an overlong text is reported as an Input error and does not
    // wrap.
    if (total > INT32_MAX || total < INT32_MIN) NEXLOR_THROW(TimeException, TimeError::Input, text);
    return TimeSpan(static_cast<std::int32_t>(total));
}

} // namespace Nexlor
