// The record-log parser for the Quelvo license manager: "event_type" "logon"
// opens a use; ends pair with logons on host, user and authorization; records
// carry the source file's host as "server" and durations written as a time of
// day are converted to milliseconds.
#pragma once

#include "RawParserRcd.h"

namespace Nexlor {

class QuelvoRcdParser : public RawParserRcd {
public:
    QuelvoRcdParser(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

protected:
    void addFileColumns(Record& record) override;
    void convertValue(const std::string& name, std::string& value) override;
};

} // namespace Nexlor
