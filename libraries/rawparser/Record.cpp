/*
 * The named lookups of a record: at() throws std::out_of_range on a missing column, while
 * integer() and text() fall back to 0 or an empty string.
 */
#include "Record.h"

#include "StringTools.h"

#include <stdexcept>

namespace Nexlor {

std::string& Record::at(std::string_view name) {
    auto found = find(name);
    if (found == end()) throw std::out_of_range("Record::at: no column " + std::string(name));
    return found->second;
}

namespace RecordFields {

std::int64_t integer(const Record& record, std::string_view name) {
    auto found = record.find(name);
    return found == record.end() ? 0 : NexlorCorelib::StringTools::toInt64(found->second);
}

const std::string& text(const Record& record, std::string_view name) {
    // Static, so the reference returned for an absent column outlives the call.
    static const std::string empty;
    auto found = record.find(name);
    return found == record.end() ? empty : found->second;
}

} // namespace RecordFields

} // namespace Nexlor
