// The registry file's text: lines kept as read, the index of keys and values,
// reading and writing value notations (strings, dwords, UTF-16LE hex), and
// which values the format cannot hold.
#include "../Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace NexlorCorelib::Platform {

namespace {

// The first line written into a document that has no lines, and the whole text registryText gives
// for such a document.
const char* const kHeader = "Windows Registry Editor Version 5.00";

// Key paths and value names are compared through this lowercasing, so "Software\App" and
// "SOFTWARE\app" name one key; the cast to unsigned char keeps bytes above 0x7F valid input for
// tolower.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Escapes each backslash and quote with a backslash, the form readQuoted reads back: a"b\c becomes
// "a\"b\\c".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads a quoted string starting at pos (on the opening quote); false when unterminated.
bool readQuoted(const std::string& line, std::size_t& pos, std::string& out) {
    // On success pos ends just past the closing quote, where index looks for the '='; characters
    // are appended to out, not replacing it, and a backslash as the very last character is kept as
    // itself while the string counts as unterminated.
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// Splits comma-separated hex digits into bytes, skipping other characters such as the blanks and
// backslashes left by continuation lines; a group of more than two digits adds no byte. Example:
// "41, 00,00" gives 0x41, 0x00, 0x00.
std::vector<unsigned char> hexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::string digits;
    auto flush = [&] {
        if (!digits.empty() && digits.size() <= 2)
            bytes.push_back(static_cast<unsigned char>(std::strtoul(digits.c_str(), nullptr, 16)));
        digits.clear();
    };
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c == ',') flush();
    }
    flush();
    return bytes;
}

// Two lowercase digits per byte with a comma between and none at the start: {0x41, 0x00} gives
// "41,00"; the buffer holds ",xx" and its terminating zero.
std::string hexText(const std::vector<unsigned char>& bytes) {
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", bytes[i]);
        out += buffer;
    }
    return out;
}

// The code points of UTF-8 text; false for anything that is not well-formed
// UTF-8 (stray or missing continuation bytes, overlong forms, surrogates).
bool decodeUtf8(const std::string& text, std::vector<char32_t>& points) {
    // Worked example: bytes C3 A9 give length 2, the lead keeps c & (0x7F >> 2) = 0x03, and the
    // continuation adds its low six bits: (0x03 << 6) | 0x29 = 0xE9. Points found before a failure
    // stay in points.
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t point = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The smallest point each length may encode: C0 80 decodes to 0 with length 2, below 0x80,
        // and is refused as overlong.
        static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        points.push_back(point);
        i += length;
    }
    return true;
}

