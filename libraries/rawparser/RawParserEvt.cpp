/*
 * Reads the source line by line, feeds each line's matches into the record being built, and stores
 * that record once a delimiter line is reached and it holds something.
 */
#include "RawParserEvt.h"

namespace Nexlor {

using namespace NexlorCorelib;

RawParserEvt::RawParserEvt(const std::string& applicationName, CmdParser& cmdParser, const std::string& instance)
    : RawParserEx(applicationName, cmdParser, instance) {}

void RawParserEvt::parseLines() {
    NEXLOR_LOG(evtLogger_, LogLevel::Debug, "RawParserEvt::parse: Start parsing.");
    std::string line;
    while (readLine(line)) {
        const std::vector<MatchResult>& results = matchLine(line);
        if (results.empty()) NEXLOR_LOG(evtLogger_, LogLevel::Debug, "RawParserEvt::parse: No match for \"%\"", line);
        for (const auto& result : results) {
            NEXLOR_LOG(evtLogger_, LogLevel::Debug, "RawParserEvt::parse: Using match% to parse \"%\"",
                       static_cast<std::int64_t>(result.id), line);
            // A match that fails to parse discards the record built so far, but the line's
            // remaining matches still run.
            if (!parseData(result)) clearCurrent();
        }
        if (!matchDelimiter(line) || current_.empty()) continue;
        postProcess();
        recordHook();
        storeRecord(std::move(current_));
        // Resets the moved-from record so the next line starts a fresh one.
        clearCurrent();
    }
}

} // namespace Nexlor
