/*
 * Implements the core text helpers as independent functions: the number parsers stop at the first
 * character that does not fit instead of reporting errors, the wide and narrow conversions follow
 * the current C locale but fall back to single bytes, and both line searchers share one template.
 */
#include "StringTools.h"

#include "platform/Environment.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace NexlorCorelib::StringTools {

const char* const kWhitespace = " \r\n\t\v\b\f";

std::string formatDouble(double value) {
    if (value == 0) return "0";
    double magnitude = value < 0 ? -value : value;
    if (magnitude > 1e15 || magnitude < 1e-15) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15e", value);
        return buffer;
    }
    char buffer[330];
    std::snprintf(buffer, sizeof buffer, "%.14f", value);
    std::string text = buffer;
    auto point = text.find('.');
    if (point != std::string::npos) {
        // With a point present, the last non-zero character is either a fraction digit, kept, or
        // the point itself, removed: 2.5 prints as 2.50000000000000 and becomes 2.5, while 3.0
        // becomes 3.
        std::size_t end = text.find_last_not_of('0');
        text.erase(end == point ? point : end + 1);
    }
    return text;
}

std::string toString(std::int64_t value) { return std::to_string(value); }
std::string toString(std::uint64_t value) { return std::to_string(value); }

namespace {
template <typename Number>
void assignDecimalOf(std::string& out, Number value) {
    char digits[24]; // 20 digits and a sign at most
    // The error is ignored because every 64-bit value fits in the buffer; to_chars writes no
    // terminating null, so the text is taken up to end.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    out.assign(digits, end);
}
} // namespace

void assignDecimal(std::string& out, std::int64_t value) { assignDecimalOf(out, value); }
void assignDecimal(std::string& out, std::uint64_t value) { assignDecimalOf(out, value); }

long toLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
unsigned long toUnsignedLong(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

std::int64_t toInt64(std::string_view text) {
    // The blanks and digits of the C library's "C" locale, the one the programs run in.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    // " -42x" skips the blank, records the sign and reads 42 before stopping at x, giving -42;
    // negating in unsigned arithmetic lets "-9223372036854775808" reach the smallest value.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < text.size() && digit(text[i]); ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::uint64_t toUInt64(const std::string& text) {
    std::uint64_t value = 0;
    // No blanks or sign are skipped here, so " 5" and "+5" both give 0.
    for (std::size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return value;
}

double toDouble(const std::string& text) {
    double value = std::atof(text.c_str());
    // Infinite results of atof become the largest finite double of the same sign; a NaN fails both
    // tests and passes through.
    if (value > DBL_MAX) return DBL_MAX;
    if (value < -DBL_MAX) return -DBL_MAX;
    return value;
}

std::string trimLeft(const std::string& text) {
    auto start = text.find_first_not_of(kWhitespace);
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::string trimRight(const std::string& text) {
    auto end = text.find_last_not_of(kWhitespace);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string trim(const std::string& text) { return trimLeft(trimRight(text)); }

std::string_view trimmed(std::string_view text) {
    auto end = text.find_last_not_of(kWhitespace);
    if (end == std::string_view::npos) return {};
    // The end is searched first, so all-whitespace text returns empty before the second search,
    // which then always finds a character: "  ab " becomes "  ab" and then "ab".
    return text.substr(0, end + 1).substr(text.find_first_not_of(kWhitespace));
}

std::string toUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string toLower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string splitAtLast(std::string& source, char separator) {
    auto at = source.find_last_of(separator);
    if (at == std::string::npos) {
        std::string whole;
        whole.swap(source);
        return whole;
    }
    std::string after = source.substr(at + 1);
    source.erase(at);
    return after;
}

std::wstring toWide(const std::string& text) {
    std::wstring out;
    std::mbstate_t state{};
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        wchar_t w;
        std::size_t n = std::mbrtowc(&w, p, static_cast<std::size_t>(end - p), &state);
        // A result of -1 marks an invalid sequence and -2 an incomplete one at the end of the
        // text.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not a character of the locale: take the byte as it is.
            out += static_cast<wchar_t>(static_cast<unsigned char>(*p++));
            state = std::mbstate_t{};
            continue;
        }
        out += w;
        // A result of 0 means a null character was decoded; it still occupies one byte, so the
        // loop advances by one.
        p += n == 0 ? 1 : n;
    }
    return out;
}

std::string toNarrow(const std::wstring& text) {
    std::string out;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (wchar_t w : text) {
        std::size_t n = std::wcrtomb(buffer, w, &state);
        if (n == static_cast<std::size_t>(-1)) {
            // A character the locale cannot encode becomes its own byte when below 256, otherwise
            // a question mark, and the shift state starts over.
            out += w < 256 ? static_cast<char>(w) : '?';
            state = std::mbstate_t{};
        } else {
            out.append(buffer, n);
        }
    }
    return out;
}

bool globMatch(const std::string& pattern, const std::string& text) {
    // star is the pattern index of the last "*" seen and mark the text index up to which it
    // currently matches.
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
    // Stars left at the end of the pattern were skipped above, so "ab*" matches "ab".
    return p == pattern.size();
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string expandPath(const std::string& path) {
    std::string text = path;
    // Backslashes turn into slashes before any name is read, so they change inside names too.
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            auto close = text.find('%', i + 1);
            // Two percent signs need at least one character between them; "%%" and a lone "%" are
            // copied as plain text.
            if (close != std::string::npos && close > i + 1) {
                std::string value;
                if (Platform::environmentVariable(text.substr(i + 1, close - i - 1), value)) {
                    out += value;
                    i = close + 1;
                    continue;
                }
                // An unset name copies "%NAME" and resumes at the closing sign, which may then
                // open the next name.
                out += text.substr(i, close - i);
                i = close;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string globalObjectName(const std::string& name) {
    if (name.empty()) return name;
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return "Global\\" + out;
}

namespace {
template <typename Text>
std::size_t searchLine(const Text& text, std::size_t start, std::size_t count, std::size_t maximum,
                       bool& separatorFound) {
    separatorFound = false;
    if (start >= text.size()) return text.size();
    count = std::min(count, text.size() - start);
    // With maximum 80, a count of 60 is one piece without looking for a line feed; a count of 200
    // ends at a line feed at start + 50, flagged as separator, or otherwise at start + 80.
    if (maximum == 0 || count <= maximum) return start + count;
    for (std::size_t i = start; i < start + maximum; ++i)
        if (text[i] == '\n') {
            separatorFound = true;
            return i;
        }
    return start + maximum;
}
} // namespace

std::size_t LineSizeSearcher::search(const std::string& text, std::size_t start, std::size_t count,
                                     bool& separatorFound) const {
    return searchLine(text, start, count, maximum_, separatorFound);
}

std::size_t LineSizeSearcher::search(const std::wstring& text, std::size_t start, std::size_t count,
                                     bool& separatorFound) const {
    return searchLine(text, start, count, maximum_, separatorFound);
}

} // namespace NexlorCorelib::StringTools
