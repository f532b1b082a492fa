// The base of every parser: the options of a parser run, its settings (from
// the command line, and from the configuration for what the command line
// lacks), the list of source files, one source file after the other parsed by
// the concrete parser, the output records split at resolution boundaries and
// written to data logs in the target directory, and what becomes of each
// source file afterwards (left, deleted or renamed to ".parsed").
#pragma once

#include "CmdParser.h"
#include "ConfAgent.h"
#include "DataLog.h"
#include "Exception.h"
#include "Logger.h"
#include "MatchObject.h"
#include "ParserState.h"
#include "platform/NamedLock.h"
#include "Record.h"
#include "Throws.h"
#include "TimeSpan.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nexlor {

class RawParser : public NexlorCorelib::Throws {
public:
    NEXLOR_EXCEPTION(Configure_Error);
    NEXLOR_EXCEPTION(Configure_InvalidSourceDir);
    NEXLOR_EXCEPTION(Configure_InvalidTargetDir);
    NEXLOR_EXCEPTION(Configure_EmptyValue);
    NEXLOR_EXCEPTION(Configure_InvalidResolution);
    NEXLOR_EXCEPTION(Configure_FileNotFound);
    NEXLOR_EXCEPTION(Parse_NoMoreSources);
    NEXLOR_EXCEPTION(Parse_FailedToDeleteSource);
    NEXLOR_EXCEPTION(Parse_FailedToRenameSource);
    NEXLOR_EXCEPTION(Get_ReadError);
    NEXLOR_EXCEPTION(Invalid_StartTime);
    NEXLOR_EXCEPTION(Invalid_Duration);
    NEXLOR_EXCEPTION(Output_BadColums);
    NEXLOR_EXCEPTION(Output_FailedToPrepearWriteFile);
    NEXLOR_EXCEPTION(Output_FailedToOpenWriteFile);
    NEXLOR_EXCEPTION(Output_FailedToAddField);
    NEXLOR_EXCEPTION(Output_FailedToWrite);
    // A stop was asked for (a signal); the files not parsed yet stay for the next run.
    NEXLOR_EXCEPTION(Parse_Interrupted);
    // More than one thing failed in a run: each is an inner exception.
    NEXLOR_EXCEPTION(Parse_SeveralFailures);
    // A source whose signature does not match its content (or, where signed
    // sources are required, that carries none).
    NEXLOR_EXCEPTION(Get_BadSignature);
    // Another run works in the same target folder.
    NEXLOR_EXCEPTION(Configure_TargetBusy);

    using MatchObject = Nexlor::MatchObject;

    enum SourceHandling : int { Leave = 0, Delete = 1, Rename = 2 };

    // What a run did so far: records written and dropped count once their
    // source is committed (those of a source rolled back are not counted).
    struct Totals {
        std::uint64_t sourceFiles = 0;
        std::uint64_t records = 0;
        std::uint64_t outputFiles = 0;
        std::uint64_t dropped = 0;
    };

    // The lead of every output file name and the span of one output file.
    static constexpr const char* kOutputLead = "Nexlor";
    static constexpr std::int64_t kOutputPeriodMs = 86400000;
    // The most pieces one record may be split into.
    static constexpr std::int64_t kMaximumPieces = 1000000;

    RawParser(const std::string& applicationName, NexlorCorelib::CmdParser& cmdParser, const std::string& instance);
    ~RawParser() override;
    RawParser(const RawParser&) = delete;
    RawParser& operator=(const RawParser&) = delete;

    // The options of a parser run, on the tool's command-line parser.
    static void registerOptions(NexlorCorelib::CmdParser& cmdParser);

    void configure(const std::string& parserName, NexlorCorelib::CmdParser& cmdParser);
    void getSourceFiles();
    // Finishes what an earlier run left (see recover), then parses every listed
    // source file. Ends with Parse_NoMoreSources when there was none, with
    // Parse_Interrupted when a stop was asked for, or with one exception naming
    // every source file that could not be deleted or renamed.
    void parseAll();
    // Asked between source files; true stops the run after the file in hand.
    void setStopCheck(std::function<bool()> check) { stopRequested_ = std::move(check); }
    void parseNext();
    void parseFile(const std::string& name);
    void handleParsedSourceFile();
    void renameSourceFile();
    void prepareToParse(const std::string& name);

    // Reads the open source file and produces records.
    virtual void parse() = 0;

