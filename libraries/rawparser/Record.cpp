#include "Record.h"

#include "StringTools.h"

namespace Nexlor {

namespace RecordFields {

std::int64_t integer(const Record& record, const std::string& name) {
    auto found = record.find(name);
    return found == record.end() ? 0 : NexlorCorelib::StringTools::toInt64(found->second);
}

const std::string& text(const Record& record, const std::string& name) {
    static const std::string empty;
    auto found = record.find(name);
    return found == record.end() ? empty : found->second;
}

} // namespace RecordFields

} // namespace Nexlor
