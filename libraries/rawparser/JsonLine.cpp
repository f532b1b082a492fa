/*
 * Turns texts into JSON strings and collects one object's members in body_, which str() wraps in
 * braces. Every member writer goes through key(), which adds the separating comma and the quoted
 * name. Each writer then appends its value, so calls chain in the order the members should appear.
 * quote() copies each valid UTF-8 sequence as it is and escapes the rest byte by byte.
 */
#include "JsonLine.h"

#include <cstdio>

namespace Nexlor {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // A lead byte of F0–F4 needs 4 bytes, C2–DF needs 2, and 80–C1 gives 0. The lead bytes C0 and
    // C1 could only start overlong two-byte forms.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
    // An ED lead with a second byte of A0 or more would encode a surrogate (U+D800–U+DFFF).
    if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
    // An F4 lead with a second byte of 90 or more lies past U+10FFFF. An F0 lead with a second
    // byte below 90 (the check above) is overlong.
    if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
    return length;
}

} // namespace

std::string JsonLine::quote(std::string_view text) {
    std::string out = "\"";
    char escape[8];
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8Length(text, i);
            if (length > 0) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                std::snprintf(escape, sizeof escape, "\\u00%02x", c);
                out += escape;
                ++i;
            }
            continue;
        }
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

JsonLine& JsonLine::key(std::string_view name) {
    // A comma goes before every member except the first.
    if (!body_.empty()) body_ += ",";
    body_ += quote(name) + ":";
    return *this;
}

JsonLine& JsonLine::text(std::string_view name, std::string_view value) {
    key(name).body_ += quote(value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view name, std::int64_t value) {
    key(name).body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::texts(std::string_view name, const std::vector<std::string>& values) {
    key(name).body_ += "[";
    // The elements are separated by commas, and an empty vector gives "[]".
    for (std::size_t i = 0; i < values.size(); ++i) body_ += (i ? "," : "") + quote(values[i]);
    body_ += "]";
    return *this;
}

JsonLine& JsonLine::record(std::string_view name, const Record& record) {
    JsonLine fields;
    // The nested object is built in its own JsonLine, one text member per column in the record's
    // order, and its text is then spliced in as raw JSON.
    for (const auto& [column, value] : record) fields.text(column, value);
    return raw(name, fields.str());
}

JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
    key(name).body_ += json;
    return *this;
}

} // namespace Nexlor