    // The record cut into pieces that each lie inside one resolution interval
    // counted from time 0; unchanged without the two columns, with a zero
    // duration or without a positive resolution.
    std::vector<Record> splitRecord(const Record& record, const std::string& startColumn = "time",
                                    const std::string& durationColumn = "duration") const;
    // The same, taking the record over: it becomes the last piece (or the only
    // one). When the split fails it is left as it was.
    std::vector<Record> splitRecord(Record&& record, const std::string& startColumn = "time",
                                    const std::string& durationColumn = "duration") const;
    // Writes one record to the output data log of its time.
    void outputRecord(const Record& record);

    // Settings.
    const std::string& sourceDir() const { return sourceDir_; }
    const std::string& sourcePattern() const { return sourcePattern_; }
    int sourceHandling() const { return sourceHandling_; }
    const std::string& targetDir() const { return targetDir_; }
    const std::string& parserName() const { return parserName_; }
    const std::string& module() const { return module_; }
    const std::string& dataType() const { return dataType_; }
    const NexlorCorelib::TimeSpan& resolution() const { return resolution_; }
    const std::string& columns() const { return columns_; }
    const std::string& matchObjectsFile() const { return matchObjectsFile_; }
    const std::list<std::string>& sourceFiles() const { return sourceFiles_; }
    const std::string& instance() const { return instance_; }
    const Totals& totals() const { return totals_; }
    // application[.module][.datatype]: what every output file name holds.
    std::string nameLead() const;
    // The file that keeps this parser's state between runs.
    std::string statePath() const;

protected:
    // The output data log for the period holding `time`: one already open, else
    // a newly opened one (the least recently used one is closed first when
    // kOpenOutputs are open). Records that go back and forth between days
    // thus keep their files open instead of closing and continuing them.
    NexlorCorelib::DataLog& openOutput(std::uint64_t time);
    // Signs and closes the open output data logs, if any, leaving them working
    // files until the source file they came from is committed.
    void closeOutput();
    // The state a subclass keeps between runs, added to and taken from the state file.
    virtual void fillState(ParserState& state) { (void)state; }
    virtual void takeState(ParserState& state) { (void)state; }
    // After the state of an earlier run was taken.
    virtual void recovered() {}
    // Just before the commit of the source file in hand is written, and just after.
    virtual void beforeCommit() {}
    virtual void afterCommit() {}
    // Back to the state of the last commit, after a source file failed.
    virtual void rollBack();
    // True when open uses or an unfinished record are carried from file to file:
    // then a source that cannot be read must not be skipped, since what it
    // holds belongs between what came before and what comes after.
    virtual bool carriesState() const { return false; }
    // Writes the state file (commit journal and what the subclass keeps).
    void writeState();
    // The path of the source file being parsed.
    const std::string& currentSource() const { return currentSource_; }
    // The name lines are reported under when they come from elsewhere (a dry run).
    void setCurrentSource(const std::string& name) { currentSource_ = name; }
    // True for a dry run (--test-lines): only the match objects matter, and
    // no folder is looked at.
    bool dryRun() const;
    // A record of the source in hand was dropped (and named in the log).
    void countDropped() { ++sourceTotals_.dropped; }
    // The raw lines of the source in hand that an earlier run parsed already
    // (a source left in place that grew since): they are read over.
    std::uint64_t linesToSkip() const { return linesToSkip_; }
    // The longest use written; longer ones are dropped (0: no bound).
    std::int64_t longestUseMs() const { return longestUseMs_; }
    // The raw lines of the source in hand read so far.
    virtual std::uint64_t linesRead() const { return 0; }

