// A usage record: columns by name, each with a text value. Two columns have a
// fixed meaning: "time" holds the start as a decimal count of milliseconds of
// the core epoch (DateTime value), "duration" the length in milliseconds.
//
// The columns are kept in one block, in name order, so that a record is
// copied, moved and dropped with one allocation and walked in the order of a
// sorted map. It answers the map operations the parsers use (find, [],
// insert, emplace, erase, walking in name order). Unlike a map's, references
// and iterators into a record are valid only until a column is added or
// taken out.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Nexlor {

// Column names compared as std::string compares them (byte by byte, unsigned),
// without a library call: names are short and mostly differ early.
inline int compareNames(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline bool nameBefore(std::string_view a, std::string_view b) { return compareNames(a, b) < 0; }
inline bool sameName(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size >= 8 && size <= 16) {
        // The first and the last eight bytes (overlapping) cover the name.
        std::uint64_t a1, b1, a2, b2;
        std::memcpy(&a1, a.data(), 8);
        std::memcpy(&b1, b.data(), 8);
        std::memcpy(&a2, a.data() + size - 8, 8);
        std::memcpy(&b2, b.data() + size - 8, 8);
        return a1 == b1 && a2 == b2;
    }
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    return std::memcmp(a.data(), b.data(), size) == 0;
}

class Record {
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    using size_type = std::size_t;

    Record() = default;
    // The first of two columns of the same name is kept, as in a map.
    Record(std::initializer_list<value_type> columns) {
        for (const auto& column : columns) insert(column);
    }

    iterator begin() { return columns_.begin(); }
    iterator end() { return columns_.end(); }
    const_iterator begin() const { return columns_.begin(); }
    const_iterator end() const { return columns_.end(); }
    size_type size() const { return columns_.size(); }
    bool empty() const { return columns_.empty(); }
    void clear() { columns_.clear(); }
    void reserve(size_type count) { columns_.reserve(count); }
    size_type capacity() const { return columns_.capacity(); }

    // A record has a dozen columns or so: walking them, with the length and
    // the first sign compared before the rest, is quicker than halving.
    iterator find(std::string_view name) {
        for (auto at = columns_.begin(); at != columns_.end(); ++at)
            if (sameName(at->first, name)) return at;
        return columns_.end();
    }
    const_iterator find(std::string_view name) const { return const_cast<Record*>(this)->find(name); }
    size_type count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
    bool contains(std::string_view name) const { return find(name) != end(); }

    // The column's value, added empty when the record lacks it.
    std::string& operator[](std::string_view name) {
        auto at = lowerBound(name);
        if (at == columns_.end() || !sameName(at->first, name)) at = columns_.emplace(at, std::string(name), std::string());
        return at->second;
    }
    // The column of the name, added empty when the record lacks it, looked
    // for from `from` on: names asked for in ascending order, each from the
    // column the last one gave, walk the record once.
    iterator slotFrom(iterator from, std::string_view name) {
        while (from != columns_.end() && nameBefore(from->first, name)) ++from;
        if (from == columns_.end() || !sameName(from->first, name))
            from = columns_.emplace(from, std::string(name), std::string());
        return from;
    }
    std::string& at(std::string_view name);
    const std::string& at(std::string_view name) const { return const_cast<Record*>(this)->at(name); }

    // Adds the column unless the record has it; the column and whether it was added.
    std::pair<iterator, bool> insert(value_type column) {
        auto at = lowerBound(column.first);
        if (at != columns_.end() && sameName(at->first, column.first)) return {at, false};
        return {columns_.insert(at, std::move(column)), true};
    }
    template <typename Name, typename Value>
    std::pair<iterator, bool> emplace(Name&& name, Value&& value) {
        return insert(value_type(std::forward<Name>(name), std::forward<Value>(value)));
    }
    // As emplace; quick when the column belongs just before `hint` (a record
    // read back in name order is built at its end).
    template <typename Name, typename Value>
    iterator emplace_hint(const_iterator hint, Name&& name, Value&& value) {
        value_type column(std::forward<Name>(name), std::forward<Value>(value));
        if ((hint == columns_.cend() || column.first < hint->first) &&
            (hint == columns_.cbegin() || std::prev(hint)->first < column.first))
            return columns_.insert(hint, std::move(column));
        return insert(std::move(column)).first;
    }
    // Adds a column after the last one, without a look: for a record read
    // back as it was written, whose columns come in name order.
    void appendInOrder(std::string_view name, std::string_view value) {
        assert(columns_.empty() || columns_.back().first < name);
        columns_.emplace_back(std::string(name), std::string(value));
    }
    template <typename Value>
    std::pair<iterator, bool> insert_or_assign(std::string_view name, Value&& value) {
        auto at = lowerBound(name);
        if (at != columns_.end() && sameName(at->first, name)) {
            at->second = std::forward<Value>(value);
            return {at, false};
        }
        return {columns_.emplace(at, std::string(name), std::string(std::forward<Value>(value))), true};
    }

    iterator erase(const_iterator position) { return columns_.erase(position); }
    size_type erase(std::string_view name) {
        auto at = find(name);
        if (at == columns_.end()) return 0;
        columns_.erase(at);
        return 1;
    }

    friend bool operator==(const Record& a, const Record& b) { return a.columns_ == b.columns_; }
    friend bool operator!=(const Record& a, const Record& b) { return !(a == b); }

private:
    iterator lowerBound(std::string_view name) {
        return std::lower_bound(columns_.begin(), columns_.end(), name,
                                [](const value_type& column, std::string_view key) { return nameBefore(column.first, key); });
    }

    std::vector<value_type> columns_;
};

namespace RecordFields {

inline bool has(const Record& record, std::string_view name) { return record.contains(name); }

// The column read as a C-library integer (leading blanks, sign, digits); 0 when
// absent or not a number.
std::int64_t integer(const Record& record, std::string_view name);

// The column's text, empty when absent.
const std::string& text(const Record& record, std::string_view name);

} // namespace RecordFields

} // namespace Nexlor
