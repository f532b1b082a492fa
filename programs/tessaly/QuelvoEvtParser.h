// The event-log parser for the Quelvo license manager: records carry the
// source file's host as "server" and durations written as a time of day are
// converted to milliseconds.
#pragma once

#include "RawParserEvt.h"

namespace Nexlor {

class QuelvoEvtParser : public RawParserEvt {
public:
    QuelvoEvtParser(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

protected:
    void addFileColumns(Record& record) override;
    void convertValue(const std::string& name, std::string& value) override;
};

} // namespace Nexlor
