// The pending store: finished records wait here, ordered by time, until a
// flush writes those that are complete and closes open uses whose age
// reached the timeout (uses that never end).
#include "JsonLine.h"
#include "RawParserEx.h"

#include <algorithm>
#include <climits>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// A use that started and has not ended yet: an end or the timeout completes it.
bool isOpenUse(const Record& record) {
    return RecordFields::has(record, "license_start") && !RecordFields::has(record, "duration");
}

} // namespace

void RawParserEx::fillState(ParserState& state) {
    state.pending = pending_;
    state.current = current_;
    state.lastTime = lastTime_;
    state.commit = commitNumber_;
    // Only uses an older version kept here, until they are saved.
    state.unsavedStatus = unsavedStatus_;
}

void RawParserEx::takeState(ParserState& state) {
    pending_ = std::move(state.pending);
    // Records set aside since the state was saved belong to what is taken back.
    spill_.clear();
    incomplete_.clear();
    current_ = std::move(state.current);
    variables_.clear();
    for (const auto& [name, value] : current_) variables_[name] = {value, variableTypeOf(name)};
    lastTime_ = state.lastTime;
    commitNumber_ = state.commit;
    unsavedStatus_ = std::move(state.unsavedStatus);
    // The uses of a source that is not committed do not count.
    statusLogger_.dropPending();
}

std::string RawParserEx::statusJournalPath() const { return targetDir() + ".tessaly-" + nameLead() + ".status-journal"; }

void RawParserEx::recovered() {
    if (!statusLogging_) return;
    // Uses of commits that an interrupted run could not save into the usage:
    // those an older version kept in the parser state, and the journal's.
    std::uint64_t applied = statusLogger_.appliedCommit(nameLead());
    for (const auto& [number, record] : unsavedStatus_)
        if (number > applied) statusLogger_.addUsage(record);
    statusLogger_.replayJournal(statusJournalPath(), nameLead(), commitNumber_);
}

void RawParserEx::recordsWritten(const std::vector<Record>& records) {
    if (!statusLogging_) return;
    for (const auto& record : records) statusLogger_.addPending(record);
}

void RawParserEx::beforeCommit() {
    commitNumber_ = std::max(commitNumber_, statusLogger_.appliedCommit(nameLead())) + 1;
    // The uses of the source go to the journal before the commit: a run that
    // ends after it finds them there.
    if (statusLogging_ && statusLogger_.pendingCount() > 0)
        statusLogger_.journalPending(statusJournalPath(), commitNumber_);
}

void RawParserEx::afterCommit() {
    runLines_.read += sourceLines_.read;
    runLines_.matched += sourceLines_.matched;
    sourceLines_ = {};
    statusLogger_.commitPending();
}

// The required fields the record lacks, as a list; empty when it has them all.
std::string RawParserEx::missingFields(const Record& record) const {
    std::string missing;
    for (const auto& field : requiredFields_)
        if (!RecordFields::has(record, field)) missing += (missing.empty() ? "" : ", ") + field;
    return missing;
}

void RawParserEx::dropIncomplete() {
    auto warn = [&](const PendingRecord& pending, const std::string& missing) {
        NEXLOR_LOG(exLogger_, LogLevel::Warning,
                   "@rawparserex.record.incomplete{The record of line % of \"%\" lacks % and can never be written};",
                   pending.line, pending.source, missing);
        countDropped();
        // A dry run shows what a run would drop.
        if (testOutput_) {
            *testOutput_ << JsonLine().record("dropped", pending.record).text("lacks", missing).raw("times", timesOf(pending.record)).str()
                         << '\n';
            ++testCounts_.dropped;
        }
    };
    // The records of the store and those set aside as incomplete, in the store's order.
    if (!incomplete_.empty()) incomplete_.start();
    auto it = pending_.begin();
    std::string missing;
    for (;;) {
        for (; it != pending_.end(); ++it) {
            const Record& record = it->second.record;
            missing = isOpenUse(record) ? std::string() : missingFields(record);
            if (!missing.empty()) break;
        }
        const PendingRecord* aside = incomplete_.head();
        bool fromStore = it != pending_.end();
        if (fromStore && aside)
            fromStore = it->first != incomplete_.headTime() ? it->first < incomplete_.headTime()
                                                            : it->second.arrival < aside->arrival;
        if (fromStore) {
            warn(it->second, missing);
            it = pending_.erase(it);
        } else if (aside) {
            PendingRecord pending = incomplete_.pop();
            warn(pending, missingFields(pending.record));
        } else {
            break;
        }
    }
}

