#include "RawParserRcd.h"

#include "StringTools.h"

#include <climits>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// Columns that the logon and end pair define; an end's own value never replaces them.
bool pairDefined(const std::string& column) {
    return column == "time" || column == "license_start" || column == "duration";
}

} // namespace

RawParserRcd::RawParserRcd(const std::string& applicationName, CmdParser& cmdParser, const std::string& instance)
    : RawParserEx(applicationName, cmdParser, instance) {
    // Ends look for open logons only: the finished pieces need no index.
    pending_.indexOnly([this](const Record& record) { return mayBeTakenBack(record); });
}

void RawParserRcd::parseLines() {
    NEXLOR_LOG(rcdLogger_, LogLevel::Debug, "RawParserRcd::parse: Start parsing.");
    std::string line;
    while (readLine(line)) {
        const std::vector<MatchResult>& results = matchLine(line);
        if (results.empty()) NEXLOR_LOG(rcdLogger_, LogLevel::Debug, "RawParserRcd::parse: No match for \"%\"", line);
        for (const auto& result : results) {
            NEXLOR_LOG(rcdLogger_, LogLevel::Debug, "RawParserRcd::parse: Using match% to parse \"%\"",
                       static_cast<std::int64_t>(result.id), line);
            // The words are tested after post-processing, so that an
            // expression may map a word of the log onto one of the event words.
            std::uint64_t timeBefore = lastTime_;
            if (!parseData(result)) {
                clearCurrent();
                continue;
            }
            postProcess();
            recordHook();
            std::string type = StringTools::trim(RecordFields::text(current_, eventTypeColumn_));
            if (logonWords_.count(type)) {
                noteEvent("logon");
                handleLogon();
                flushPending();
            } else if (endWords_.count(type) || matchDelimiter(line)) {
                noteEvent("end");
                if (handleEnd()) flushPending();
            } else {
                // A line passed over does not move the parser's clock.
                lastTime_ = timeBefore;
                clearCurrent();
                noteEvent("passed over: neither a logon nor an end");
                NEXLOR_LOG(rcdLogger_, LogLevel::Warning,
                           "@rawparserrcd.parse.neither{Line % of \"%\" matched match% but is neither a logon nor an "
                           "end (its \"%\" is \"%\", and no delimiter object matches it); it is passed over};",
                           lineNumber(), currentSource(), static_cast<std::int64_t>(result.id), eventTypeColumn_, type);
                countDropped();
            }
            timedOut_.forgetUntil(static_cast<std::int64_t>(lastTime_));
        }
    }
}

std::set<std::string, std::less<>> RawParserRcd::wordsOf(const std::string& list) {
    std::set<std::string, std::less<>> words;
    std::size_t from = 0;
    for (std::size_t bar = 0; bar != std::string::npos; from = bar + 1) {
        bar = list.find('|', from);
        std::string word = StringTools::trim(list.substr(from, bar == std::string::npos ? bar : bar - from));
        if (!word.empty()) words.insert(word);
    }
    return words;
}

void RawParserRcd::loadParserSettings() {
    timedOut_.setKeyColumns({matchingColumns_.begin(), matchingColumns_.end()});
    logonWords_ = {logonValue_};
    endWords_.clear();
    for (const auto& [node, words] : {std::pair{"logon", &logonWords_}, std::pair{"end", &endWords_}}) {
        std::string text;
        try {
            text = confAgent_.getString(std::string("%matchobjects%.event-words.") + node);
        } catch (const ConfAgent::Query_NotFound&) {
            continue;
        }
        std::set<std::string, std::less<>> listed = wordsOf(text);
        if (listed.empty())
            NEXLOR_THROW(Initialize_BadMatchObjects,
                         "@rawparserrcd.initialize.no-words{\"matchobjects.event-words.%\" of \"%\" lists no word};",
                         node, matchObjectsFile());
        *words = std::move(listed);
    }
    for (const auto& word : endWords_)
        if (logonWords_.count(word))
            NEXLOR_THROW(Initialize_BadMatchObjects,
                         "@rawparserrcd.initialize.word-twice{The word \"%\" both opens and ends a use in \"%\"};", word,
                         matchObjectsFile());
}

