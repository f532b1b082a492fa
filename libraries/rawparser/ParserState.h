// What a parser keeps between runs in a hidden file of its target directory:
// the pending store (open uses, unfinished records), the time of the last
// record handled, the record in progress, and the journal of the last source file committed: the
// working files still to finalise and the source files still to delete or
// rename. The file is replaced through a temporary file, a flush to disk and a
// rename, so a crash leaves either the old or the new state, never half.
#pragma once

#include "Exception.h"
#include "PendingStore.h"
#include "SourceIdentity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nexlor {

// A working file of a committed source, with the source it was written for.
struct CommittedOutput {
    std::string working;
    std::string source;
    bool operator==(const CommittedOutput&) const = default;
};

struct ParserState {
    NEXLOR_EXCEPTION(State_Unreadable);
    NEXLOR_EXCEPTION(State_WriteError);
    // The file is there but may have been written by someone else.
    NEXLOR_EXCEPTION(State_Untrusted);

    PendingStore pending;
    // The record an event log's last lines began and its next file goes on with.
    Record current;
    std::uint64_t lastTime = 0;
    // Names of files as the state file holds them: a bare name in the target
    // (working files) or source folder (sources), or as older versions wrote
    // them, a whole path (see RawParser::journalPath).
    std::vector<CommittedOutput> toFinalise;
    std::vector<std::string> toHandle;
    // The number of the last commit, and the uses of the commits whose usage
    // the license-status logger has not saved yet, with their commit numbers.
    std::uint64_t commit = 0;
    std::vector<std::pair<std::uint64_t, Record>> unsavedStatus;
    // The uses the timeout closed that a later end may still belong to.
    std::vector<Record> timedOut;
    // The source files parsed and left in place (handling "leave").
    std::vector<SourceIdentity> leftSources;

    // False when there is no state file; a file that is there but cannot be
    // read or is damaged fails with State_Unreadable naming it, one that is a
    // link, belongs to another account or that others may write fails with
    // State_Untrusted naming it.
    bool load(const std::string& path);
    void save(const std::string& path) const;
};

} // namespace Nexlor
