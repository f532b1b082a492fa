/*
 * Turns values into typed text items and back, and fills the '%' placeholders of a log text from
 * them. Each operator<< makes a StreamItem of a kind and text and hands it to writeItem: decimal
 * numbers, "1"/"0" for bool, escaped text for strings and escaped UTF-16 bytes for wide strings.
 * Each operator>> takes the next item through readItem and uses it only when its kind matches.
 * ParamStream keeps the items in a vector with one read position, which reading and format share.
 */
#include "ParamStream.h"

#include "DateTimeDetails.h"
#include "StringTools.h"

#include <cstdlib>

namespace NexlorCorelib {

namespace {

// Kind 10 stores the escaped wide text as UTF-16 code units, low byte first.
std::string toUtf16Bytes(const std::wstring& text) {
    std::string bytes;
    auto unit = [&bytes](std::uint32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t w : text) {
        std::uint32_t c = static_cast<std::uint32_t>(w);
        // Code points above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D
        // and then 0xDE00. Anything else keeps its low 16 bits.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
    return bytes;
}

std::wstring fromUtf16Bytes(const std::string& bytes) {
    std::wstring text;
    // A trailing odd byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // A high surrogate joins the following low one into one character; unpaired surrogates
        // pass through as they are.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        text += static_cast<wchar_t>(u);
    }
    return text;
}

std::wstring escapeWide(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n') out += L"\\n";
        else if (c == L'\\') out += L"\\\\";
        else out += c;
    }
    return out;
}

std::wstring unescapeWide(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by anything else, or ending the text, is kept as it is.
        if (text[i] == L'\\' && i + 1 < text.size()) {
            if (text[i + 1] == L'n') {
                out += L'\n';
                ++i;
                continue;
            }
            if (text[i + 1] == L'\\') {
                out += L'\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::wstring decodeWideItem(const std::string& text) { return unescapeWide(fromUtf16Bytes(text)); }
std::string decodeStringItem(const std::string& text) { return unescapeText(text, 'n', '\n', '\\'); }

} // namespace

// The special character becomes escape plus replacement and the escape is doubled, so with the
// string settings a newline becomes backslash-n and one backslash becomes two. unescapeText takes
// its arguments in another order, replacement before special.
std::string escapeText(const std::string& text, char special, char replacement, char escape) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == special) {
            out += escape;
            out += replacement;
        } else if (c == escape) {
            out += escape;
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeText(const std::string& text, char replacement, char special, char escape) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone escape at the end, or one before any other character, stays literal.
        if (text[i] == escape && i + 1 < text.size()) {
            if (text[i + 1] == replacement) {
                out += special;
                ++i;
                continue;
            }
            if (text[i + 1] == escape) {
                out += escape;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string StreamItem::asText() const {
    switch (kind) {
    // Empty text or "0" reads as false, any other text as true.
    case Bool: return text.empty() || text == "0" ? "false" : "true";
    // Kinds 1 and 2 and the numeric kinds return their stored text unchanged.
    case 1: case 2: case Int32: case UInt32: case Int64: case UInt64: case Double: return text;
    case DateTimeValue: {
        DateTimeDetails details;
        // The text is a millisecond count.
        details.setFromMilliseconds(StringTools::toUInt64(text));
        return details.toText(true);
    }
    case String: return decodeStringItem(text);
    case WideString: return StringTools::toNarrow(decodeWideItem(text));
    // Char text is a signed decimal: "-23" gives back the byte 0xE9.
    case Char: return std::string(1, static_cast<char>(std::strtol(text.c_str(), nullptr, 10)));
    // Char16 keeps the low 16 bits of its number before narrowing.
    case Char16: return StringTools::toNarrow(std::wstring(1, static_cast<wchar_t>(std::strtol(text.c_str(), nullptr, 10) & 0xFFFF)));
    // Unknown kinds show as nothing.
    default: return {};
    }
}

// Writing.

StreamBase& StreamBase::operator<<(const std::wstring& value) {
    wideStringWritten(value);
    // Escaped before the UTF-16 step, so decodeWideItem first rebuilds the characters and then
    // unescapes them.
    writeItem({StreamItem::WideString, toUtf16Bytes(escapeWide(value))});
    return *this;
}

StreamBase& StreamBase::operator<<(const std::string& value) {
    stringWritten(value);
    // The stored text holds no raw newline, and each backslash is doubled.
    writeItem({StreamItem::String, escapeText(value, '\n', 'n', '\\')});
    return *this;
}

// A null pointer is written as an empty string.
StreamBase& StreamBase::operator<<(const wchar_t* value) { return *this << std::wstring(value ? value : L""); }
StreamBase& StreamBase::operator<<(const char* value) { return *this << std::string(value ? value : ""); }

StreamBase& StreamBase::operator<<(double value) {
    writeItem({StreamItem::Double, StringTools::formatDouble(value)});
    return *this;
}

StreamBase& StreamBase::operator<<(unsigned long long value) {
    writeItem({StreamItem::UInt64, std::to_string(value)});
    return *this;
}

// Widened: an unsigned long goes in as UInt64 and a long as Int64, which are also the kinds their
// readers expect.
StreamBase& StreamBase::operator<<(unsigned long value) { return *this << static_cast<unsigned long long>(value); }

StreamBase& StreamBase::operator<<(long long value) {
    writeItem({StreamItem::Int64, std::to_string(value)});
    return *this;
}

StreamBase& StreamBase::operator<<(long value) { return *this << static_cast<long long>(value); }

StreamBase& StreamBase::operator<<(unsigned value) {
    writeItem({StreamItem::UInt32, std::to_string(value)});
    return *this;
}

StreamBase& StreamBase::operator<<(int value) {
    writeItem({StreamItem::Int32, std::to_string(value)});
    return *this;
}

StreamBase& StreamBase::operator<<(char16_t value) {
    writeItem({StreamItem::Char16, std::to_string(static_cast<unsigned>(value))});
    return *this;
}

StreamBase& StreamBase::operator<<(std::uint16_t value) { return *this << static_cast<char16_t>(value); }
// Both 16-bit integer types are stored as Char16: int16_t -1 becomes char16_t 0xFFFF, stored as
// "65535".
StreamBase& StreamBase::operator<<(std::int16_t value) { return *this << static_cast<char16_t>(value); }

StreamBase& StreamBase::operator<<(char value) {
    // Goes through signed char, so byte 0xE9 is stored as "-23" whatever the signedness of char.
    writeItem({StreamItem::Char, std::to_string(static_cast<int>(static_cast<signed char>(value)))});
    return *this;
}

StreamBase& StreamBase::operator<<(bool value) {
    writeItem({StreamItem::Bool, value ? "1" : "0"});
    return *this;
}

// Reading.

bool StreamBase::readKind(int kind, StreamItem& item) { return readItem(item) && item.kind == kind; }

// The next item is consumed even when its kind differs; value then keeps what it held, and
// wideStringRead is called only on a match.
StreamBase& StreamBase::operator>>(std::wstring& value) {
    StreamItem item;
    if (readKind(StreamItem::WideString, item)) {
        value = decodeWideItem(item.text);
        wideStringRead(value);
    }
    return *this;
}

StreamBase& StreamBase::operator>>(std::string& value) {
    StreamItem item;
    if (readKind(StreamItem::String, item)) {
        value = decodeStringItem(item.text);
        stringRead(value);
    }
    return *this;
}

StreamBase& StreamBase::operator>>(double& value) {
    StreamItem item;
    if (readKind(StreamItem::Double, item)) value = StringTools::toDouble(item.text);
    return *this;
}

StreamBase& StreamBase::operator>>(unsigned long long& value) {
    StreamItem item;
    if (readKind(StreamItem::UInt64, item)) value = StringTools::toUInt64(item.text);
    return *this;
}

StreamBase& StreamBase::operator>>(unsigned long& value) {
    StreamItem item;
    if (readKind(StreamItem::UInt64, item)) value = static_cast<unsigned long>(StringTools::toUInt64(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(long long& value) {
    StreamItem item;
    if (readKind(StreamItem::Int64, item)) value = StringTools::toInt64(item.text);
    return *this;
}

StreamBase& StreamBase::operator>>(long& value) {
    StreamItem item;
    if (readKind(StreamItem::Int64, item)) value = static_cast<long>(StringTools::toInt64(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(unsigned& value) {
    StreamItem item;
    // UInt32 items come back through toUnsignedLong and are cut to unsigned.
    if (readKind(StreamItem::UInt32, item)) value = static_cast<unsigned>(StringTools::toUnsignedLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(int& value) {
    StreamItem item;
    if (readKind(StreamItem::Int32, item)) value = static_cast<int>(StringTools::toLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(char16_t& value) {
    StreamItem item;
    // All three 16-bit readers accept only Char16 items.
    if (readKind(StreamItem::Char16, item)) value = static_cast<char16_t>(StringTools::toLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(std::uint16_t& value) {
    StreamItem item;
    if (readKind(StreamItem::Char16, item)) value = static_cast<std::uint16_t>(StringTools::toLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(std::int16_t& value) {
    StreamItem item;
    if (readKind(StreamItem::Char16, item)) value = static_cast<std::int16_t>(StringTools::toLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(char& value) {
    StreamItem item;
    if (readKind(StreamItem::Char, item)) value = static_cast<char>(StringTools::toLong(item.text));
    return *this;
}

StreamBase& StreamBase::operator>>(bool& value) {
    StreamItem item;
    // Same rule as asText: empty text or "0" is false.
    if (readKind(StreamItem::Bool, item)) value = !(item.text.empty() || item.text == "0");
    return *this;
}

// ParamStream.

ParamStream::ParamStream(const ParamStream& other) : StreamBase(other), items_(other.items_), position_(0) {}

// Assignment resets the read position, so the copy reads and formats from its first item.
ParamStream& ParamStream::operator=(const ParamStream& other) {
    items_ = other.items_;
    position_ = 0;
    return *this;
}

bool ParamStream::writeItem(const StreamItem& item) {
    // Kinds outside 0 to 13 are refused, and so is empty text except for the two string kinds,
    // where an empty string is a valid item. The writers ignore this result, so a refused item is
    // simply not stored.
    if (item.kind < 0 || item.kind > 13) return false;
    if (item.text.empty() && item.kind != StreamItem::String && item.kind != StreamItem::WideString) return false;
    items_.push_back(item);
    return true;
}

bool ParamStream::readItem(StreamItem& item) {
    // At the end, item is left untouched and false is returned.
    if (position_ >= items_.size()) return false;
    item = items_[position_++];
    return true;
}

// Each '%' takes the next item's asText, and once the items run out a '%' yields nothing. A
// backslash is copied together with the character after it, so "\%" stays in the output and takes
// no item. Example: "x=% y=\% z=%" with one Int32 5 gives "x=5 y=\% z=".
std::string ParamStream::format(const std::string& text) {
    // With no items the text is returned unchanged, its '%' kept.
    if (items_.empty()) return text;
    // Rewinding makes repeated formatting give the same result; afterwards the read position sits
    // after the last item used.
    rewind();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            StreamItem item;
            if (readItem(item)) out += item.asText();
        } else if (c == '\\') {
            out += c;
            if (i + 1 < text.size()) out += text[++i];
        } else {
            out += c;
        }
    }
    return out;
}

// The wide form follows the same rules and widens each item's text.
std::wstring ParamStream::format(const std::wstring& text) {
    if (items_.empty()) return text;
    rewind();
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'%') {
            StreamItem item;
            if (readItem(item)) out += StringTools::toWide(item.asText());
        } else if (c == L'\\') {
            out += c;
            if (i + 1 < text.size()) out += text[++i];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace NexlorCorelib
