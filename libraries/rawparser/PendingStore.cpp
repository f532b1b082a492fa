#include "PendingStore.h"

#include <algorithm>

namespace Nexlor {

PendingStore& PendingStore::operator=(const PendingStore& other) {
    if (this != &other) {
        entries_ = other.entries_;
        fresh_.clear();
        allFresh_ = true;
        timeoutSeen_ = other.timeoutSeen_;
        renumber();
        rebuildIndex();
    }
    return *this;
}

PendingStore& PendingStore::operator=(PendingStore&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        fresh_.clear();
        allFresh_ = true;
        timeoutSeen_ = other.timeoutSeen_;
        other.clear();
        renumber();
        rebuildIndex();
    }
    return *this;
}

bool PendingStore::insert(PendingRecord pending) {
    if (!RecordFields::has(pending.record, "time")) return false;
    auto time = static_cast<std::uint64_t>(RecordFields::integer(pending.record, "time"));
    if (RecordFields::has(pending.record, "timeout")) timeoutSeen_ = true;
    pending.arrival = arrivals_++;
    iterator stored = entries_.emplace(time, std::move(pending));
    if (!allFresh_) fresh_.push_back(stored);
    std::string key;
    if (!indexColumns_.empty() && (!indexed_ || indexed_(stored->second.record)) && keyOf(stored->second.record, key)) {
        index_[key].push_back(stored);
        indexedKeys_.emplace(&*stored, std::move(key));
    }
    return true;
}

PendingStore::iterator PendingStore::erase(iterator position) {
    if (!fresh_.empty()) {
        auto found = std::find(fresh_.begin(), fresh_.end(), position);
        if (found != fresh_.end()) fresh_.erase(found);
    }
    auto filed = indexedKeys_.find(&*position);
    if (filed != indexedKeys_.end()) {
        auto bucket = index_.find(filed->second);
        if (bucket != index_.end()) {
            auto& entries = bucket->second;
            auto found = std::find(entries.begin(), entries.end(), position);
            if (found != entries.end()) entries.erase(found);
            if (entries.empty()) index_.erase(bucket);
        }
        indexedKeys_.erase(filed);
    }
    return entries_.erase(position);
}

void PendingStore::clear() {
    entries_.clear();
    fresh_.clear();
    index_.clear();
    indexedKeys_.clear();
    allFresh_ = false;
    timeoutSeen_ = false;
}

void PendingStore::appendKey(std::string& key, const std::string& value) {
    // Each value with its length before it, so that no two lists give one key.
    key += std::to_string(value.size());
    key += ':';
    key += value;
}

bool PendingStore::keyOf(const Record& record, std::string& key) const {
    key.clear();
    for (const auto& column : indexColumns_) {
        auto found = record.find(column);
        if (found == record.end()) return false;
        appendKey(key, found->second);
    }
    return true;
}

void PendingStore::rebuildIndex() {
    index_.clear();
    indexedKeys_.clear();
    if (indexColumns_.empty()) return;
    std::string key;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((indexed_ && !indexed_(it->second.record)) || !keyOf(it->second.record, key)) continue;
        index_[key].push_back(it);
        indexedKeys_.emplace(&*it, key);
    }
}

void PendingStore::renumber() {
    for (auto& [time, pending] : entries_) pending.arrival = arrivals_++;
}

std::vector<PendingStore::iterator> PendingStore::takeFresh() {
    std::vector<iterator> taken;
    if (allFresh_) {
        taken.reserve(entries_.size());
        for (auto it = entries_.begin(); it != entries_.end(); ++it) taken.push_back(it);
    } else {
        // The store's order: by time, and among equal times by arrival (a new
        // record goes after those of its time).
        std::sort(fresh_.begin(), fresh_.end(), [](iterator a, iterator b) {
            return a->first != b->first ? a->first < b->first : a->second.arrival < b->second.arrival;
        });
        taken = std::move(fresh_);
    }
    fresh_.clear();
    allFresh_ = false;
    return taken;
}

} // namespace Nexlor
