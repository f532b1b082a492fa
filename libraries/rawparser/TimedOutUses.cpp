/*
 * Keeps the uses the timeout closed in a multimap ordered by their "forget_at" time, and indexes
 * each one in a hash multimap from its key-column text to its position in that map. add builds the
 * key and indexes the new entry. take searches either one key's bucket or every use, then removes
 * the winner from both maps. forgetUntil drops the front of the time order and unindexes each
 * dropped entry first. The stored iterators stay valid because erasing from a std::multimap
 * invalidates only the erased elements.
 */
#include "TimedOutUses.h"

#include <tuple>

namespace Nexlor {

// Every held entry's key and index are rebuilt here, so uses added before the columns changed can
// still be found by the new key.
void TimedOutUses::setKeyColumns(std::vector<std::string> columns) {
    keyColumns_ = std::move(columns);
    byKey_.clear();
    for (auto it = uses_.begin(); it != uses_.end(); ++it) {
        keyOf(it->second.use, true, it->second.key);
        byKey_.emplace(it->second.key, it);
    }
}

bool TimedOutUses::keyOf(const Record& record, bool lackingIsEmpty, std::string& key) const {
    key.clear();
    for (const auto& column : keyColumns_) {
        auto found = record.find(column);
        if (found == record.end() && !lackingIsEmpty) return false;
        // With lackingIsEmpty, a missing column adds "0:" just as an empty value does.
        const std::string& value = found == record.end() ? std::string() : found->second;
        // The length prefix keeps keys apart: the values "ab" and "c" give "2:ab1:c", while "a"
        // and "bc" give "1:a2:bc".
        key += std::to_string(value.size());
        key += ':';
        key += value;
    }
    return true;
}

void TimedOutUses::add(Record use) {
    std::int64_t forgetAt = RecordFields::integer(use, "forget_at");
    std::int64_t start = RecordFields::integer(use, "license_start");
    std::string key;
    keyOf(use, true, key);
    auto position = uses_.emplace(forgetAt, Entry{std::move(use), start, arrivals_++, key});
    byKey_.emplace(std::move(key), position);
}

void TimedOutUses::unindex(Uses::iterator position) {
    auto [first, last] = byKey_.equal_range(position->second.key);
    for (auto it = first; it != last; ++it)
        if (it->second == position) {
            byKey_.erase(it);
            return;
        }
}

std::optional<Record> TimedOutUses::take(std::int64_t endTime, const Record& end, const Belongs& belongs) {
    auto best = uses_.end();
    // The latest start wins; of equal starts, the one forgotten last, then the
    // one added last (the order of the store).
    auto better = [&](Uses::iterator candidate) {
        const Entry& entry = candidate->second;
        // A use whose licence starts after the end time can never belong to that end.
        if (entry.start > endTime) return false;
        // Only a strictly smaller tuple loses; ties cannot happen because arrival numbers are
        // unique.
        if (best != uses_.end() &&
            std::tie(entry.start, candidate->first, entry.arrival) <
                std::tie(best->second.start, best->first, best->second.arrival))
            return false;
        // belongs is called last, only for a candidate that would otherwise win.
        return belongs(entry.use);
    };
    std::string key;
    // With no key columns, or an end lacking one of them, the search falls back to every use.
    if (!keyColumns_.empty() && keyOf(end, false, key)) {
        auto [first, last] = byKey_.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (better(it->second)) best = it->second;
    } else {
        // An end without some key column agrees with uses of any value there.
        for (auto it = uses_.begin(); it != uses_.end(); ++it)
            if (better(it)) best = it;
    }
    if (best == uses_.end()) return std::nullopt;
    Record taken = std::move(best->second.use);
    // unindex must run before erase, since it reads the entry's key through the iterator.
    unindex(best);
    uses_.erase(best);
    return taken;
}

void TimedOutUses::forgetUntil(std::int64_t time) {
    // upper_bound includes the uses whose forget time equals `time`.
    auto last = uses_.upper_bound(time);
    for (auto it = uses_.begin(); it != last; ++it) unindex(it);
    uses_.erase(uses_.begin(), last);
}

void TimedOutUses::clear() {
    uses_.clear();
    byKey_.clear();
}

std::vector<Record> TimedOutUses::all() const {
    std::vector<Record> all;
    all.reserve(uses_.size());
    for (const auto& [forgetAt, entry] : uses_) all.push_back(entry.use);
    return all;
}

} // namespace Nexlor