void RawParserEx::storeRecord(Record record) {
    if (!RecordFields::has(record, "time")) {
        NEXLOR_LOG(exLogger_, LogLevel::Warning,
                   "@rawparserex.record.no-time{The record of line % of \"%\" has no time and is dropped};", lineNumber_,
                   currentSource());
        countDropped();
        return;
    }
    std::vector<Record> pieces;
    try {
        pieces = splitRecord(std::move(record));
    } catch (const Exception& e) {
        // A record that cannot be split is left whole (see splitRecord).
        logDropped({std::move(record), currentSource(), lineNumber_}, e);
        return;
    }
    // Once records are being set aside (many wait for the next flush), those
    // that only wait for it go to the spills at once, not through the store.
    bool settingAside = !spill_.empty() || !incomplete_.empty();
    // A dry run keeps everything in memory: it writes no work file.
    bool dryRun = testInput_ != nullptr;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        PendingRecord pending{std::move(pieces[i]), currentSource(), lineNumber_, i > 0};
        if (!settingAside || !setAside(pending)) pending_.insert(std::move(pending));
    }
    if (!dryRun && pending_.freshCount() >= kSetAsideBatch) setAsideFresh();
}

// Where a record that only waits for the next flush is set aside: complete
// ones with those to be written (the flush writes every complete record, with
// or without a duration), incomplete ones that are no open use, nor one a
// later line may take back, with those to be dropped at the end of the source
// file. Null for the others (open uses and records a later line may take
// back), which stay in the store.
RecordSpill* RawParserEx::asideFor(const Record& record) {
    if (hasRequiredFields(record)) return &spill_;
    if (!isOpenUse(record) && !mayBeTakenBack(record)) return &incomplete_;
    return nullptr;
}

bool RawParserEx::setAside(PendingRecord& pending) {
    RecordSpill* spill = asideFor(pending.record);
    if (!spill) return false;
    // As the store would: a record without a time is not kept.
    if (!RecordFields::has(pending.record, "time")) return true;
    auto time = static_cast<std::uint64_t>(RecordFields::integer(pending.record, "time"));
    pending.arrival = pending_.nextArrival();
    spill->add(time, pending);
    return true;
}

// The records stored since the last flush that only wait for it are set
// aside. They keep their arrival numbers, and so their places in the store's
// order. What stays is no longer fresh: the flush does not write it.
void RawParserEx::setAsideFresh() {
    for (auto it : pending_.takeFresh()) {
        RecordSpill* spill = asideFor(it->second.record);
        if (!spill) continue;
        spill->add(it->first, it->second);
        pending_.erase(it);
    }
}

bool RawParserEx::hasRequiredFields(const Record& record) const {
    for (const auto& field : requiredFields_)
        if (!RecordFields::has(record, field)) return false;
    return true;
}

// When the timeout closes an open use: license_start + its timeout; none
// for other records, without a timeout, or past the end of time.
std::optional<std::int64_t> RawParserEx::closingTime(const Record& record) const {
    std::int64_t timeout = recordTimeout(record);
    if (!isOpenUse(record) || timeout <= 0) return std::nullopt;
    std::int64_t licenseStart = RecordFields::integer(record, "license_start");
    if (licenseStart > INT64_MAX - timeout) return std::nullopt;
    return licenseStart + timeout;
}

// The record's own "timeout" column, else the configured timeout.
std::int64_t RawParserEx::recordTimeout(const Record& record) const {
    return RecordFields::has(record, "timeout") ? RecordFields::integer(record, "timeout") : timeoutMs_;
}

