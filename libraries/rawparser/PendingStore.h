// The records that are not written yet, ordered by their "time" (records of
// the same time keep the order they came in), each with the source file and
// log line it was finished by, so that a problem with it can be traced.
#pragma once

#include "Record.h"

#include <cstdint>
#include <map>
#include <string>

namespace Nexlor {

struct PendingRecord {
    Record record;
    std::string source;
    std::uint64_t line = 0;
    // A piece after the first of a split record: the same use again.
    bool continuation = false;
};

class PendingStore {
public:
    using Entries = std::multimap<std::uint64_t, PendingRecord>;
    using iterator = Entries::iterator;

    // Stores the record under its "time"; false (nothing stored) without one.
    bool insert(PendingRecord pending);

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    Entries::reverse_iterator rbegin() { return entries_.rbegin(); }
    Entries::reverse_iterator rend() { return entries_.rend(); }
    iterator erase(iterator position) { return entries_.erase(position); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};

} // namespace Nexlor