// Encodes one code point in one to four bytes, so U+00E9 becomes C3 A9; utf16ToUtf8 swaps a lone
// surrogate for U+FFFD before calling this.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// UTF-16LE bytes [from, to) as UTF-8; a lone surrogate reads as U+FFFD.
std::string utf16ToUtf8(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t to) {
    std::string out;
    // Only whole two-byte units are read; an odd byte left before to is ignored.
    for (std::size_t i = from; i + 1 < to; i += 2) {
        char32_t unit = bytes[i] | (bytes[i + 1] << 8);
        // A high unit followed by a low one forms one point, and both units are consumed: D800
        // DC00 gives 0x10000 + (0 << 10) + 0 = 0x10000.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < to) {
            char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return out;
}

// Well-formed UTF-8 text as UTF-16LE code units, followed by a zero unit.
void appendUtf16(std::vector<unsigned char>& bytes, const std::string& text) {
    // The decode result is not checked because this runs only from valueText inside set, after
    // registryRefusal has refused text that is not well-formed wherever UTF-16 is written.
    std::vector<char32_t> points;
    decodeUtf8(text, points);
    auto unit = [&](char32_t u) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    };
    for (char32_t point : points) {
        if (point < 0x10000) {
            unit(point);
        } else {
            // A point above U+FFFF becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600 gives high
            // D800 + 0x3D = D83D and low DC00 + 0x200 = DE00.
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    // The zero unit ends the string; in a multi-string each element ends this way and valueText
    // adds one more for the end of the list.
    unit(0);
}

// The offsets just past each zero unit of UTF-16LE bytes.
std::vector<std::size_t> zeroUnitEnds(const std::vector<unsigned char>& bytes) {
    std::vector<std::size_t> ends;
    // Steps by two so only aligned units count: in bytes 41 00 00 00 the zero bytes at offsets 1
    // and 2 form no unit, and the result is {4}.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == 0 && bytes[i + 1] == 0) ends.push_back(i + 2);
    return ends;
}

bool parseValue(const std::string& data, RegistryValue& value) {
    // A value starting with a quote is a plain string; anything after the closing quote is not
    // looked at.
    if (data.size() >= 2 && data[0] == '"') {
        std::size_t pos = 0;
        value.type = RegistryValue::String;
        return readQuoted(data, pos, value.text);
    }
    std::string low = lower(data);
    // The prefix test uses the lowercased copy while the digits are read from data past offset 6;
    // "dword:0000002a" gives 42, and the result of strtoul is cut to 32 bits.
    if (low.rfind("dword:", 0) == 0) {
        value.type = RegistryValue::Dword;
        value.number = static_cast<std::uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 16));
        return true;
    }
    // A binary value keeps only its type here; its bytes are not read.
    if (low.rfind("hex:", 0) == 0) {
        value.type = RegistryValue::Binary;
        return true;
    }
    if (low.rfind("hex(", 0) != 0) return false;
    std::size_t close = low.find("):");
    // close is the index of "): ", so 4 means no digits inside the parentheses and more than 12
    // means more than eight; end must stop exactly at close, which refuses "hex(7x):".
    // "hex(7):00,00" gives close 5 and type 7.
    if (close == std::string::npos || close == 4 || close > 12) return false;
    char* end = nullptr;
    unsigned long type = std::strtoul(low.c_str() + 4, &end, 16);
    if (end != low.c_str() + close) return false;
    value.type = static_cast<int>(type);
    std::vector<unsigned char> bytes = hexBytes(data.substr(close + 2));
    std::vector<std::size_t> ends = zeroUnitEnds(bytes);
    if (type == RegistryValue::String || type == RegistryValue::ExpandString) {
        // A string stops at its first zero unit, or takes all bytes when there is none;
        // ends.front() - 2 leaves the zero unit itself out.
        value.text = utf16ToUtf8(bytes, 0, ends.empty() ? bytes.size() : ends.front() - 2);
    } else if (type == RegistryValue::MultiString) {
        // Example: "a", "b" and the closing empty string are bytes 61 00 00 00 62 00 00 00 00 00
        // with ends {4, 8, 10}; "a" is [0, 2), "b" is [4, 6), and at end 10 the string [8, 8) is
        // empty, so the loop stops.
        std::size_t start = 0;
        for (std::size_t end : ends) {
            if (end - 2 == start) break; // the closing empty string
            value.list.push_back(utf16ToUtf8(bytes, start, end - 2));
            start = end;
        }
    }
    return true;
}

// Only well-formed UTF-8 passes, the text that can go out as UTF-16.
bool encodable(const std::string& text) {
    std::vector<char32_t> points;
    return decodeUtf8(text, points);
}

// The notation written after the '=' by set; only the four types registryRefusal lets through
// reach it, so default serves String.
std::string valueText(const RegistryValue& value) {
    std::vector<unsigned char> bytes;
    char buffer[16];
    switch (value.type) {
    case RegistryValue::Dword:
        // Formatting 42 gives "dword:0000002a", 15 characters with the terminating zero, within
        // the 16-byte buffer.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", value.number);
        return buffer;
    case RegistryValue::MultiString:
        for (const auto& element : value.list) appendUtf16(bytes, element);
        // This zero unit after the last element's own one is the empty string that parseValue
        // stops at; an empty list writes just 00,00.
        bytes.push_back(0);
        bytes.push_back(0);
        return "hex(7):" + hexText(bytes);
    case RegistryValue::ExpandString:
        appendUtf16(bytes, value.text);
        return "hex(2):" + hexText(bytes);
    default:
        // A line break inside quotes would end the line, so such text goes as UTF-16.
        if (value.text.find_first_of("\r\n") == std::string::npos) return quoted(value.text);
        appendUtf16(bytes, value.text);
        return "hex(1):" + hexText(bytes);
    }
}

