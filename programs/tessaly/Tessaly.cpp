/*
 * Drives a Tessaly run from the command line. run chooses among the configuration check, the dry
 * run over test lines and a full parse. A full run creates the event or record Quelvo parser,
 * configures it, optionally prepares license status logging, and parses every source. It then
 * prints a summary, applies file retention and writes the license status, turning any failure into
 * exit code 2. Warnings and errors go to the error stream and the log; the summary alone goes to
 * standard output.
 */
#include "Tessaly.h"

#include "ConfigurationCheck.h"
#include "QuelvoEvtParser.h"
#include "QuelvoRcdParser.h"
#include "Retention.h"
#include "DateTime.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/StopSignals.h"

#include <fstream>
#include <sstream>
#include <iostream>
#include <new>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// The instance string of this program: empty, so the keyword paths join
// their prefixes and suffixes directly.
const std::string kInstance;

} // namespace

// The arguments are kept statically so run can name the program for the license status meta; they
// stay 0 and null until a Tessaly is constructed.
int Tessaly::argumentCount = 0;
const char* const* Tessaly::argumentVector = nullptr;

Tessaly::Tessaly(int argc, const char* const* argv) : AppFrame("Tessaly", "Tessaly", "1", true, "Nexlor") {
    argumentCount = argc;
    argumentVector = argv;
    // A failed init is logged and marks startup as failed, yet the options are still processed.
    try {
        init();
    } catch (const Exception& e) {
        mainLogger_.fatal(e);
        startupState_ = Failed;
    }
    processCommandLine(argc, argv);
    // A dry run and a check touch nothing a run owns: they may run beside one.
    if (cmdParser_.isSet("test-lines") || cmdParser_.isSet("check")) singleInstanceRequired_ = false;
}

Tessaly::~Tessaly() { finish(); }

void Tessaly::init() {
    mainLogger_.setSourceName("main");
    mainLogger_.info("Constructing application");
    // Set here; the constructor clears it after the options are read, for --test-lines or --check.
    singleInstanceRequired_ = true;
    registerConfigurationKeys();
    parser_.reset();
    cmdParser_.addChoice("Parsing method type", 0, "type", {"event", "record"});
    RawParser::registerOptions(cmdParser_);
    cmdParser_.addFlag("Check the configuration, the registry values and the match-objects file, report every "
                       "problem and end (exit code 0 when there is none, 2 otherwise)",
                       0, "check");
}

void Tessaly::finish() {
    mainLogger_.info("Ending run");
    parser_.reset();
}

void Tessaly::registerConfigurationKeys() {
    NEXLOR_LOG(mainLogger_, LogLevel::Verbose, "Tessaly::registerConfigurationKeys");
    std::string name = StringTools::toLower(applicationName());
    // Both "%root%" and "%parser%" expand to the lowercased application name, which is why
    // "%parser%.type" reads tessaly.type.
    confAgent_.registerKeyword("root", name);
    confAgent_.registerKeyword("parser", name);
    confAgent_.registerKeyword("matchobjects", "matchobjects");
    confAgent_.registerKeyword("job-schedule",
                               "scheduler.jobs.logfilecollection-" + kInstance + ".scheduling.start-triggers.trigger#1");
    confAgent_.registerKeyword("rawcollector", "scheduler.jobs.logfilecollection-" + kInstance + ".operations.operation");
}

// Any type but "event" or "record", from --type or the configuration, fails here and run returns
// 2.
bool Tessaly::initParser() {
    std::string type = parserType();
    try {
        if (type == "event") {
            parser_ = std::make_unique<QuelvoEvtParser>(applicationName(), cmdParser_, kInstance);
        } else if (type == "record") {
            parser_ = std::make_unique<QuelvoRcdParser>(applicationName(), cmdParser_, kInstance);
        } else {
            mainLogger_.fatal("tessaly.init-parser.unknown-parser-type{Unrecognized parser type --type \"%\". Please see "
                              "--help}",
                              makeParameters(type));
            return false;
        }
    } catch (const std::bad_alloc&) {
        mainLogger_.fatal("tessaly.init-parser.out-of-memory{Out of memory!}");
        return false;
    }
    parser_->setStopCheck(&Platform::stopRequested);
    return true;
}

