#include "QuelvoHooks.h"

namespace Nexlor::QuelvoHooks {

using namespace NexlorCorelib;

void addServer(RawParserEx& parser, Record& record) { record.insert_or_assign("server", parser.getRawDataMetaHost()); }

void convertDuration(const RawParserEx& parser, Logger& logger, const std::string& name, std::string& value) {
    if (name != "duration" || !parser.dateTimeMatcher().enabled()) return;
    try {
        std::int64_t milliseconds = 0;
        if (parser.dateTimeMatcher().timeOfDay(value, milliseconds)) value = std::to_string(milliseconds);
    } catch (const Exception& e) {
        logger.warning(e);
        value.assign(1, '0');
    }
}

} // namespace Nexlor::QuelvoHooks
