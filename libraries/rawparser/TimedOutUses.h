// The uses the timeout closed, remembered for a while: an end that comes later
// for such a use adds only the part after the timeout, never the span the
// timeout already wrote. Each is kept as a small record of the columns an end
// is matched by, its "license_start", where the timeout closed it
// ("closed_at") and when it is forgotten ("forget_at", all milliseconds).
#pragma once

#include "Record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Nexlor {

class TimedOutUses {
public:
    // Whether a remembered use belongs to an end (the end's columns agree with it).
    using Belongs = std::function<bool(const Record& use)>;

    void add(Record use);
    // The remembered use that belongs to an end at `endTime` with the latest
    // license start not after it, taken out; none when no use belongs.
    std::optional<Record> take(std::int64_t endTime, const Belongs& belongs);
    // Forgets the uses whose time to be forgotten is `time` or earlier.
    void forgetUntil(std::int64_t time);

    bool empty() const { return uses_.empty(); }
    std::size_t size() const { return uses_.size(); }
    void clear() { uses_.clear(); }
    // In the order they are forgotten, for the state file.
    std::vector<Record> all() const;

private:
    // By the time they are forgotten.
    std::multimap<std::int64_t, Record> uses_;
};

} // namespace Nexlor
