// The uses the timeout closed, remembered for a while: an end that comes later
// for such a use adds only the part after the timeout, never the span the
// timeout already wrote. Each is kept as a small record of the columns an end
// is matched by, its "license_start", where the timeout closed it
// ("closed_at") and when it is forgotten ("forget_at", all milliseconds).
// They are remembered for as long as a use may last, so there may be many:
// an end that carries every key column looks only at the uses with the same
// values in them.
#pragma once

#include "Record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Nexlor {

class TimedOutUses {
public:
    // Whether a remembered use belongs to an end (the end's columns agree with it).
    using Belongs = std::function<bool(const Record& use)>;

    // The columns an end and its use must agree in whenever the end has them
    // (a column the use lacks counts as empty). Set before uses are added.
    void setKeyColumns(std::vector<std::string> columns);
    void add(Record use);
    // The remembered use that belongs to the end at `endTime` with the latest
    // license start not after it (of those with the same start, the last to be
    // forgotten), taken out; none when no use belongs.
    std::optional<Record> take(std::int64_t endTime, const Record& end, const Belongs& belongs);
    // Forgets the uses whose time to be forgotten is `time` or earlier.
    void forgetUntil(std::int64_t time);

    bool empty() const { return uses_.empty(); }
    std::size_t size() const { return uses_.size(); }
    void clear();
    // In the order they are forgotten, for the state file.
    std::vector<Record> all() const;

private:
    struct Entry {
        Record use;
        std::int64_t start;
        std::uint64_t arrival; // the order uses were added in
        std::string key;
    };
    // By the time they are forgotten; uses of the same time in the order they came.
    using Uses = std::multimap<std::int64_t, Entry>;

    // The key columns' values, each with its length; false when `record` lacks one.
    bool keyOf(const Record& record, bool lackingIsEmpty, std::string& key) const;
    void unindex(Uses::iterator position);

    std::vector<std::string> keyColumns_;
    Uses uses_;
    std::unordered_multimap<std::string, Uses::iterator> byKey_;
    std::uint64_t arrivals_ = 0;
};

} // namespace Nexlor
