#include "QuelvoHooks.h"

namespace Nexlor::QuelvoHooks {

using namespace NexlorCorelib;

void addServer(RawParserEx& parser, Record& record) { record.insert_or_assign("server", parser.getRawDataMetaHost()); }

void convertDuration(const RawParserEx& parser, const std::string& name, std::string& value) {
    if (name != "duration" || !parser.dateTimeMatcher().enabled()) return;
    // A time of day that is none ("01:60:00") fails the line: its record is
    // dropped and counted, not written as a use of no length.
    std::int64_t milliseconds = 0;
    if (parser.dateTimeMatcher().timeOfDay(value, milliseconds)) value = std::to_string(milliseconds);
}

} // namespace Nexlor::QuelvoHooks
