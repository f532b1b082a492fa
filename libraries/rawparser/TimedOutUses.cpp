#include "TimedOutUses.h"

namespace Nexlor {

void TimedOutUses::add(Record use) {
    std::int64_t forgetAt = RecordFields::integer(use, "forget_at");
    uses_.emplace(forgetAt, std::move(use));
}

std::optional<Record> TimedOutUses::take(std::int64_t endTime, const Belongs& belongs) {
    auto best = uses_.end();
    std::int64_t bestStart = 0;
    for (auto it = uses_.begin(); it != uses_.end(); ++it) {
        std::int64_t start = RecordFields::integer(it->second, "license_start");
        if (start > endTime || (best != uses_.end() && start < bestStart) || !belongs(it->second)) continue;
        best = it;
        bestStart = start;
    }
    if (best == uses_.end()) return std::nullopt;
    Record taken = std::move(best->second);
    uses_.erase(best);
    return taken;
}

void TimedOutUses::forgetUntil(std::int64_t time) { uses_.erase(uses_.begin(), uses_.upper_bound(time)); }

std::vector<Record> TimedOutUses::all() const {
    std::vector<Record> all;
    all.reserve(uses_.size());
    for (const auto& [forgetAt, use] : uses_) all.push_back(use);
    return all;
}

} // namespace Nexlor
