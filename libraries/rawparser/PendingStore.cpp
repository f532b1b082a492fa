#include "PendingStore.h"

namespace Nexlor {

bool PendingStore::insert(PendingRecord pending) {
    if (!RecordFields::has(pending.record, "time")) return false;
    auto time = static_cast<std::uint64_t>(RecordFields::integer(pending.record, "time"));
    entries_.emplace(time, std::move(pending));
    return true;
}

} // namespace Nexlor