void Tessaly::report(const Exception& failure) {
    mainLogger_.fatal(failure);
    // Every failure of the run on a line of its own.
    if (dynamic_cast<const RawParser::Parse_SeveralFailures*>(&failure)) {
        for (const auto& each : failure.innerExceptions()) printError(each);
        return;
    }
    printError(failure);
}

int Tessaly::run() {
    mainLogger_.info("Running application");
    // The check needs no parser, so it runs before initParser and still works when no parser could
    // be made.
    if (cmdParser_.isSet("check")) return check();
    if (!initParser()) return 2;
    if (cmdParser_.isSet("test-lines")) return testLines();
    bool statusLogging = true;
    try {
        parser_->configure();
        // With status logging off, neither the meta nor the preparation is done, and
        // logLicenseStatus is skipped after parsing.
        statusLogging = parser_->statusLoggingWanted();
        if (statusLogging) {
            parser_->initLicenseStatusMeta(argumentCount > 0 ? argumentVector[0] : "tessaly");
            parser_->prepareStatusLogging();
        }
        parser_->initialize();
    } catch (const Exception& e) {
        report(e);
        return 2;
    }
    int result = 0;
    try {
        parser_->parseAll();
    } catch (const RawParser::Parse_NoMoreSources& e) {
        mainLogger_.debug(e);
    } catch (const Exception& e) {
        report(e);
        result = 2;
    }
    // The summary and retention run even after a parse failure, so the counts of a partial run are
    // still shown.
    printSummary();
    if (!removeOldFiles()) result = 2;
    // The usage of every committed source file is written, also after a failure.
    if (statusLogging) {
        try {
            parser_->logLicenseStatus();
        } catch (const Exception& e) {
            report(e);
            result = 2;
        }
    }
    // Status-logger notices come after the summary and carry a "WARNING: " prefix that parser
    // notices do not get.
    for (const auto& notice : parser_->statusLogger().notices()) tell(std::cerr, LogLevel::Warning, "WARNING: " + notice);
    std::cerr << std::flush;
    return result;
}

void Tessaly::printSummary() {
    // Warnings first, on the error stream: standard output keeps the summary alone.
    // Both are in the log file too.
    for (const auto& notice : parser_->notices()) tell(std::cerr, LogLevel::Warning, notice);
    std::cerr << std::flush;
    const RawParser::Totals& totals = parser_->totals();
    const RawParserEx::LineCounts& lines = parser_->lineCounts();
    std::ostringstream summary;
    // Lines read minus lines matched gives those that matched nothing; with 100 read and 90
    // matched, the summary says 10.
    summary << "Parsed " << totals.sourceFiles << " source file(s) from " << parser_->sourceDir() << ": " << lines.read
            << " line(s) read, " << lines.matched << " matched, " << lines.read - lines.matched << " matched nothing; "
            << totals.records << " record(s) written, " << totals.outputFiles << " data file(s) finished in "
            << parser_->targetDir() << "; " << totals.dropped << " record(s) dropped";
    if (totals.dropped > 0) summary << ", each named in the log";
    tell(std::cout, LogLevel::Info, summary.str());
    std::cout << std::flush;

}

// Each line goes to the given stream and to the main log at the given level, so the console and
// the log say the same.
void Tessaly::tell(std::ostream& stream, int level, const std::string& line) {
    stream << line << "\n";
    NEXLOR_LOG(mainLogger_, level, "%", line);
}

