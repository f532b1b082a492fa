// Line recognition: reading the source's lines, matching them, and turning
// match results into the current record.
#include "RawParserEx.h"

#include "FileTools.h"
#include "StringTools.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <exception>

namespace Nexlor {

using namespace NexlorCorelib;

RawParserEx::RawParserEx(const std::string& applicationName, CmdParser& cmdParser, const std::string& instance)
    : RawParser(applicationName, cmdParser, instance) {
    RawParser::configure(applicationName, cmdParser);
    spill_.setWorkFile(targetDir() + ".tessaly-" + nameLead() + ".spill");
    fileOpenUses();
    incomplete_.setWorkFile(targetDir() + ".tessaly-" + nameLead() + ".incomplete.spill");
}

void RawParserEx::configure() {
    if (cmdParser_.getValue("unmatched", unmatchedPath_))
        NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::configure: Got 'unmatched' from command line: \"%\"",
                   unmatchedPath_);
    std::string timeout;
    std::optional<TimeSpan> span;
    if (cmdParser_.getValue("timeout", timeout)) {
        NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::configure: Got 'timeout' from command line: \"%\"", timeout);
        span = readSpan("timeout", timeout);
    } else {
        // The command line wins; the configuration is asked for what it lacks.
        try {
            span = confAgent_.getTimeSpan("%parser%.timeout");
        } catch (const ConfAgent::Query_NotFound&) {
        }
    }
    if (span) {
        // One in months or years (no fixed length) would silently mean no timeout at all.
        if (span->milliseconds() < 0 || span->years() != 0 || span->months() != 0)
            NEXLOR_THROW(Configure_InvalidResolution,
                         "@raw-parser.configure.invalid-timeout{Parameter \"%\" should be positive timespan in days, "
                         "hours, minutes or seconds};",
                         "timeout");
        timeoutMs_ = span->milliseconds();
        fileOpenUses();
    }
    // The status lists the uses of the timeout; without one, those of the
    // status window (one day unless configured; PT0 lists every use ever seen).
    if (timeoutMs_ > 0) {
        statusLogger_.setAgeLimit(timeoutSeconds());
        return;
    }
    try {
        TimeSpan window = confAgent_.getTimeSpan("%parser%.status-window");
        if (window.milliseconds() < 0 || window.years() != 0 || window.months() != 0)
            NEXLOR_THROW(Configure_InvalidResolution,
                         "@raw-parser.configure.invalid-status-window{Parameter \"%\" should be positive timespan in "
                         "days, hours, minutes or seconds};",
                         "status-window");
        statusLogger_.setAgeLimit(window.milliseconds() / 1000);
    } catch (const ConfAgent::Query_NotFound&) {
        statusLogger_.setAgeLimit(LicStatLogger::kDefaultWindowSeconds);
    }
}

bool RawParserEx::statusLoggingWanted() {
    if (cmdParser_.isSet("disable-statlogging")) return false;
    try {
        return !confAgent_.getBool("%parser%.disable-statlogging");
    } catch (const ConfAgent::Query_NotFound&) {
        return true;
    }
}

// Open uses are filed by the time their timeout closes them; filing again
// after the timeout is set puts those stored so far under the new one.
void RawParserEx::fileOpenUses() {
    pending_.dueBy([this](const Record& record) { return closingTime(record); });
}

void RawParserEx::initLicenseStatusMeta(const std::string& programPath) {
    statusLogger_.setCommandLine(cmdParser_);
    statusLogger_.init(instance());
    statusLogger_.setVersion("6.3.0.0");
    statusLogger_.setProgramPath(programPath);
    statusLogger_.setPollingInterval(confAgent_.getTimeSpan("%job-schedule%.period"));
    statusLogger_.setCollectorOperation(confAgent_.getString("%rawcollector%"));
    statusLogger_.setClientName(confAgent_.getSystemString("hostname"));
    try {
        statusLogger_.setPollingOffset(confAgent_.getTimeSpan("%job-schedule%.offset"));
    } catch (const Exception& e) {
        exLogger_.debug(e);
        NEXLOR_LOG(exLogger_, LogLevel::Debug,
                   "RawParserEx::initLicenseStatusMeta: logfilecollector job period offset is not defined, assuming PT0 "
                   "offset.");
    }
}

