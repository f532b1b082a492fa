// The line recognition of the parsers. It loads the match-objects file's
// line-parse, delimiter and date-time match objects, post-processing
// expressions, column types and required fields; turns matched lines into the
// current record (trimmed values, dates converted, expressions applied); keeps
// finished records in the pending store; and writes those that are complete
// when the store is flushed (at the end of every source file, and when a
// concrete parser asks), closing open uses that reached the timeout. The
// concrete parsers supply the line loop and the hooks.
#pragma once

#include "DateTimeMatcher.h"
#include "LicStatLogger.h"
#include "LineCandidates.h"
#include "Evaluator.h"
#include "MatchObjVar.h"
#include "PendingStore.h"
#include "RawParser.h"
#include "RecordSpill.h"

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Nexlor {

class RawParserEx : public RawParser {
public:
    NEXLOR_EXCEPTION(Uninitialized_Required_Columns);
    // The match-objects file cannot parse anything as it stands.
    NEXLOR_EXCEPTION(Initialize_BadMatchObjects);
    using Unmatched_DateTimeFormat = DateTimeMatcher::Unmatched_DateTimeFormat;

    // Configures the driver (RawParser::configure); its failures leave the constructor.
    RawParserEx(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);

    using RawParser::configure;
    // Reads the `timeout` option (an ISO-8601 duration; absent means none),
    // from the command line, else from the configuration ("timeout"), and
    // sets the status window: the timeout, else the configured
    // "status-window", else one day.
    void configure();
    // Whether the license status is to be logged: not when
    // `disable-statlogging` is given on the command line or set true in the
    // configuration.
    bool statusLoggingWanted();
    // Loads the match objects, delimiters, date-time matches, post-processing,
    // column types and required fields, and prepares the evaluator.
    void initialize();

    // Runs the line loop over the open source file, then flushes the pending store.
    void parse() override;

    // Fills the current record from one match result; false when a value failed.
    bool parseData(const MatchResult& result);
    // The words of an expression that may name a record variable.
    static std::set<std::string> expressionWords(const std::string& expression);
    // Runs the post-processing expressions, then copies the variables into the record.
    void postProcess();
    void updateRecord();
    // The host the open source file names ("source.host"), else the local host name.
    const std::string& getRawDataMetaHost();

    // The license-status logging: the poller's settings and the saved usage
    // (before parsing), then the status files and the saved usage (after).
    void initLicenseStatusMeta(const std::string& programPath);
    void prepareStatusLogging();
    void logLicenseStatus();
    LicStatLogger& statusLogger() { return statusLogger_; }

    // A dry run over the lines of `in`, parsed as the lines of one source
    // file named `name`: for each line one JSON object on `out` (the objects
    // that matched it, and the fields after date conversion and
    // post-processing), then one for each record a run would write and one
    // for each use left open. It reads and writes no source, target or state file.
    struct TestCounts {
        std::uint64_t lines = 0;
        std::uint64_t matched = 0;
        std::uint64_t records = 0;
        std::uint64_t open = 0;
        std::uint64_t dropped = 0; // lacking a required field that no line can give
    };
    TestCounts testLines(std::istream& in, const std::string& name, std::ostream& out);

    // Lines of the committed source files: read, and matched by an object
    // the parser uses (the others are unmatched).
    struct LineCounts {
        std::uint64_t read = 0;
        std::uint64_t matched = 0;
    };
    const LineCounts& lineCounts() const { return runLines_; }
    // Warnings for the person at the console (sources none of whose lines
    // matched, an unmatched-lines file that cannot be written).
    const std::vector<std::string>& notices() const { return notices_; }

    std::int64_t timeoutMilliseconds() const { return timeoutMs_; }
    std::int64_t timeoutSeconds() const { return timeoutMs_ / 1000; }
    const Record& currentRecord() const { return current_; }
    const PendingStore& pendingStore() const { return pending_; }
    const std::vector<std::string>& requiredFields() const { return requiredFields_; }
    const std::set<std::string>& usageKeyColumns() const { return usageKeyColumns_; }
    const std::set<std::string>& matchingColumns() const { return matchingColumns_; }
    const DateTimeMatcher& dateTimeMatcher() const { return dateTime_; }

protected:
    // The pending store and the time of the last record live on between runs.
    void fillState(ParserState& state) override;
    void takeState(ParserState& state) override;
    void recovered() override;
    void beforeCommit() override;
    void afterCommit() override;
    bool carriesState() const override { return !pending_.empty() || !current_.empty(); }

    // The concrete line loop; returns at the end of the source's data.
    virtual void parseLines() = 0;
    // Columns every record of the file carries (the concrete parsers add "server").
    virtual void addFileColumns(Record& record) { (void)record; }
    // A captured value before it is stored (the concrete parsers convert "duration").
    virtual void convertValue(const std::string& name, std::string& value) { (void)name, (void)value; }
    // Between post-processing and splitting a finished record.
    virtual void recordHook() {}
    // Settings of the concrete parser from the match-objects file, read
    // after the match objects and before the file is checked for use.
    virtual void loadParserSettings() {}
    // Whether an end needs a delimiter object to be recognised (record logs).
    virtual bool needsDelimiters() const { return false; }
    // Fields a finished record needs whatever the match-objects file lists.
    virtual std::vector<std::string> impliedRequiredFields() const { return {}; }
    // The timeout closed an open use at `closedAt` (license_start + `timeout`).
    virtual void useTimedOut(const Record& record, std::int64_t closedAt, std::int64_t timeout) {
        (void)record, (void)closedAt, (void)timeout;
    }
    // Whether a stored record may still be taken out of the store by a later
    // line (the record parser's open logons).
    virtual bool mayBeTakenBack(const Record& record) const { (void)record; return false; }
    // The records a flush has written, one per use (later pieces of a split
    // record left out), in parts of at most kWrittenPart; they feed the
    // license-status accumulation once the source file they came from is committed.
    static constexpr std::size_t kWrittenPart = 4096;
    virtual void recordsWritten(const std::vector<Record>& records);

    // The next line of the source file; false at the end of its data.
    bool readLine(std::string& line);
    // Every line-parse object that matches the line, in configuration order;
    // valid until the next call.
    const std::vector<MatchResult>& matchLine(const std::string& line);
    // True when a delimiter object matches the line.
    bool matchDelimiter(const std::string& line);
    // Splits a finished record and stores the pieces that have a "time".
    void storeRecord(Record record);
    // Writes the complete records of the pending store, closes timed-out ones.
    void flushPending();
    // Drops the stored records that lack a required field and are no open use
    // (a logon without a duration): nothing can complete them any more.
    void dropIncomplete();
    // Empties the current record; the record variables are marked absent.
    void clearCurrent();

    // What the line in hand turned out to be, for the dry run ("logon", "end", "passed over").
    void noteEvent(const std::string& event) {
        if (trace_) trace_->event = event;
    }

    std::uint64_t lineNumber() const { return lineNumber_; }
    std::uint64_t linesRead() const override { return lineNumber_; }

    Record current_;
    PendingStore pending_;
    RecordVariables variables_;
    std::set<std::string> matchingColumns_;
    std::set<std::string> usageKeyColumns_;
    // The time of the last record handled (milliseconds).
    std::uint64_t lastTime_ = 0;

private:
    struct Expression {
        std::string text;
        NexlorCorelib::Evaluator::Postfix postfix;
        bool valid = false;
    };

    void checkNodes();
    void checkUsable();
    void loadMatchObjects();
    void loadDelimiters();
    void loadDateTimeMatches();
    void loadPostProcesses();
    void loadColumnTypes();
    void loadRequiredFields();
    void prepareEvaluator();
    std::vector<std::string> subEntries(const std::string& path);
    int variableTypeOf(const std::string& column) const;
    // The variable type of a column type (DataCommons): text for text and
    // untyped columns, number for the rest.
    static int variableTypeOf(int columnType);
    bool hasRequiredFields(const Record& record) const;
    // The positions of a result's values in the order of their names (the
    // same name in group order).
    const std::vector<std::uint32_t>& nameOrder(const MatchResult& result);
    // Whether the column is of the time type (its values are date-times to convert).
    bool isTimeColumn(std::string_view name) const;
    // The record's columns copied into the record variables, for the expressions.
    void shareWithExpressions();
    // The complete records stored since the last pass and those set aside
    // written, in the store's order (the uses among them added to `written`);
    // then, when asked, the open uses the timeout closes taken out and returned.
    std::vector<PendingRecord> writeComplete(std::vector<Record>& written, bool closeTimedOut);
    std::int64_t recordTimeout(const Record& record) const;
    std::optional<std::int64_t> closingTime(const Record& record) const;
    void fileOpenUses();
    // Writes one record; false when it was not written (and was named in the log).
    bool writeRecord(const PendingRecord& pending);
    void logDropped(const PendingRecord& pending, const NexlorCorelib::Exception& cause);
    void handOver(std::vector<Record>& written);
    // Past this many records stored since the last flush, those that only wait
    // for it are set aside in the spills.
    static constexpr std::size_t kSetAsideBatch = 2048;
    void setAsideFresh();
    RecordSpill* asideFor(const Record& record);
    // Sets one record aside when it only waits for the next flush; false
    // when it belongs in the store.
    bool setAside(PendingRecord& pending);
    std::string missingFields(const Record& record) const;

    // The line just handled is done: counted, written to the unmatched-lines
    // file when nothing matched it, and shown by a dry run.
    void finishLine();
    void writeUnmatched(const std::string& line);
    void showLine();
    // ISO 8601 texts of the record's time columns, for the dry run.
    std::string timesOf(const Record& record) const;

    struct LineTrace {
        std::vector<std::string> matched;
        bool delimiter = false;
        Record fields;
        std::string event;
    };
    // The dry run: its lines, its output, what it notes of the line in hand,
    // and the records it would write.
    std::istream* testInput_ = nullptr;
    std::ostream* testOutput_ = nullptr;
    std::optional<LineTrace> trace_;
    std::vector<Record> testRecords_;
    TestCounts testCounts_;
    // The line in hand and whether an object matched it.
    std::string lineText_;
    bool lineOpen_ = false;
    bool lineMatched_ = false;
    LineCounts sourceLines_;
    LineCounts runLines_;
    std::vector<std::string> notices_;
    std::string unmatchedPath_;
    std::ofstream unmatched_;
    bool unmatchedFailed_ = false;

    NexlorCorelib::Logger exLogger_{"RawParserEx"};
    // Finished, complete records until the next flush writes them: when many
    // gather between flushes (event logs are flushed at the end of each source
    // file), they wait outside the pending store, in little memory.
    RecordSpill spill_;
    // Stored records that lack a required field and are no open use: nothing
    // completes them, and they are dropped (and named) at the end of the source file.
    RecordSpill incomplete_{RecordSpill::kDefaultMemoryLimit / 4};
    std::vector<MatchObject> lineParse_;
    // What matchLine found on the last line.
    std::vector<MatchResult> matched_;
    std::vector<MatchObject> delimiters_;
    // The objects of each list a line may match, found in one pass over it.
    LineCandidates lineCandidates_;
    LineCandidates delimiterCandidates_;
    DateTimeMatcher dateTime_;
    std::vector<Expression> postProcessing_;
    std::map<std::string, int> columnTypes_;
    std::vector<std::string> timeColumns_;
    // The values of the line in hand, and the name order of each object's last result.
    std::vector<std::string> parsed_;
    std::unordered_map<int, std::vector<std::uint32_t>> nameOrders_;
    std::vector<std::string> requiredFields_;
    std::map<int, std::vector<std::string>> keyMap_;
    NexlorCorelib::Evaluator evaluator_;
    std::vector<std::shared_ptr<MatchObjVar>> evaluatorVariables_;
    std::int64_t timeoutMs_ = 0;
    std::uint64_t lineNumber_ = 0;
    // Room for the columns of the current record: the most a record had after
    // its values, with some to spare for those the expressions and the
    // parsers add.
    static constexpr std::size_t kExtraColumns = 4;
    std::size_t currentRoom_ = 0;
    std::optional<std::string> sourceHost_;
    std::uint64_t sourceHostBlock_ = 0;
    LicStatLogger statusLogger_{confAgent_};
    bool statusLogging_ = false;
    // The parser's status journal: the uses of its commits not saved into the usage yet.
    std::string statusJournalPath() const;
    // Uses an older version kept in the parser state, by commit number.
    std::vector<std::pair<std::uint64_t, Record>> unsavedStatus_;
    std::uint64_t commitNumber_ = 0;
};

} // namespace Nexlor
