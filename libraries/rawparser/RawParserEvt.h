// The parser of event logs: one usage record is spread over several lines and
// a delimiter line ends it. Every line is offered to the line-parse objects
// (so a delimiter line contributes its columns too); a delimiter line then
// finishes the current record: post-processing, split at resolution
// boundaries, and into the pending store. Lines after the last delimiter stay
// in the current record.
#pragma once

#include "RawParserEx.h"

namespace Nexlor {

class RawParserEvt : public RawParserEx {
public:
    RawParserEvt(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

protected:
    void parseLines() override;

private:
    NexlorCorelib::Logger evtLogger_{"RawParserEvt"};
};

} // namespace Nexlor