void RawParserRcd::handleLogon() {
    // A copy: adding a column moves the record's values.
    std::string start = RecordFields::text(current_, "time");
    current_["license_start"] = std::move(start);
    lastTime_ = static_cast<std::uint64_t>(RecordFields::integer(current_, "time"));
    pending_.insert({std::move(current_), currentSource(), lineNumber()});
    clearCurrent();
}

bool RawParserRcd::handleEnd() {
    Record end = std::move(current_);
    current_.clear();
    std::int64_t endTime = RecordFields::integer(end, "time");
    Record output;
    Record logon = popMatchingRecord(end);
    std::optional<Record> timedOut;
    if (logon.empty()) timedOut = takeTimedOut(end);
    if (!logon.empty()) {
        output = std::move(logon);
        for (auto& [column, value] : end)
            if (!pairDefined(column)) output[column] = std::move(value);
        output["duration"] = std::to_string(endTime - RecordFields::integer(output, "time"));
    } else if (timedOut) {
        // The timeout wrote the use up to where it closed it: the end adds the rest.
        std::int64_t closedAt = RecordFields::integer(*timedOut, "closed_at");
        if (endTime <= closedAt) {
            NEXLOR_LOG(rcdLogger_, LogLevel::Debug,
                       "RawParserRcd::handleEnd: The end on line % of \"%\" lies within the span the timeout wrote",
                       lineNumber(), currentSource());
            clearCurrent();
            return true;
        }
        output = std::move(end);
        output["time"] = std::to_string(closedAt);
        output["license_start"] = RecordFields::text(*timedOut, "license_start");
        output["duration"] = std::to_string(endTime - closedAt);
    } else if (RecordFields::has(end, "duration")) {
        std::string start = std::to_string(endTime - RecordFields::integer(end, "duration"));
        output = std::move(end);
        output["time"] = start;
        output["license_start"] = start;
    } else if (RecordFields::has(end, "start")) {
        std::int64_t start = RecordFields::integer(end, "start");
        output = std::move(end);
        output["time"] = std::to_string(start);
        output["license_start"] = std::to_string(start);
        output["duration"] = std::to_string(endTime - start);
    } else {
        NEXLOR_LOG(rcdLogger_, LogLevel::Debug,
                   "RawParserRcd::handleEnd: No open logon for the end on line % of \"%\"; nothing written",
                   lineNumber(), currentSource());
        clearCurrent();
        return true;
    }
    lastTime_ = static_cast<std::uint64_t>(endTime);
    storeRecord(std::move(output));
    clearCurrent();
    return true;
}

// The start an end record states itself: its time less its duration, else its "start".
std::optional<std::int64_t> RawParserRcd::ownStart(const Record& end) {
    if (RecordFields::has(end, "duration"))
        return RecordFields::integer(end, "time") - RecordFields::integer(end, "duration");
    if (RecordFields::has(end, "start")) return RecordFields::integer(end, "start");
    return std::nullopt;
}

std::optional<Record> RawParserRcd::takeTimedOut(const Record& end) {
    if (timedOut_.empty()) return std::nullopt;
    std::optional<std::int64_t> start = ownStart(end);
    std::int64_t endTime = RecordFields::integer(end, "time");
    return timedOut_.take(endTime, end, [&](const Record& use) {
        // An end that states its start is matched for as long as a use may
        // last: whenever it comes, it tells that the use went on after the
        // closing. A plain end is matched only until a line's time reaches
        // the closing plus the timeout again, also for the end that comes at
        // that time: later it could as well end a use whose logon is missing.
        // An end that states a start after the closing is a use of its own.
        std::int64_t closedAt = RecordFields::integer(use, "closed_at");
        std::int64_t timeout = closedAt - RecordFields::integer(use, "license_start");
        if (!start && (closedAt > INT64_MAX - timeout || closedAt + timeout <= endTime)) return false;
        if (start && *start > closedAt) return false;
        for (const auto& column : matchingColumns_) {
            auto wanted = end.find(column);
            if (wanted != end.end() && RecordFields::text(use, column) != wanted->second) return false;
        }
        return samePairing(use, end);
    });
}

