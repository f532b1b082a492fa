// What both Quelvo parsers do to a record: every record carries the "server"
// column, the host the source file's meta names; and a "duration" written as
// a time of day (hours, minutes, seconds) becomes milliseconds when date-time
// match objects exist.
#pragma once

#include "Logger.h"
#include "RawParserEx.h"

namespace Nexlor::QuelvoHooks {

void addServer(RawParserEx& parser, Record& record);
// A duration that is no time of day fails with the matcher's exception.
void convertDuration(const RawParserEx& parser, const std::string& name, std::string& value);

} // namespace Nexlor::QuelvoHooks
