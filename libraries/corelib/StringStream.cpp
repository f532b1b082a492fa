/*
 * Flattens items into one byte string: a kind byte, the text and a terminator byte per item, with
 * string and nested-stream texts escaped so that no terminator appears inside them.
 */
#include "ParamStream.h"

namespace NexlorCorelib {

namespace {
constexpr char kTerminator = 30;
constexpr char kReplacement = 31;

bool isEscapedKind(int kind) {
    return kind == StreamItem::String || kind == StreamItem::WideString || kind == StreamItem::NestedStream;
}
} // namespace

bool StringStream::writeItem(const StreamItem& item) {
    // Kinds above 13, the empty marker among them, are refused, as are empty texts of the
    // non-string kinds.
    if (item.kind < 0 || item.kind > 13) return false;
    if (item.text.empty() && item.kind != StreamItem::String && item.kind != StreamItem::WideString) return false;
    data_ += static_cast<char>(item.kind);
    data_ += isEscapedKind(item.kind) ? escapeText(item.text, kTerminator, kReplacement, '\\') : item.text;
    data_ += kTerminator;
    return true;
}

bool StringStream::readItem(StreamItem& item) {
    if (position_ >= data_.size()) return false;
    unsigned char kind = static_cast<unsigned char>(data_[position_]);
    if (kind > 13) return false;
    std::size_t start = position_ + 1;
    // The first terminator ends the item, which the escaping makes correct for escaped kinds;
    // without one the kind byte is skipped and the read fails.
    std::size_t end = data_.find(kTerminator, start);
    if (end == std::string::npos) {
        position_ = start;
        return false;
    }
    std::string payload = data_.substr(start, end - start);
    item.kind = kind;
    item.text = isEscapedKind(kind) ? unescapeText(payload, kReplacement, kTerminator, '\\') : payload;
    position_ = end + 1;
    return true;
}

StringStream& StringStream::operator<<(const StringStream& nested) {
    // An empty nested stream is an empty text, which only the string kinds may carry.
    data_ += static_cast<char>(StreamItem::NestedStream);
    data_ += escapeText(nested.data_, kTerminator, kReplacement, '\\');
    data_ += kTerminator;
    return *this;
}

StringStream& StringStream::operator>>(StringStream& nested) {
    StreamItem item;
    // The target gets a fresh stream over the unescaped data, read from its start.
    if (readKind(StreamItem::NestedStream, item)) nested = StringStream(item.text);
    return *this;
}

} // namespace NexlorCorelib