void RawParserEx::prepareStatusLogging() {
    statusLogger_.loadState(targetDir());
    // A journal without the parser state it goes with belongs to no commit
    // this parser knows of.
    if (!FileTools::exists(statePath()) && (FileTools::exists(statusJournalPath()) || FileTools::isLink(statusJournalPath())))
        Platform::deleteFile(statusJournalPath());
    statusLogging_ = true;
}

void RawParserEx::logLicenseStatus() {
    std::optional<LicStatLogger::Status_WriteError> unwritten;
    try {
        statusLogger_.writeStatus();
    } catch (const LicStatLogger::Status_WriteError& e) {
        unwritten = e; // the usage is saved all the same
    }
    statusLogger_.saveState(targetDir(), nameLead(), commitNumber_);
    // The usage of every commit is saved: the journal and the state need not carry it any more.
    if (FileTools::exists(statusJournalPath()) || FileTools::isLink(statusJournalPath()))
        Platform::deleteFile(statusJournalPath());
    if (!unsavedStatus_.empty()) {
        unsavedStatus_.clear();
        writeState();
    }
    if (unwritten) throw *unwritten;
}

void RawParserEx::parse() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::parse: Start parsing.");
    lineNumber_ = 0;
    statusLogger_.dropPending();
    sourceLines_ = {};
    lineOpen_ = false;
    sourceHost_.reset();
    std::exception_ptr outputFailure;
    std::optional<Exception> readFailure;
    try {
        parseLines();
        NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::parse: Reached the end of data of \"%\"", currentSource());
    } catch (const Exception& e) {
        exLogger_.error(e);
        bool output = dynamic_cast<const Output_FailedToWrite*>(&e) || dynamic_cast<const Output_FailedToOpenWriteFile*>(&e) ||
                      dynamic_cast<const Output_FailedToPrepearWriteFile*>(&e) || dynamic_cast<const Output_BadColums*>(&e) ||
                      dynamic_cast<const RecordSpill::Spill_WriteError*>(&e);
        if (output) outputFailure = std::current_exception();
        else readFailure = e;
    }
    finishLine();
    flushPending();
    dropIncomplete();
    if (sourceLines_.read > 0 && sourceLines_.matched == 0 && !outputFailure && !readFailure)
        notices_.push_back("WARNING: none of the " + std::to_string(sourceLines_.read) + " line(s) of \"" +
                           currentSource() + "\" matched an object of \"" + matchObjectsFile() +
                           "\"; nothing of it is written (try its lines with --test-lines)");
    // An output that cannot be written stops the run as it is; a source file
    // that could not be read to its end is not handled as parsed.
    if (outputFailure) std::rethrow_exception(outputFailure);
    if (readFailure) {
        Get_ReadError unread("@raw-parser.get.read-error{Failed to read from \"%\"};", locationMarker(__FILE__, __LINE__),
                             makeParameters(currentSource()));
        unread.addInner(*readFailure);
        throw unread;
    }
}

