/*
 * Runs an application's start-up and its main run. processCommandLine parses the arguments and
 * prints help, version or revision, recording in startupState_ whether the start failed or is
 * already finished. configure then works in three groups: keywords and the start-up log, then the
 * configuration file, then the file logger, the process-wide maximum log level, the
 * single-instance lock and the subclass hooks afterConfigured and afterCommandLineLogged.
 * configure reads -c and --debug from cmdParser_, so processCommandLine must run first. guardedRun
 * wraps run() so that any exception ends as a printed error, a fatal log entry and the exit value
 * 2; the lock kept in singleInstance_ is released by the destructor.
 */
#include "AppFrame.h"

#include "ConfOldFile.h"
#include "FileTools.h"
#include "StringTools.h"
#include "platform/Process.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

namespace NexlorCorelib {

AppFrame::AppFrame(const std::string& displayName, const std::string& applicationName, const std::string& version,
                   bool withBuiltIns, const std::string& company, const std::string& mainLoggerName)
    : ImsAgent("appframe"), mainLogger_(mainLoggerName), displayName_(displayName), applicationName_(applicationName),
      version_(version), company_(company) {
    if (!version_.empty()) cmdParser_.setVersion(version_);
    cmdParser_.setup(applicationName_, withBuiltIns, false, true);
    // The file logger starts at Error; configureFileLogger later sets the level taken from the
    // command line or the configuration.
    fileLogger_.setLevel(LogLevel::Error);
}

AppFrame::~AppFrame() {
    // A lock exists here only when takeSingleInstance stored one.
    if (singleInstance_) singleInstance_->release();
}

bool AppFrame::processCommandLine(int argc, const char* const* argv) {
    std::string message;
    // A refused command line is printed to standard output, marks the start as Failed and returns
    // false.
    if (!cmdParser_.parse(argc, argv, message)) {
        std::cout << "ERROR: " << message << "\n" << std::flush;
        startupState_ = Failed;
        return false;
    }
    std::vector<std::string> texts;
    // Help, version and revision are collected so that several requested together print as one
    // block. The method still returns true, so only the Finished state tells this case apart from
    // a normal start.
    if (cmdParser_.isSet('?')) texts.push_back(cmdParser_.usage());
    if (cmdParser_.isSet("version")) texts.push_back("Version=" + cmdParser_.version());
    if (cmdParser_.isSet("revision")) texts.push_back("Revision=" + cmdParser_.revision());
    if (!texts.empty()) {
        startupState_ = Finished;
        std::string joined;
        // The texts are joined by newlines with none after the last: two texts give
        // "usage\nVersion=x".
        for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
        std::cout << joined << std::flush;
    }
    return true;
}

// Replaces each ':' with '_', so "a:b" becomes "a_b", and appends "_" plus the process id when
// processIdInLogName_ is set.
std::string AppFrame::logName() const {
    std::string name = applicationName_;
    for (char& c : name)
        if (c == ':') c = '_';
    if (processIdInLogName_) name += "_" + std::to_string(Platform::processId());
    return name;
}

void AppFrame::openStartupLog() {
    std::string dir = FileTools::normalisePath(confAgent_.getLocalString("Resources\\StartupLogDir", false));
    if (logInSubDirectory_) dir += "/" + logName();
    fileLogger_.enable(dir, logName());
}

void AppFrame::printError(const Exception& failure) {
    std::cout << "ERROR: " << failure.oneLine() << "\n" << std::flush;
}

bool AppFrame::configure() {
    // Group A: keywords and the start-up log.
    try {
        registerConfigurationKeys();
        openStartupLog();
    } catch (const Exception& e) {
        // A failure in group A is logged as fatal and printed, and configure returns false before
        // the configuration file is read.
        frameLogger_.fatal(e);
        printError(e);
        return false;
    }
    NEXLOR_LOG(frameLogger_, LogLevel::Verbose, "Configuring");
    // Group B: the configuration file.
    try {
        ConfOldFile loader;
        loader.load(getConfigurationFileName(), true);
    } catch (const Configuration_ConfigurationFileNotFound& e) {
        // A file named with -c that is not there is a slip worth stopping
        // for; without -c the default file may be missing.
        if (cmdParser_.isSet('c')) {
            frameLogger_.fatal(e);
            printError(e);
            return false;
        }
        // Without -c, a missing default file is only logged at verbose, and configuration
        // continues without it.
        frameLogger_.verbose(e);
    } catch (const Exception& e) {
        frameLogger_.fatal(e);
        printError(e);
        return false;
    }
    // Group C: the file logger, the single instance and the subclass's steps.
    // A file logger that cannot be configured (a configuration without a default
    // severity, say) skips the subclass's steps like any failure of this group,
    // but the guard is taken all the same: two instances must never run at once.
    bool loggerConfigured = false;
    try {
        configureFileLogger();
        loggerConfigured = true;
    } catch (const Exception& e) {
        frameLogger_.verbose(e);
    }
    // Runs whether or not the logger was configured, so the process maximum never stays above what
    // the file logger writes.
    settleMaximumLevel();
    try {
        if (singleInstanceRequired_) takeSingleInstance();
        if (!loggerConfigured) return true;
        afterConfigured();
        std::string line;
        for (const auto& token : cmdParser_.tokens()) {
            if (!line.empty()) line += " ";
            // A token containing a space is quoted in the logged line: the token /a b appears as
            // "/a b".
            line += token.find(' ') != std::string::npos ? "\"" + token + "\"" : token;
        }
        NEXLOR_LOG(frameLogger_, LogLevel::Verbose, "AppFrame::configure: Command line:\n\t%", line);
        afterCommandLineLogged();
    } catch (const AlreadyRunning& e) {
        frameLogger_.fatal(e);
        printError(e);
        return false;
    } catch (const Exception& e) {
        frameLogger_.verbose(e);
    }
    return true;
}

std::string AppFrame::getConfigurationFileName() {
    NEXLOR_LOG(frameLogger_, LogLevel::Trace, "AppFrame::getConfigurationFileName");
    std::string name;
    // A file named with -c is used as given; otherwise the name is built from the configured
    // directory, and failing to read that directory is rethrown wrapped as
    // Configuration_NoConfigurationDir.
    if (!cmdParser_.getValue('c', name)) {
        std::string dir;
        try {
            dir = FileTools::normalisePath(confAgent_.getLocalString("Resources\\ConfigurationDir", false));
        } catch (const Exception& e) {
            NEXLOR_WRAP(Configuration_NoConfigurationDir, e);
        }
        // A slash is added only when missing; an empty directory gives a bare name such as
        // "app.conf" for the application "App".
        if (!dir.empty() && dir.back() != '/') dir += '/';
        name = dir + StringTools::toLower(applicationName_) + ".conf";
    }
    // The name is stored before the existence check, so configurationFile_ names the file even
    // when it is not found.
    configurationFile_ = name;
    if (!FileTools::exists(name))
        NEXLOR_THROW(Configuration_ConfigurationFileNotFound,
                     "@app-frame.configure.file-not-found{Configuration file \"%\" was not found};", name);
    return name;
}

// A debug level of 0 maps the severity text, ignoring case: "Critical" gives Error, "notice" gives
// Info, and unknown text gives None. Levels 1 to 5 map to fixed levels, with 2 and 3 both giving
// Debug; any other level gives None.
int AppFrame::levelOf(const std::string& severity, int debugLevel) {
    switch (debugLevel) {
    case 0: {
        std::string s = StringTools::toLower(severity);
        if (s == "fatal") return LogLevel::Fatal;
        if (s == "error" || s == "critical") return LogLevel::Error;
        if (s == "warning") return LogLevel::Warning;
        if (s == "notice") return LogLevel::Info;
        return LogLevel::None;
    }
    case 1: return LogLevel::Verbose;
    case 2:
    case 3: return LogLevel::Debug;
    case 4: return LogLevel::Trace;
    case 5: return LogLevel::Flood;
    default: return LogLevel::None;
    }
}

int AppFrame::getLogLevel() {
    NEXLOR_LOG(frameLogger_, LogLevel::Trace, "AppFrame::getLogLevel");
    std::string debug;
    // --debug wins, and the configuration keys are then not read at all.
    if (cmdParser_.getValue("debug", debug)) return logLevelFromName(debug);
    // If either key is missing and the read throws, configureFileLogger fails, and configure skips
    // the subclass steps.
    std::string severity = confAgent_.getString("log.channels.default.severity");
    int debugLevel = confAgent_.getInt16(StringTools::toLower(applicationName_) + ".log.debug-level");
    return levelOf(severity, debugLevel);
}

void AppFrame::configureFileLogger() {
    NEXLOR_LOG(frameLogger_, LogLevel::Verbose, "AppFrame::configureFileLogger");
    std::string dir;
    try {
        // Without a configured log directory, the start-up log directory is used, and it is
        // created first.
        dir = confAgent_.getDir("Nexlor.directories.log");
    } catch (const Exception& e) {
        frameLogger_.verbose(e);
        dir = FileTools::normalisePath(confAgent_.getLocalString("Resources\\StartupLogDir", false));
        FileTools::createDirectory(dir);
    }
    if (logInSubDirectory_) dir += "/" + logName();
    int level = getLogLevel();
    // The logger is disabled, given its new level, then enabled again in the chosen directory.
    fileLogger_.disable();
    fileLogger_.setLevel(level);
    // Only a level from 0 to 8 is passed on as the process-wide maximum.
    if (level >= 0 && level <= 8) Logger::setMaximumLevel(level);
    fileLogger_.enable(dir, logName());
}

void AppFrame::settleMaximumLevel() {
    // A disabled file logger counts as None; std::min lets this step lower the process maximum but
    // never raise it.
    int written = fileLogger_.isEnabled() ? fileLogger_.level() : LogLevel::None;
    Logger::setMaximumLevel(std::min(Logger::maximumLevel(), written));
}

void AppFrame::takeSingleInstance() {
    auto lock = std::make_unique<ProcessLock>(applicationName_ + "_Single");
    // When take(100) fails, takeOnce tells a lock that cannot be taken at all apart from one that
    // another run holds.
    if (!lock->take(100)) {
        std::string path = Platform::NamedLock::pathOf(lock->objectName());
        // A lock that cannot be taken at all is no other run.
        if (lock->takeOnce() == ProcessLock::Result::Error) {
            AlreadyRunning failure("@appframe.lock-failed{The single-instance lock \"%\" cannot be taken: its folder "
                                   "is missing, cannot be written, or may be written by other accounts - set "
                                   "NEXLOR_LOCK_DIR to a folder of this account};",
                                   locationMarker(__FILE__, __LINE__), makeParameters(path));
            throw failure;
        }
        AlreadyRunning failure("@appframe.already-running{Another instance of the application is already running - "
                               "cannot start another};",
                               locationMarker(__FILE__, __LINE__));
        failure.addInner(Exception("@appframe.lock-held{another run holds the lock \"%\"};", makeParameters(path)));
        throw failure;
    }
    // The guard passes to singleInstance_ and is held until the destructor releases it.
    singleInstance_ = std::move(lock);
}

// Each handler prints to standard output first, then logs a fatal entry inside its own catch-all,
// so a failing logger cannot throw out of here. Any exception gives 2; otherwise run()'s value is
// returned.
int AppFrame::guardedRun() {
    try {
        return run();
    } catch (const Exception& e) {
        printError(e);
        try {
            mainLogger_.fatal(e);
        } catch (...) {
        }
    } catch (const std::range_error&) {
        std::cout << "ERROR: STD range error\n" << std::flush;
        try {
            mainLogger_.fatal("@std-range-error{STD range error};");
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        std::cout << "ERROR: STD out of memory\n" << std::flush;
        try {
            mainLogger_.fatal("@std-out-of-memory{STD out of memory};");
        } catch (...) {
        }
    } catch (...) {
        std::cout << "ERROR: Unknown exception\n" << std::flush;
        try {
            mainLogger_.fatal("@unknown-exception{Unknown exception};");
        } catch (...) {
        }
    }
    return 2;
}

} // namespace NexlorCorelib
