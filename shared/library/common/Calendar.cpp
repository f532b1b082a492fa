/*
 * Does date arithmetic on the proleptic Gregorian calendar, counted in days or seconds from
 * 1970-01-01, and also provides two text helpers. daysFromCivil and fromSeconds are inverses built
 * on 400-year eras of 146097 days with years starting in March, so the leap day falls at the end
 * of a counted year. toSeconds joins daysFromCivil with the time of day, and globMatch and
 * atoiRule stand apart from the date code.
 */
#include "Calendar.h"

#include <cctype>

namespace Nexlor::Calendar {

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months 10 and 11 of the previous year. Worked example for
    // 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468
    // = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Fields fromSeconds(std::int64_t seconds) {
    // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
    // gives day -1 at 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Fields f;
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest % 3600 / 60);
    f.second = static_cast<int>(rest % 60);
    // Day 0 was a Thursday, which is 3 when Monday is 0; the extra + 7 keeps negative days in
    // 0..6.
    f.weekday = static_cast<int>(((days + 3) % 7 + 7) % 7);
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp runs 0..11 from March, so 10 and 11 are January and February, and those months belong to
    // the next year.
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = yoe + era * 400 + (f.month <= 2);
    return f;
}

std::int64_t toSeconds(const Fields& f) {
    return ((daysFromCivil(f.year, f.month, f.day) * 24 + f.hour) * 60 + f.minute) * 60 + f.second;
}

// Keeps only the last '*' and the text position it was tried at. On a mismatch the star takes one
// more character and matching resumes: for "a*c" against "abc", 'c' fails against 'b', then the
// star takes 'b' and 'c' matches. Trailing stars match empty text.
bool globMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// No digits give 0, and "  -42x" gives -42. Accumulation stops once the value passes 10^17, so one
// more step cannot overflow.
long long atoiRule(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > 100000000000000000LL) break; // far beyond any field; stop before overflow
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

} // namespace Nexlor::Calendar