// The content of a stored line: continuation lines joined, their backslashes,
// leading blanks and carriage returns taken out.
std::string content(const std::string& raw) {
    std::string joined;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        std::size_t end = raw.find('\n', start);
        std::string part = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (!first) part.erase(0, std::min(part.find_first_not_of(" \t"), part.size()));
        if (end != std::string::npos && !part.empty() && part.back() == '\\') part.pop_back();
        joined += part;
        if (end == std::string::npos) return joined;
        start = end + 1;
    }
}

// Whether a line may go on in the following ones: a value written in hex.
bool mayContinue(const std::string& firstLine) {
    // Only value lines, a quoted name or @, with data in hex may continue; key headers, comments
    // and quoted string values never take in the next line.
    return !firstLine.empty() && (firstLine[0] == '"' || firstLine[0] == '@') &&
           firstLine.find("=hex") != std::string::npos;
}

// Whether a physical line ends in the backslash that continues it.
bool endsInBackslash(const std::string& line) {
    // A trailing carriage return is looked past, so CRLF files continue like LF ones; an empty
    // line never continues.
    std::size_t end = line.size() - (!line.empty() && line.back() == '\r' ? 1 : 0);
    return end > 0 && line[end - 1] == '\\';
}

// Whether a stored line still expects a continuation line.
bool continuesPast(const std::string& raw) {
    // Tests the first physical line for a hex value and the last for a backslash; in a one-line
    // entry rfind gives npos and npos + 1 wraps to 0, so the whole line is tested.
    return mayContinue(raw.substr(0, raw.find('\n'))) && endsInBackslash(raw.substr(raw.rfind('\n') + 1));
}

} // namespace

// Returns why a value cannot be written, or an empty string when it can; set and
// writeRegistryValue both stop on a non-empty reason.
std::string registryRefusal(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
    // A leading '-' would write a header that index reads as [-...] and skips, and a line break or
    // zero byte would split or cut the written line.
    if (keyPath.empty() || keyPath[0] == '-' || keyPath.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return "the key path is empty, starts with \"-\" or holds a line break or zero byte";
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return "the value name holds a line break or zero byte";
    switch (value.type) {
    case RegistryValue::Dword: return "";
    case RegistryValue::String:
    case RegistryValue::ExpandString:
        if (value.text.find('\0') != std::string::npos) return "the text holds a zero byte";
        // ExpandString always goes out as hex(2) and text with a line break as hex(1), both
        // through UTF-16, so only those must be well-formed UTF-8; other strings are written
        // quoted, byte for byte.
        if ((value.type == RegistryValue::ExpandString || value.text.find_first_of("\r\n") != std::string::npos) &&
            !encodable(value.text))
            return "text with a line break must be UTF-8";
        return "";
    case RegistryValue::MultiString:
        for (const auto& element : value.list) {
            // An empty element would put a zero unit right after the previous one, which
            // parseValue takes as the end of the list.
            if (element.empty()) return "a multi-string cannot hold an empty element";
            if (element.find('\0') != std::string::npos) return "a multi-string element holds a zero byte";
            if (!encodable(element)) return "a multi-string element is not UTF-8 text";
        }
        return "";
    // Binary and every other type are refused, so set never writes them.
    default: return "values of type " + std::to_string(value.type) + " are not written";
    }
}

// Lookups use lowercased key and name, matching how index stores them; the returned pointer points
// into keys_ and holds only until index clears it.
const RegistryValue* RegistryDocument::find(const std::string& keyPath, const std::string& name) const {
    auto key = keys_.find(lower(keyPath));
    if (key == keys_.end()) return nullptr;
    auto entry = key->second.values.find(lower(name));
    return entry == key->second.values.end() ? nullptr : &entry->second.value;
}

bool RegistryDocument::hasKey(const std::string& keyPath) const { return keys_.count(lower(keyPath)) != 0; }

// Only the lines that carry the value change, so comments, order and layout of the rest of the
// text stay as read.
bool RegistryDocument::set(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
    if (!registryRefusal(keyPath, name, value).empty()) return false;
    // The empty name is written as @, which index reads back as the empty name; lineEnd_ is added
    // so the new line ends like the file's first line.
    auto valueLine = [&](const std::string& written) {
        return (written.empty() ? std::string("@") : quoted(written)) + "=" + valueText(value) + lineEnd_;
    };
    // A hex value cut off by the end of the file would take the next line in:
    // an empty line ends it first.
    auto closeBefore = [&](std::size_t line) {
        // Adding an empty physical line makes content drop the dangling backslash and keeps
        // parseRegistryText from joining the next line written after it.
        if (continuesPast(lines_[line])) lines_[line] += "\n" + lineEnd_;
    };
    auto key = keys_.find(lower(keyPath));
    if (key != keys_.end()) {
        auto entry = key->second.values.find(lower(name));
        if (entry != key->second.values.end()) {
            // The value is rewritten on its own line under the name as spelled in the file, so
            // changing only the case of name does not rename it.
            lines_[entry->second.line] = valueLine(entry->second.name);
        } else {
            closeBefore(key->second.lastLine);
            // The new value goes right after the key's last value or its header, inside that key's
            // section.
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(key->second.lastLine + 1), valueLine(name));
        }
    } else {
        // A new key goes at the end, after the header for an empty document and after an empty
        // separator line when the last line has content.
        if (lines_.empty()) lines_.push_back(kHeader + lineEnd_);
        closeBefore(lines_.size() - 1);
        if (!content(lines_.back()).empty()) lines_.push_back(lineEnd_);
        lines_.push_back("[" + keyPath + "]" + lineEnd_);
        lines_.push_back(valueLine(name));
    }
    // Inserted lines shift the line numbers held in keys_, so the index is rebuilt from lines_
    // after every change.
    index();
    return true;
}