    NexlorCorelib::CmdParser& cmdParser_;
    NexlorCorelib::ConfAgent confAgent_;
    NexlorCorelib::DataLog source_;

private:
    void takeSetting(const char* option, const std::string& path, std::string& value, bool isDir);
protected:
    // The option's text read as a span; Configure_InvalidResolution naming
    // the option and the text when it is no duration as a whole.
    static NexlorCorelib::TimeSpan readSpan(const char* option, const std::string& text);
private:
    void checkSettings(bool matchObjectsExist);
    // Refuses a target folder others may write in; takes its lock.
    void takeTargetFolder();
    // Sets a source with a bad signature aside as "<name>.bad-signature".
    void setAsideBadSignature();
    void throwCollectedFailures(const std::vector<std::string>& failed);
    // Loads the state, sets aside working files no commit names, finishes the
    // journal of the last commit, and keeps the sources it could not handle
    // out of this run; the names of those sources.
    std::vector<std::string> recover();
    // Finalises the committed working files; false when one failed (it stays listed).
    // Finalises the committed working files; false when one failed (it stays
    // listed). One that fails its signature check is set aside and named in
    // damaged_.
    bool finaliseCommitted();
    void setAsideDamaged(const CommittedOutput& output);
    // Deletes or renames one parsed source file; false when that failed.
    bool handleSource(const std::string& path);
    bool renameSource(const std::string& path);
    // Working files of this configuration that no commit names: deleted when
    // the journal is known (their source is parsed again), else set aside.
    void dropUncommitted(bool journalTrusted);
    // The journal taken from a loaded state; State_Untrusted when it names a
    // file outside the target and source folders or no working file of ours.
    void takeJournal(ParserState& state);
    // The path of a file the state names, in the folder given; a bare name,
    // or a whole path of older versions when its folder is that folder.
    std::string journalPath(const std::string& entry, const std::string& folder) const;
    // True for exactly the working file names this configuration writes.
    bool isOwnWorkingName(const std::string& name) const;
    // Takes out of the list the sources left in place that did not change
    // since they were parsed, and notes those that grew.
    void passOverLeftSources();
    void rememberLeftSource();

    std::string sourceDir_;
    std::string sourcePattern_;
    int sourceHandling_ = Leave;
    std::string targetDir_;
    std::string parserName_;
    std::string module_;
    std::string dataType_;
    NexlorCorelib::TimeSpan resolution_;
    std::string columns_;
    std::string matchObjectsFile_;
    // The longest use written (longer ones are dropped, named in the log), and
    // whether sources without a signature are refused.
    std::int64_t longestUseMs_ = 366LL * 86400000;
    bool requireSignature_ = false;
    // Held for the run: no other run works in the target folder meanwhile.
    NexlorCorelib::Platform::NamedLock targetLock_;
    // Sources set aside for a signature that does not match.
    std::vector<std::string> badSignatures_;
    std::list<std::string> sourceFiles_;
    NexlorCorelib::Logger logger_{"rawparser"};
    std::string currentSource_;
    std::string instance_;
    // The open output files, the most recently used first, each with the start of its period.
    struct OpenOutput {
        std::uint64_t periodStart = 0;
        // The start of the next period: times from periodStart up to here belong to this file.
        std::uint64_t periodEnd = 0;
        std::unique_ptr<NexlorCorelib::DataLog> log;
        // The file's column numbers in the order of their names, the order of
        // a record's columns: a record is matched to them in one walk.
        std::vector<std::size_t> byName;
    };
    // The values of the record for the front output's columns, by column
    // number (null where the record has none).
    void fieldValues(const Record& record);
    std::vector<const std::string*> fieldValues_;
    // The names of the last record matched to the columns, and the position
    // of each column's value in it (-1 where it had none): a record of the
    // same names (most are) is matched without a walk.
    std::vector<std::string> shapeNames_;
    std::vector<std::ptrdiff_t> shapeFields_;
    static constexpr std::size_t kOpenOutputs = 8;
    std::vector<OpenOutput> outputs_;
    // The working files written for the source file in hand, and the time
    // each day's file of it is named by.
    std::vector<std::string> sourceOutputs_;
    std::map<std::uint64_t, std::uint64_t> periodNames_;
    // The journal of the last commit: working files to finalise, sources to handle.
    std::vector<CommittedOutput> toFinalise_;
    std::vector<std::string> toHandle_;
    // Committed output that failed its check, as named to the user.
    std::vector<std::string> damaged_;
    // Sources parsed and left in place, and how the one in hand looked before
    // it was read, with the lines of it parsed earlier.
    std::vector<SourceIdentity> leftSources_;
    std::optional<SourceIdentity> currentIdentity_;
    std::map<std::string, std::uint64_t> grownSources_;
    std::uint64_t linesToSkip_ = 0;
    // The source in hand could not be opened because it is no data log at all.
    bool sourceNotDataLog_ = false;
    bool recovered_ = false;
    Totals totals_;
    // What the source file in hand wrote and dropped, until its commit.
    Totals sourceTotals_;
    std::function<bool()> stopRequested_;
};

} // namespace Nexlor
