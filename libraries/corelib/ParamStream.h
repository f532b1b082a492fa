// Typed value streams: written with one typed operation per value and read
// back in the same order with the matching operation. ParamStream keeps a list
// of items; StringStream flattens them into one byte string (so a stream can
// travel as a single value, or nest inside another). No operation throws: a
// read of the wrong kind consumes the item and leaves the target unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace NexlorCorelib {

// One value: a kind code and its text form.
struct StreamItem {
    enum Kind : int {
        Bool = 0, Int32 = 3, UInt32 = 4, Int64 = 5, UInt64 = 6, Double = 7, DateTimeValue = 8, String = 9,
        WideString = 10, NestedStream = 11, Char = 12, Char16 = 13, Empty = 14
    };
    int kind = Empty;
    std::string text;

    // The value as text for a message placeholder.
    std::string asText() const;
};

// escape: each `special` becomes escape + replacement, each escape is doubled.
std::string escapeText(const std::string& text, char special, char replacement, char escape);
// unescape: escape + replacement gives `special`, two escapes give one, any
// other pair stays as it is, an escape at the very end stays.
std::string unescapeText(const std::string& text, char replacement, char special, char escape);

class StringStream;

class PrimitiveStream {
public:
    virtual ~PrimitiveStream() = default;
    // The next item, or false at the end.
    virtual bool readItem(StreamItem& item) = 0;
    // Appends one item; false (nothing written) for an unknown kind or an empty
    // text of a kind other than the two string kinds.
    virtual bool writeItem(const StreamItem& item) = 0;
    // True when no item is left to read.
    virtual bool atEnd() const = 0;

protected:
    // Hooks around string values; nothing in the system overrides them.
    virtual void wideStringWritten(const std::wstring&) {}
    virtual void stringWritten(const std::string&) {}
    virtual void wideStringRead(const std::wstring&) {}
    virtual void stringRead(const std::string&) {}
};

class StreamBase : public PrimitiveStream {
public:
    StreamBase& operator<<(const std::wstring& value);
    StreamBase& operator<<(const std::string& value);
    StreamBase& operator<<(const wchar_t* value);
    StreamBase& operator<<(const char* value);
    StreamBase& operator<<(double value);
    StreamBase& operator<<(unsigned long long value);
    StreamBase& operator<<(unsigned long value);
    StreamBase& operator<<(long long value);
    StreamBase& operator<<(long value);
    StreamBase& operator<<(unsigned value);
    StreamBase& operator<<(int value);
    StreamBase& operator<<(char16_t value);
    StreamBase& operator<<(std::uint16_t value);
    StreamBase& operator<<(std::int16_t value);
    StreamBase& operator<<(char value);
    StreamBase& operator<<(bool value);

    StreamBase& operator>>(std::wstring& value);
    StreamBase& operator>>(std::string& value);
    StreamBase& operator>>(double& value);
    StreamBase& operator>>(unsigned long long& value);
    StreamBase& operator>>(unsigned long& value);
    StreamBase& operator>>(long long& value);
    StreamBase& operator>>(long& value);
    StreamBase& operator>>(unsigned& value);
    StreamBase& operator>>(int& value);
    StreamBase& operator>>(char16_t& value);
    StreamBase& operator>>(std::uint16_t& value);
    StreamBase& operator>>(std::int16_t& value);
    StreamBase& operator>>(char& value);
    StreamBase& operator>>(bool& value);

protected:
    // Reads the next item; true when it is of the expected kind.
    bool readKind(int kind, StreamItem& item);
};

class ParamStream : public StreamBase {
public:
    ParamStream() = default;
    // Copies the items; the copy reads from the first.
    ParamStream(const ParamStream& other);
    ParamStream& operator=(const ParamStream& other);

    bool readItem(StreamItem& item) override;
    bool writeItem(const StreamItem& item) override;

    bool atEnd() const override { return position_ >= items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const std::vector<StreamItem>& items() const { return items_; }
    void rewind() { position_ = 0; }

    // Fills each "%" with the next item as text (nothing once they run out); a
    // backslash and the character after it are copied unchanged. Without items
    // the text comes back as it is.
    std::string format(const std::string& text);
    std::wstring format(const std::wstring& text);

private:
    std::vector<StreamItem> items_;
    std::size_t position_ = 0;
};

class StringStream : public StreamBase {
public:
    StringStream() = default;
    // A stream over existing data, read from its start.
    explicit StringStream(std::string data) : data_(std::move(data)) {}
    StringStream(const StringStream&) = default;
    StringStream& operator=(const StringStream&) = default;

    bool readItem(StreamItem& item) override;
    bool writeItem(const StreamItem& item) override;

    // The typed operations, returning this stream so that nested streams chain too.
    template <typename T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, StringStream>)
    StringStream& operator<<(T&& value) {
        static_cast<StreamBase&>(*this) << std::forward<T>(value);
        return *this;
    }
    template <typename T>
    StringStream& operator>>(T& value) {
        static_cast<StreamBase&>(*this) >> value;
        return *this;
    }
    StringStream& operator<<(const StringStream& nested);
    StringStream& operator>>(StringStream& nested);

    const std::string& data() const { return data_; }
    std::size_t position() const { return position_; }
    bool atEnd() const override { return position_ >= data_.size(); }

private:
    std::string data_;
    std::size_t position_ = 0;
};

} // namespace NexlorCorelib