// Each key section collects its values under lowercased names with their line numbers, and
// lastLine marks where set inserts next.
void RegistryDocument::index() {
    keys_.clear();
    Key* current = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string line = content(lines_[i]);
        // Blank lines and ';' comments hold neither keys nor values.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.rfind(']');
            // close < 2 covers "[]" and a line without ']'; a header starting "[-" leaves current
            // null, so the values under it are skipped. A repeated header adds to the same key.
            current = close == std::string::npos || close < 2 || line[1] == '-'
                          ? nullptr
                          : &keys_[lower(line.substr(1, close - 1))];
            if (current) current->lastLine = i;
            continue;
        }
        if (!current) continue;
        std::string name;
        std::size_t at = 0;
        // @ is the default value, kept under the empty name.
        if (line[0] == '@') at = 1;
        else if (!readQuoted(line, at, name)) continue;
        if (at >= line.size() || line[at] != '=') continue;
        RegistryValue value;
        if (!parseValue(line.substr(at + 1), value)) continue;
        // When a name appears twice in one key, the later line wins.
        current->values[lower(name)] = Entry{name, value, i};
        current->lastLine = i;
    }
}

// Each entry becomes one element of lines_, a hex value with its continuation lines joined by '\n'
// as written, so registryText can give the text back unchanged.
RegistryDocument parseRegistryText(const std::string& text) {
    RegistryDocument document;
    std::size_t pos = 0;
    bool joining = false, hexValue = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // Only the first line decides: lineEnd_ becomes "\r" when that line ends in one, so lines
        // added by set match the file.
        if (document.lines_.empty() && !line.empty() && line.back() == '\r') document.lineEnd_ = "\r";
        bool continued = endsInBackslash(line);
        if (joining) {
            document.lines_.back() += "\n" + line;
        } else {
            // hexValue is set by an entry's first line and kept while joining, so a backslash
            // ending any other line joins nothing.
            hexValue = mayContinue(line);
            document.lines_.push_back(std::move(line));
        }
        joining = hexValue && continued;
    }
    document.index();
    return document;
}

std::string registryText(const RegistryDocument& document) {
    // An empty document gives the header line alone, so a newly written file is never empty.
    if (document.lines().empty()) return std::string(kHeader) + "\n";
    std::string out;
    // Each stored line gets its "\n" back: "a\nb\n" parses to {a, b} and returns as "a\nb\n",
    // while text without a final line break gains one.
    for (const auto& line : document.lines()) out += line + "\n";
    return out;
}

} // namespace NexlorCorelib::Platform
