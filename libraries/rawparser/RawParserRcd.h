// The parser of record logs: every line is one event. A logon line opens a
// license use (its record waits in the pending store); an end line (a line a
// delimiter object matches) closes the most recent open logon with the same
// matching columns, or, without one, stands for a use of its own when it
// carries a "duration" or a "start". The pending store is flushed after every
// logon and every end.
//
// Decisions on open points: open logons are closed only by an end line or by
// the timeout (no other sweep); a second logon with the same usage key is a
// second open use (ends close the most recent first); when a logon and its end
// both carry a column, the end's value wins except for "time",
// "license_start" and "duration", which the pair defines.
#pragma once

#include "RawParserEx.h"

namespace Nexlor {

class RawParserRcd : public RawParserEx {
public:
    RawParserRcd(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

    // Takes the most recent open logon that matches the end record out of the
    // pending store; an empty record when none does.
    Record popMatchingRecord(const Record& end);

protected:
    void parseLines() override;
    virtual void handleLogon(const MatchResult& result, const std::string& line);
    virtual bool handleEnd(const MatchResult& result, const std::string& line);
    // A logon without a duration: popMatchingRecord may take it.
    bool mayBeTakenBack(const Record& record) const override;

    std::string eventTypeColumn_;
    std::string logonValue_;

private:
    NexlorCorelib::Logger rcdLogger_{"RawParserRcd"};
};

} // namespace Nexlor
