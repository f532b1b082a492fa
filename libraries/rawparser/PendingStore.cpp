/*
 * Keeps pending records in a multimap by time, plus two optional side structures: an index from a
 * key built from the index columns to entries, and a due order from due time to entries. filed_
 * records what each entry was filed under, keyed by the entry's address, so that erase can remove
 * it from both. Insertion files through file(), erase unfiles, and any change of settings rebuilds
 * the filings with refile(). fresh_ lists insertions since the last takeFresh unless allFresh_
 * says every entry counts.
 */
#include "PendingStore.h"

#include <algorithm>

namespace Nexlor {

// Takes only the other store's entries; this store keeps its own index columns, index filter and
// due function, and files the new entries under them.
PendingStore& PendingStore::operator=(const PendingStore& other) {
    if (this != &other) {
        entries_ = other.entries_;
        fresh_.clear();
        allFresh_ = true;
        renumber();
        refile(true, true);
    }
    return *this;
}

PendingStore& PendingStore::operator=(PendingStore&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        fresh_.clear();
        allFresh_ = true;
        // The other store is emptied so that none of its side structures points into the moved
        // entries.
        other.clear();
        renumber();
        refile(true, true);
    }
    return *this;
}

bool PendingStore::insert(PendingRecord pending) {
    if (!RecordFields::has(pending.record, "time")) return false;
    auto time = static_cast<std::uint64_t>(RecordFields::integer(pending.record, "time"));
    pending.arrival = arrivals_++;
    iterator stored = entries_.emplace(time, std::move(pending));
    // While every entry counts as fresh, there is no need to list the new one.
    if (!allFresh_) fresh_.push_back(stored);
    file(stored, true, true);
    return true;
}

void PendingStore::file(iterator stored, bool index, bool due) {
    const Record& record = stored->second.record;
    std::string key;
    // Indexed only when index columns are set, the filter (if any) accepts the record, and the
    // record holds every index column.
    bool keyed = index && !indexColumns_.empty() && (!indexed_ || indexed_(record)) && keyOf(record, key);
    std::optional<std::int64_t> time = due && dueTime_ ? dueTime_(record) : std::nullopt;
    if (!keyed && !time) return;
    // A filed_ entry exists only for a record filed in at least one structure; unfile relies on
    // this when it finds none.
    Filing& filing = filed_[&*stored];
    if (keyed) {
        index_[key].push_back(stored);
        filing.key = std::move(key);
        filing.keyed = true;
    }
    if (time) {
        // The due_ position is kept so that unfile erases exactly this entry among others of the
        // same due time.
        filing.due = due_.emplace(*time, stored);
        filing.hasDue = true;
    }
}

void PendingStore::unfile(iterator position) {
    auto filed = filed_.find(&*position);
    if (filed == filed_.end()) return;
    Filing& filing = filed->second;
    if (filing.keyed) {
        auto bucket = index_.find(filing.key);
        if (bucket != index_.end()) {
            auto& entries = bucket->second;
            auto found = std::find(entries.begin(), entries.end(), position);
            if (found != entries.end()) entries.erase(found);
            // An empty bucket is dropped, so latest() finds no bucket rather than an empty one.
            if (entries.empty()) index_.erase(bucket);
        }
    }
    if (filing.hasDue) due_.erase(filing.due);
    filed_.erase(filed);
}

PendingStore::iterator PendingStore::erase(iterator position) {
    if (!fresh_.empty()) {
        auto found = std::find(fresh_.begin(), fresh_.end(), position);
        if (found != fresh_.end()) fresh_.erase(found);
    }
    unfile(position);
    // Returns the entry after the erased one, as the multimap does.
    return entries_.erase(position);
}

void PendingStore::clear() {
    entries_.clear();
    fresh_.clear();
    index_.clear();
    due_.clear();
    filed_.clear();
    // An emptied store has nothing fresh.
    allFresh_ = false;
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

void PendingStore::refile(bool index, bool due) {
    // Only the structures asked for are cleared; their flags are reset, filings left with neither
    // are dropped, and then every entry is filed again into those structures.
    if (index) index_.clear();
    if (due) due_.clear();
    for (auto filed = filed_.begin(); filed != filed_.end();) {
        if (index) filed->second.keyed = false;
        if (due) filed->second.hasDue = false;
        if (!filed->second.keyed && !filed->second.hasDue) filed = filed_.erase(filed);
        else ++filed;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) file(it, index, due);
}

void PendingStore::dueBy(DueTime due) {
    dueTime_ = std::move(due);
    refile(false, true);
}

std::vector<PendingStore::iterator> PendingStore::dueUntil(std::int64_t until) {
    std::vector<iterator> found;
    // due_ is ordered by due time, so the walk stops at the first later one; the result is then
    // put into store order.
    for (auto it = due_.begin(); it != due_.end() && it->first <= until; ++it) found.push_back(it->second);
    std::sort(found.begin(), found.end(), storeOrder);
    return found;
}

bool PendingStore::storeOrder(iterator a, iterator b) {
    return a->first != b->first ? a->first < b->first : a->second.arrival < b->second.arrival;
}

void PendingStore::renumber() {
    // Numbers continue from this store's counter in multimap order, which is store order, so they
    // stay unique and keep ties in order.
    for (auto& [time, pending] : entries_) pending.arrival = arrivals_++;
}

std::vector<PendingStore::iterator> PendingStore::takeFresh() {
    std::vector<iterator> taken;
    // Map order already is store order, so no sort is needed.
    if (allFresh_) {
        taken.reserve(entries_.size());
        for (auto it = entries_.begin(); it != entries_.end(); ++it) taken.push_back(it);
    } else {
        // The store's order: by time, and among equal times by arrival (a new
        // record goes after those of its time).
        std::sort(fresh_.begin(), fresh_.end(), storeOrder);
        taken = std::move(fresh_);
    }
    fresh_.clear();
    // From now on only later insertions count as fresh.
    allFresh_ = false;
    return taken;
}

} // namespace Nexlor
