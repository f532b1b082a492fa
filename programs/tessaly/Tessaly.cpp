#include "Tessaly.h"

#include "QuelvoEvtParser.h"
#include "QuelvoRcdParser.h"
#include "StringTools.h"
#include "platform/StopSignals.h"

#include <iostream>
#include <new>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// The instance string of this program: empty, so the keyword paths join
// their prefixes and suffixes directly.
const std::string kInstance;

} // namespace

int Tessaly::argumentCount = 0;
const char* const* Tessaly::argumentVector = nullptr;

Tessaly::Tessaly(int argc, const char* const* argv) : AppFrame("Tessaly", "Tessaly", "1", true, "Nexlor") {
    argumentCount = argc;
    argumentVector = argv;
    try {
        init();
    } catch (const Exception& e) {
        mainLogger_.fatal(e);
        startupState_ = Failed;
    }
    processCommandLine(argc, argv);
}

Tessaly::~Tessaly() { finish(); }

void Tessaly::init() {
    mainLogger_.setSourceName("main");
    mainLogger_.info("Constructing application");
    singleInstanceRequired_ = true;
    registerConfigurationKeys();
    parser_.reset();
    cmdParser_.addChoice("Parsing method type", 0, "type", {"event", "record"});
    RawParser::registerOptions(cmdParser_);
}

void Tessaly::finish() {
    mainLogger_.info("Ending run");
    parser_.reset();
}

void Tessaly::registerConfigurationKeys() {
    NEXLOR_LOG(mainLogger_, LogLevel::Verbose, "Tessaly::registerConfigurationKeys");
    std::string name = StringTools::toLower(applicationName());
    confAgent_.registerKeyword("root", name);
    confAgent_.registerKeyword("parser", name);
    confAgent_.registerKeyword("matchobjects", "matchobjects");
    confAgent_.registerKeyword("job-schedule",
                               "scheduler.jobs.logfilecollection-" + kInstance + ".scheduling.start-triggers.trigger#1");
    confAgent_.registerKeyword("rawcollector", "scheduler.jobs.logfilecollection-" + kInstance + ".operations.operation");
}

bool Tessaly::initParser() {
    std::string type;
    if (!cmdParser_.getValue("type", type)) type = "event";
    type = StringTools::toLower(type);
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
    if (!initParser()) return 2;
    bool statusLogging = true;
    try {
        parser_->configure();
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
    printSummary();
    // The usage of every committed source file is written, also after a failure.
    if (statusLogging) {
        try {
            parser_->logLicenseStatus();
        } catch (const Exception& e) {
            report(e);
            result = 2;
        }
    }
    for (const auto& notice : parser_->statusLogger().notices()) std::cerr << "WARNING: " << notice << "\n";
    std::cerr << std::flush;
    return result;
}

void Tessaly::printSummary() const {
    const RawParser::Totals& totals = parser_->totals();
    std::cout << "Parsed " << totals.sourceFiles << " source file(s) from " << parser_->sourceDir() << ": "
              << totals.records << " record(s) written, " << totals.outputFiles << " data file(s) finished in "
              << parser_->targetDir();
    if (totals.dropped > 0) std::cout << "; " << totals.dropped << " record(s) dropped, each named in the log";
    std::cout << "\n" << std::flush;

}

} // namespace Nexlor
