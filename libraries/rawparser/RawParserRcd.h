// The parser of record logs: every line is one event. A logon line opens a
// license use (its record waits in the pending store); an end line (a line a
// delimiter object matches) closes the most recent open logon with the same
// matching columns (and the same pairing columns, where both carry them: the
// product, feature and version of the use). Without one, an end that belongs
// to a use the timeout closed adds the part after the closing; otherwise it
// stands for a use of its own when it carries a "duration" or a "start". The
// pending store is flushed after every logon and every end.
//
// Decisions on open points: open logons are closed only by an end line or by
// the timeout (no other sweep); a second logon with the same usage key is a
// second open use (ends close the most recent first); when a logon and its end
// both carry a column, the end's value wins except for "time",
// "license_start" and "duration", which the pair defines.
#pragma once

#include "RawParserEx.h"
#include "TimedOutUses.h"

#include <optional>
#include <set>

namespace Nexlor {

class RawParserRcd : public RawParserEx {
public:
    RawParserRcd(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

    // The words of an "event-words" entry: split at "|", trimmed, empty ones left out.
    static std::set<std::string, std::less<>> wordsOf(const std::string& list);

    // Takes the most recent open logon that matches the end record out of the
    // pending store; an empty record when none does.
    Record popMatchingRecord(const Record& end);

protected:
    void parseLines() override;
    // The current record (post-processed) opens a use, or ends one; false
    // when the end could not be handled.
    virtual void handleLogon();
    virtual bool handleEnd();
    // The words of the event-type column that open a use (default: the
    // logon value) and those that end one (default: none, the delimiters
    // decide), from "event-words" of the match-objects file.
    void loadParserSettings() override;
    bool isLogon(const Record& record) const;
    // A logon without a duration: popMatchingRecord may take it.
    bool mayBeTakenBack(const Record& record) const override;
    // True when the logon and the end agree on every pairing column both carry.
    bool samePairing(const Record& logon, const Record& end) const;
    // Without end words, only a delimiter object can recognise an end.
    bool needsDelimiters() const override { return endWords_.empty(); }
    // A use is complete only with its start and its length.
    std::vector<std::string> impliedRequiredFields() const override { return {"time", "duration"}; }
    // Remembers a use the timeout closed, for an end that may come later.
    void useTimedOut(const Record& record, std::int64_t closedAt, std::int64_t timeout) override;
    void fillState(ParserState& state) override;
    void takeState(ParserState& state) override;
    // For the end record that closes no open logon: the latest remembered use
    // the timeout closed that it belongs to, taken out.
    std::optional<Record> takeTimedOut(const Record& end);
    static std::optional<std::int64_t> ownStart(const Record& end);

    std::string eventTypeColumn_;
    std::string logonValue_;
    std::set<std::string, std::less<>> logonWords_;
    std::set<std::string, std::less<>> endWords_;
    // Columns that a logon and its end must agree on when both carry them
    // (what was used): an end never closes the use of another feature.
    std::set<std::string> pairingColumns_;

private:
    NexlorCorelib::Logger rcdLogger_{"RawParserRcd"};
    TimedOutUses timedOut_;
};

} // namespace Nexlor