// Sources renamed to ".parsed" and rotated log files beyond the configured
// retention are removed after the run; false when one could not be.
bool Tessaly::removeOldFiles() {
    bool removedAll = true;
    try {
        struct Kind {
            const char* prefix;
            std::string dir;
            std::string pattern;
        };
        std::string logPath = fileLogger_.filePath();
        // The folder is the log path up to and including its last '/'; with no '/', find_last_of
        // gives npos, npos + 1 wraps to 0, and the folder is empty.
        std::string logDir = logPath.substr(0, logPath.find_last_of('/') + 1);
        // Two kinds are handled in turn: renamed sources in the source folder, and rotated logs
        // named "<logName>-*.log" beside the log file.
        for (const Kind& kind : {Kind{"parsed", parser_->sourceDir(), parser_->sourcePattern() + ".parsed"},
                                 Kind{"log", logDir, logName() + "-*.log"}}) {
            Retention::Limits limits = Retention::configured(confAgent_, kind.prefix);
            auto failed = Retention::apply(kind.dir, kind.pattern, limits, DateTime::toUnixMilliseconds(DateTime::now().value()), mainLogger_);
            for (const auto& path : failed) std::cerr << "WARNING: could not remove \"" << path << "\" (retention)\n";
            // A failure in the first kind does not skip the second; removedAll only records it.
            removedAll = removedAll && failed.empty();
        }
    } catch (const Exception& e) {
        // A bad retention entry throws from configured, which stops all further removal, and the
        // method returns false.
        report(e);
        return false;
    }
    std::cerr << std::flush;
    return removedAll;
}

int Tessaly::testLines() {
    std::string path;
    cmdParser_.getValue("test-lines", path);
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        // A folder opens as a stream that reads nothing.
        if (!file || FileTools::isDirectory(path)) {
            std::cerr << "ERROR: cannot read the lines to test from \"" << path << "\"\n" << std::flush;
            return 2;
        }
    }
    try {
        parser_->configure();
        parser_->initialize();
        RawParserEx::TestCounts counts =
            parser_->testLines(path == "-" ? std::cin : file, path == "-" ? "<standard input>" : path, std::cout);
        // The tally goes to the error stream, leaving standard output to what testLines writes for
        // each line.
        std::cerr << "Tested " << counts.lines << " line(s) with \"" << parser_->matchObjectsFile()
                  << "\": " << counts.matched << " matched, " << counts.lines - counts.matched << " matched nothing; "
                  << counts.records << " record(s) a run would write, " << counts.open
                  << " left open or incomplete, " << counts.dropped << " dropped for a missing field; nothing was written\n"
                  << std::flush;
    } catch (const Exception& e) {
        report(e);
        return 2;
    }
    return 0;
}

// --type, else the configuration's tessaly.type (so that one configuration
// file says all a service needs), else event logs.
std::string Tessaly::parserType() {
    std::string type;
    // An explicit --type wins and is lowercased, so "Record" selects the record parser.
    if (cmdParser_.getValue("type", type)) return StringTools::toLower(type);
    try {
        return StringTools::toLower(StringTools::trim(confAgent_.getString("%parser%.type")));
    } catch (const ConfAgent::Query_NotFound&) {
        // Only a missing entry falls back to "event"; a present value of another kind is returned
        // and rejected by initParser.
        return "event";
    }
}

int Tessaly::check() {
    std::string type = parserType();
    // recordLogs is true only when the chosen type is "record".
    ConfigurationCheck checker(confAgent_, cmdParser_, configurationFile(), type == "record");
    std::vector<std::string> problems = checker.run();
    for (const auto& problem : problems) tell(std::cerr, LogLevel::Warning, problem);
    std::cerr << std::flush;
    // The exit code is 2 when any problem was found and 0 otherwise. The closing line goes to the
    // error stream when there are problems and to standard output when there are none.
    if (!problems.empty()) {
        std::cerr << "Checked " << checker.describe() << ": " << problems.size() << " problem(s)\n" << std::flush;
        return 2;
    }
    std::cout << "Checked " << checker.describe() << ": no problem found\n" << std::flush;
    return 0;
}

} // namespace Nexlor
