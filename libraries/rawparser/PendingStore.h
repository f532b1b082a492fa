// The records that are not written yet, ordered by their "time" (records of
// the same time keep the order they came in), each with the source file and
// log line it was finished by, so that a problem with it can be traced.
//
// The store also knows which records came in since a flush last looked
// (takeFresh), so that a flush need not visit the records it already found
// incomplete, and it can keep the records indexed by the values of some
// columns (indexBy, latest), so that finding the open use an end belongs to
// need not walk the whole store; and it can keep the records that come due
// at some time (open uses, closed by their timeout) in the order of that
// time (dueBy, dueUntil), so that finding those due need not walk it either. A
// stored record is therefore never changed in place: to change one, take it
// out (erase) and insert it again.
#pragma once

#include "Record.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Nexlor {

struct PendingRecord {
    Record record;
    std::string source;
    std::uint64_t line = 0;
    // A piece after the first of a split record: the same use again.
    bool continuation = false;
    // The order in which records came to the store (set by the store): records
    // of the same time are kept in this order.
    std::uint64_t arrival = 0;
};

class PendingStore {
public:
    using Entries = std::multimap<std::uint64_t, PendingRecord>;
    using iterator = Entries::iterator;

    PendingStore() = default;
    // A copy, or a store moved in, counts as fresh as a whole.
    PendingStore(const PendingStore& other)
        : entries_(other.entries_), allFresh_(true) {
        renumber();
    }
    PendingStore(PendingStore&& other) noexcept
        : entries_(std::move(other.entries_)), allFresh_(true) {
        other.clear();
        renumber();
    }
    ~PendingStore() = default;
    PendingStore& operator=(const PendingStore& other);
    PendingStore& operator=(PendingStore&& other) noexcept;

    // Stores the record under its "time"; false (nothing stored) without one.
    bool insert(PendingRecord pending);

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    Entries::reverse_iterator rbegin() { return entries_.rbegin(); }
    Entries::reverse_iterator rend() { return entries_.rend(); }
    iterator erase(iterator position);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    const Entries& entries() const { return entries_; }

    // The records stored since the last call, in store order; from then on
    // none counts as fresh.
    std::vector<iterator> takeFresh();
    std::size_t freshCount() const { return allFresh_ ? entries_.size() : fresh_.size(); }
    // An arrival number for a record kept elsewhere until it is written (see
    // RecordSpill), so that it keeps its place among the stored ones.
    std::uint64_t nextArrival() { return arrivals_++; }
    // Indexes the records that have all of these columns by their values
    // (none: no index); a change of columns rebuilds the index. Only the
    // records `which` takes are indexed (all when it is empty): those that
    // are ever looked for.
    void indexOnly(std::function<bool(const Record&)> which) {
        indexed_ = std::move(which);
        refile(true, false);
    }
    void indexBy(const std::vector<std::string>& columns) { indexBy<std::vector<std::string>>(columns); }
    template <typename Columns>
    void indexBy(const Columns& columns) {
        if (std::equal(columns.begin(), columns.end(), indexColumns_.begin(), indexColumns_.end())) return;
        indexColumns_.assign(columns.begin(), columns.end());
        refile(true, false);
    }
    const std::vector<std::string>& indexColumns() const { return indexColumns_; }
    // The latest record (by time, then arrival) whose index columns hold
    // `values` (in the order of the index columns) and that `accept` takes;
    // end() when none does.
    template <typename Accept>
    iterator latest(const std::vector<const std::string*>& values, Accept accept);

    // Files the records `due` gives a time for by that time (records it
    // gives none, or none at all when it is empty, are not filed); the
    // records stored are filed again.
    using DueTime = std::function<std::optional<std::int64_t>(const Record&)>;
    void dueBy(DueTime due);
    // The filed records whose time is `until` or earlier, in store order.
    std::vector<iterator> dueUntil(std::int64_t until);

private:
    // What a record is filed under in the index and the due order.
    struct Filing {
        std::string key;
        bool keyed = false;
        std::multimap<std::int64_t, iterator>::iterator due;
        bool hasDue = false;
    };
    // The index key of a record; false when it lacks an index column.
    bool keyOf(const Record& record, std::string& key) const;
    // Files a stored record in the index and the due order, as they ask.
    void file(iterator stored, bool index, bool due);
    void unfile(iterator position);
    static void appendKey(std::string& key, const std::string& value);
    // Files the stored records again in the index, the due order or both.
    void refile(bool index, bool due);
    // The store's order: by time, and among equal times by arrival.
    static bool storeOrder(iterator a, iterator b);
    // Arrival numbers in store order for records taken over from another store.
    void renumber();

    Entries entries_;
    std::vector<std::string> indexColumns_;
    std::function<bool(const Record&)> indexed_;
    std::unordered_map<std::string, std::vector<iterator>> index_;
    DueTime dueTime_;
    std::multimap<std::int64_t, iterator> due_;
    // How each filed record was filed, by record: found again at erase even
    // when the record was taken out (moved from) before.
    std::unordered_map<const void*, Filing> filed_;
    // The records inserted since the last takeFresh; or all of them.
    std::vector<iterator> fresh_;
    std::uint64_t arrivals_ = 0;
    bool allFresh_ = false;
};

template <typename Accept>
PendingStore::iterator PendingStore::latest(const std::vector<const std::string*>& values, Accept accept) {
    std::string key;
    for (const std::string* value : values) appendKey(key, *value);
    auto bucket = index_.find(key);
    if (bucket == index_.end()) return entries_.end();
    iterator best = entries_.end();
    for (iterator entry : bucket->second) {
        if (best != entries_.end() &&
            (entry->first < best->first || (entry->first == best->first && entry->second.arrival < best->second.arrival)))
            continue;
        if (accept(*entry)) best = entry;
    }
    return best;
}

} // namespace Nexlor