void RawParserEx::flushPending() {
    std::vector<Record> written;
    std::vector<PendingRecord> timedOut = writeComplete(written, true);
    // The pieces of uses closed by the timeout are complete now: written at once.
    for (auto& pending : timedOut) {
        try {
            std::vector<Record> pieces = splitRecord(std::move(pending.record));
            for (std::size_t i = 0; i < pieces.size(); ++i)
                pending_.insert({std::move(pieces[i]), pending.source, pending.line, pending.continuation || i > 0});
        } catch (const Exception& e) {
            logDropped(pending, e);
        }
    }
    if (!timedOut.empty()) writeComplete(written, false);
    if (!written.empty()) recordsWritten(written);
}

// A long flush hands its written records over in parts, so that they are
// not all held at once.
void RawParserEx::handOver(std::vector<Record>& written) {
    if (written.size() < kWrittenPart) return;
    recordsWritten(written);
    written.clear();
}

std::vector<PendingRecord> RawParserEx::writeComplete(std::vector<Record>& written, bool closeTimedOut) {
    std::vector<PendingRecord> timedOut;
    // A record an earlier pass found incomplete stays so (stored records are
    // not changed), so only the records stored since then can be written now.
    std::vector<PendingStore::iterator> complete;
    for (auto it : pending_.takeFresh())
        if (hasRequiredFields(it->second.record)) complete.push_back(it);
    // The complete records of the store and of the spill, written in the store's order.
    if (!spill_.empty()) spill_.start();
    try {
        std::size_t next = 0;
        for (;;) {
            const PendingRecord* spilled = spill_.head();
            bool fromStore = next < complete.size();
            if (fromStore && spilled) {
                auto it = complete[next];
                fromStore = it->first != spill_.headTime() ? it->first < spill_.headTime()
                                                           : it->second.arrival < spilled->arrival;
            }
            if (fromStore) {
                auto it = complete[next++];
                // Taken out before it is erased (the store allows it), not copied.
                if (writeRecord(it->second) && !it->second.continuation)
                    written.push_back(std::move(it->second.record));
                pending_.erase(it);
                handOver(written);
            } else if (spilled) {
                PendingRecord pending = spill_.pop();
                if (writeRecord(pending) && !pending.continuation) written.push_back(std::move(pending.record));
                handOver(written);
            } else {
                break;
            }
        }
    } catch (...) {
        spill_.clear();
        throw;
    }
    if (!closeTimedOut) return timedOut;
    // An open use (no duration yet) whose age reached the timeout is closed at
    // license_start + timeout; the store files open uses by that time.
    for (auto it : pending_.dueUntil(static_cast<std::int64_t>(lastTime_))) {
        Record& record = it->second.record;
        std::int64_t due = *closingTime(record);
        std::int64_t duration = due - RecordFields::integer(record, "time");
        useTimedOut(record, due, recordTimeout(record));
        record["duration"] = std::to_string(duration);
        if (duration > 0) timedOut.push_back(std::move(it->second));
        pending_.erase(it);
    }
    return timedOut;
}

// The timeout closes only uses that never end: a use closed by its end, or
// one that carries its own length, is written whole, whatever its age.
bool RawParserEx::writeRecord(const PendingRecord& pending) {
    const Record& record = pending.record;
    if (testInput_) {
        testRecords_.push_back(record);
        return true;
    }
    try {
        outputRecord(record);
        return true;
    } catch (const Output_FailedToAddField& e) {
        logDropped(pending, e);
    } catch (const Output_FailedToWrite& e) {
        // A record without a time is dropped; a file that cannot be written stops the run.
        if (!e.innerExceptions().empty()) throw;
        logDropped(pending, e);
    }
    return false;
}

void RawParserEx::logDropped(const PendingRecord& pending, const Exception& cause) {
    exLogger_.error(cause);
    NEXLOR_LOG(exLogger_, LogLevel::Error,
               "@rawparserex.record.dropped{The record of line % of \"%\" was not written};", pending.line,
               pending.source);
    countDropped();
}

} // namespace Nexlor