void RawParserRcd::useTimedOut(const Record& record, std::int64_t closedAt, std::int64_t timeout) {
    if (!mayBeTakenBack(record)) return;
    Record use;
    for (const auto* columns : {&matchingColumns_, &pairingColumns_})
        for (const auto& column : *columns) {
            auto found = record.find(column);
            if (found != record.end()) use.insert(*found);
        }
    use["license_start"] = RecordFields::text(record, "license_start");
    use["closed_at"] = std::to_string(closedAt);
    // Remembered for as long as a use may last (an end that states its start
    // may come until then), and at least for as long again as the timeout.
    std::int64_t start = RecordFields::integer(record, "license_start");
    std::int64_t keep = std::max(longestUseMs(), timeout > INT64_MAX / 2 ? INT64_MAX : 2 * timeout);
    use["forget_at"] = std::to_string(start > INT64_MAX - keep ? INT64_MAX : start + keep);
    timedOut_.add(std::move(use));
}

void RawParserRcd::fillState(ParserState& state) {
    RawParserEx::fillState(state);
    state.timedOut = timedOut_.all();
}

void RawParserRcd::takeState(ParserState& state) {
    RawParserEx::takeState(state);
    timedOut_.clear();
    for (auto& use : state.timedOut) timedOut_.add(std::move(use));
}

bool RawParserRcd::samePairing(const Record& logon, const Record& end) const {
    for (const auto& column : pairingColumns_) {
        auto ours = logon.find(column);
        auto theirs = end.find(column);
        if (ours != logon.end() && theirs != end.end() && ours->second != theirs->second) return false;
    }
    return true;
}

bool RawParserRcd::isLogon(const Record& record) const {
    // Values are stored trimmed.
    return logonWords_.count(RecordFields::text(record, eventTypeColumn_)) > 0;
}

bool RawParserRcd::mayBeTakenBack(const Record& record) const {
    return !RecordFields::has(record, "duration") && isLogon(record);
}

Record RawParserRcd::popMatchingRecord(const Record& end) {
    if (matchingColumns_.empty())
        NEXLOR_THROW(Uninitialized_Required_Columns,
                     "@rawparser-record.pop-matching-record.empty-required-columns{Required columns uninitialized.}");
    auto endTime = static_cast<std::uint64_t>(RecordFields::integer(end, "time"));
    // Finished pieces (with a duration) waiting to be written are no open logons.
    auto openLogon = [&](const PendingStore::Entries::value_type& entry) {
        return entry.first <= endTime && !RecordFields::has(entry.second.record, "duration") &&
               isLogon(entry.second.record) &&
               samePairing(entry.second.record, end);
    };
    auto take = [&](PendingStore::iterator position) {
        Record taken = std::move(position->second.record);
        pending_.erase(position);
        return taken;
    };
    // An end that has every matching column is looked up in the index of the
    // store by those columns: the most recent open logon with the same values.
    pending_.indexBy(matchingColumns_);
    std::vector<const std::string*> values;
    for (const auto& column : matchingColumns_) {
        auto found = end.find(column);
        if (found == end.end()) break;
        values.push_back(&found->second);
    }
    if (values.size() == matchingColumns_.size()) {
        auto found = pending_.latest(values, openLogon);
        return found == pending_.end() ? Record{} : take(found);
    }
    // An end without some of them matches on those it has: the store is walked
    // from the latest record back.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (!openLogon(*it)) continue;
        const Record& candidate = it->second.record;
        bool matches = true;
        for (const auto& column : matchingColumns_) {
            auto wanted = end.find(column);
            if (wanted == end.end()) continue;
            auto found = candidate.find(column);
            if (found == candidate.end() || found->second != wanted->second) {
                matches = false;
                break;
            }
        }
        if (matches) return take(std::next(it).base());
    }
    return {};
}

} // namespace Nexlor
