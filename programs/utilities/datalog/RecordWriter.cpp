/*
 * Implements the two output formats. CsvWriter writes a header from the first columns call and
 * afterwards accepts only identical names, quoting fields as needed. JsonWriter writes one object
 * per record, keyed by its current column names, and decides per column whether a value is written
 * as a number, null or a string. JSON strings are built byte by byte: well-formed multi-byte UTF-8
 * passes through and other bytes are escaped.
 */
#include "RecordWriter.h"

#include <cstdio>

namespace Nexlor::DataLogTool {

void CsvWriter::columns(const std::vector<std::string>& names) {
    if (haveHeader_) {
        // The whole vector is compared, so the same names in another order also throw.
        if (names != names_) throw ColumnsChanged("the columns differ from those of the lines before (in this file or an earlier one); CSV has one header line: dump such files one at a time, or as JSON");
        return;
    }
    // names_ is kept only for that comparison.
    names_ = names;
    haveHeader_ = true;
    line(names);
}

void CsvWriter::record(const std::vector<std::string>& values) { line(values); }

void CsvWriter::line(const std::vector<std::string>& fields) {
    // A record of one empty field is written "" so that it is no blank line,
    // which readers skip.
    if (fields.size() == 1 && fields[0].empty()) {
        out_ << "\"\"\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out_ << ',';
        out_ << field(fields[i]);
    }
    out_ << '\n';
}

std::string CsvWriter::field(const std::string& text) {
    // For example a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void JsonWriter::record(const std::vector<std::string>& values) {
    out_ << '{';
    // The loop stops at the shorter of values and names, so extra values are dropped and missing
    // ones leave their keys out.
    for (std::size_t i = 0; i < values.size() && i < names_.size(); ++i) {
        if (i) out_ << ',';
        out_ << string(names_[i]) << ':';
        // A numeric_ shorter than names_ counts as false for the columns it lacks.
        bool numeric = i < numeric_.size() && numeric_[i];
        // In a numeric column, "12" is written as 12, "" as null and "abc" as "abc".
        if (numeric && values[i].empty()) out_ << "null";
        else if (numeric && isNumber(values[i])) out_ << values[i];
        else out_ << string(values[i]);
    }
    out_ << "}\n";
}

// Follows the JSON number grammar: an optional minus, an integer part with no leading zero, an
// optional fraction and an optional exponent, and the whole text must be used. "-0.5e+3" passes;
// "1." and "+1" do not.
bool JsonWriter::isNumber(const std::string& text) {
    std::size_t i = 0, n = text.size();
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < n && text[i] == '-') ++i;
    std::size_t start = i;
    std::size_t whole = digits();
    // "0" is accepted and "00" refused.
    if (whole == 0 || (whole > 1 && text[start] == '0')) return false;
    if (i < n && text[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == n;
}

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at `at`, or 0.
std::size_t utf8Sequence(const std::string& text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // 0xC0, 0xC1 and bytes above 0xF4 never start a sequence here.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    unsigned char second = byte(at + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return length;
}

std::string unicodeEscape(unsigned char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    return buffer;
}

} // namespace

std::string JsonWriter::string(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A lone 0xE9 is escaped, while the pair C3 A9 passes unchanged.
        if (c >= 0x80) {
            std::size_t length = utf8Sequence(text, i);
            if (length) json.append(text, i, length);
            else json += unicodeEscape(c);
            i += length ? length : 1;
            continue;
        }
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default: json += c < 0x20 ? unicodeEscape(c) : std::string(1, static_cast<char>(c));
        }
        ++i;
    }
    return json + "\"";
}

} // namespace Nexlor::DataLogTool