bool RawParserEx::readLine(std::string& line) {
    finishLine();
    if (testInput_) {
        if (!std::getline(*testInput_, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lineNumber_;
        lineText_ = line;
        lineOpen_ = true;
        lineMatched_ = false;
        trace_ = LineTrace{};
        return true;
    }
    try {
        // Lines an earlier run parsed (of a source left in place that grew) are read over.
        do {
            source_.readRaw();
            ++lineNumber_;
        } while (lineNumber_ <= linesToSkip());
    } catch (const DataLog::Read_EndOfData&) {
        return false;
    }
    line = source_.rawLine();
    lineOpen_ = true;
    lineMatched_ = false;
    if (!unmatchedPath_.empty()) lineText_ = line;
    return true;
}

const std::vector<MatchResult>& RawParserEx::matchLine(const std::string& line) {
    // The results of the last line are written over in place: their strings
    // keep their storage, and a line allocates nothing for them.
    std::size_t count = 0;
    lineCandidates_.scan(line);
    for (std::size_t index = 0; index < lineParse_.size(); ++index) {
        if (!lineCandidates_.mayMatch(index)) continue;
        const auto& object = lineParse_[index];
        try {
            if (count == matched_.size()) matched_.emplace_back();
            if (object.apply(line, matched_[count])) ++count;
        } catch (const MatchObject::Match_TooComplex& e) {
            NEXLOR_LOG(exLogger_, LogLevel::Warning,
                       "@rawparserex.match.too-complex{Line % of \"%\" skipped by match% (%): \"%\"};", lineNumber_,
                       currentSource(), static_cast<std::int64_t>(object.id()), e.getText(false), line);
        }
    }
    matched_.resize(count);
    if (count > 0) lineMatched_ = true;
    if (trace_)
        for (std::size_t i = 0; i < count; ++i) trace_->matched.push_back("match" + std::to_string(matched_[i].id));
    return matched_;
}

bool RawParserEx::matchDelimiter(const std::string& line) {
    delimiterCandidates_.scan(line);
    for (std::size_t index = 0; index < delimiters_.size(); ++index) {
        if (!delimiterCandidates_.mayMatch(index)) continue;
        const auto& object = delimiters_[index];
        try {
            if (object.matches(line)) {
                lineMatched_ = true;
                if (trace_) trace_->delimiter = true;
                return true;
            }
        } catch (const MatchObject::Match_TooComplex& e) {
            NEXLOR_LOG(exLogger_, LogLevel::Warning,
                       "@rawparserex.match.too-complex{Line % of \"%\" skipped by a delimiter (%): \"%\"};", lineNumber_,
                       currentSource(), e.getText(false), line);
        }
    }
    return false;
}

bool RawParserEx::parseData(const MatchResult& result) {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::parseData: Parsing the line.");
    try {
        addFileColumns(current_);
        const auto& captured = result.values;
        // The values are trimmed and converted in group order (the first that
        // fails is the one named), into storage kept from line to line.
        if (parsed_.size() < captured.size()) parsed_.resize(captured.size());
        for (std::size_t i = 0; i < captured.size(); ++i) {
            const std::string& name = captured[i].first;
            std::string& value = parsed_[i];
            std::string_view trimmed = StringTools::trimmed(captured[i].second);
            if (dateTime_.enabled() && isTimeColumn(name)) dateTime_.convert(trimmed, value);
            else value.assign(trimmed);
            convertValue(name, value);
            if (name == "time") lastTime_ = static_cast<std::uint64_t>(StringTools::toInt64(value));
        }
        // Then they go into the record in name order, so that the record is
        // walked once; a name captured twice keeps its later value.
        const std::vector<std::uint32_t>& order = nameOrder(result);
        auto column = current_.begin();
        for (std::uint32_t i : order) {
            column = current_.slotFrom(column, captured[i].first);
            column->second.swap(parsed_[i]);
        }
        currentRoom_ = std::max(currentRoom_, current_.size() + kExtraColumns);
        if (trace_) trace_->fields = current_;
        return true;
    } catch (const Exception& e) {
        exLogger_.fatal(e);
        noteEvent("not parsed: " + e.oneLine());
        NEXLOR_LOG(exLogger_, LogLevel::Fatal,
                   "@rawparserex.parse-data.failed{Line % of \"%\" could not be parsed by match%};", lineNumber_,
                   currentSource(), static_cast<std::int64_t>(result.id));
        countDropped();
        return false;
    }
}

const std::vector<std::uint32_t>& RawParserEx::nameOrder(const MatchResult& result) {
    const auto& captured = result.values;
    // The order the object's last result had is the first guess: mostly the
    // same groups take part, and the sort then only checks it.
    std::vector<std::uint32_t>& order = nameOrders_[result.id];
    if (order.size() != captured.size()) {
        order.resize(captured.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    }
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        int compared = compareNames(captured[a].first, captured[b].first);
        return compared < 0 || (compared == 0 && a < b);
    };
    for (std::size_t i = 1; i < order.size(); ++i) {
        std::uint32_t moving = order[i];
        std::size_t j = i;
        for (; j > 0 && before(moving, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = moving;
    }
    return order;
}

bool RawParserEx::isTimeColumn(std::string_view name) const {
    for (const auto& column : timeColumns_)
        if (column == name) return true;
    return false;
}

void RawParserEx::shareWithExpressions() {
    // The three tables are in name order: the variables and the column
    // types are passed once.
    auto variable = variables_.begin();
    auto type = columnTypes_.begin();
    for (const auto& [name, value] : current_) {
        while (variable != variables_.end() && variable->first < name) ++variable;
        if (variable == variables_.end() || variable->first != name)
            variable = variables_.emplace_hint(variable, name, RecordVariable{});
        variable->second.text = value;
        variable->second.present = true;
        while (type != columnTypes_.end() && type->first < name) ++type;
        bool typed = type != columnTypes_.end() && type->first == name;
        variable->second.type = variableTypeOf(typed ? type->second : DataCommons::UndefType);
    }
}

int RawParserEx::variableTypeOf(const std::string& column) const {
    auto found = columnTypes_.find(column);
    return variableTypeOf(found == columnTypes_.end() ? DataCommons::UndefType : found->second);
}

int RawParserEx::variableTypeOf(int columnType) {
    if (columnType == DataCommons::String || columnType == DataCommons::UndefType) return Evaluator::TextValue;
    return Evaluator::NumberValue;
}

void RawParserEx::postProcess() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::postProcess: Post processing the data we got.");
    // The expressions read the record through the variables, filled here
    // once for a record of many lines. Without expressions the variables
    // would only hand the record its own values back: they are passed by,
    // unless the debug log shows the columns handed back.
    const bool throughVariables = !postProcessing_.empty() || exLogger_.isEnabled(LogLevel::Debug);
    if (throughVariables) shareWithExpressions();
    for (const auto& expression : postProcessing_) {
        if (!expression.valid) continue;
        try {
            evaluator_.evaluate(expression.postfix);
        } catch (const Exception& e) {
            exLogger_.warning(e);
            NEXLOR_LOG(exLogger_, LogLevel::Warning,
                       "@rawparserex.post-process.failed{Expression \"%\" failed on the record of line % of \"%\"};",
                       expression.text, lineNumber_, currentSource());
        }
    }
    if (throughVariables) updateRecord();
    if (trace_) trace_->fields = current_;
}

void RawParserEx::updateRecord() {
    // Both tables are in name order: the record is passed once.
    auto found = current_.begin();
    for (const auto& [name, variable] : variables_) {
        if (!variable.present) continue;
        while (found != current_.end() && found->first < name) ++found;
        if (found == current_.end() || found->first != name) {
            NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::updateRecord: Adding \"%\" to the record.", name);
            found = current_.emplace_hint(found, name, variable.text);
        } else {
            NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::updateRecord: Updating \"%\" on the record.", name);
            found->second = variable.text;
        }
    }
}

void RawParserEx::clearCurrent() {
    current_.clear();
    // A record handed on takes its room with it: the next one gets room for
    // as many columns as it had at once, not grown a column at a time.
    if (current_.capacity() < currentRoom_) current_.reserve(currentRoom_);
    // The entries stay, absent, with their room for the next record.
    for (auto& [name, variable] : variables_) variable.present = false;
}

const std::string& RawParserEx::getRawDataMetaHost() {
    // A dry run has no source file: the lines are taken as this host's.
    if (testInput_ && !sourceHost_) {
        try {
            sourceHost_ = confAgent_.getSystemString("hostname");
        } catch (const Exception&) {
            sourceHost_ = "[unknown]";
        }
    }
    if (testInput_) return *sourceHost_;
    // A further meta block of an appended source names the host of the lines after it.
    if (sourceHost_ && sourceHostBlock_ == source_.metaBlocksRead()) return *sourceHost_;
    sourceHostBlock_ = source_.metaBlocksRead();
    if (source_.hasMeta("source", "host") && !source_.getSourceMeta("host").empty()) {
        sourceHost_ = source_.getSourceMeta("host");
        return *sourceHost_;
    }
    std::string local;
    try {
        local = confAgent_.getSystemString("hostname");
    } catch (const Exception&) {
        local = "[unknown]";
    }
    NEXLOR_LOG(exLogger_, LogLevel::Warning,
               "RawParserEx::getRawDataMetaHost: Unable to get host information from the source log file. Will be using "
               "local host name \"%\".",
               local);
    sourceHost_ = local;
    return *sourceHost_;
}

} // namespace Nexlor
