// The base of a command-line application of the log parser. It owns the
// command-line parser, the configuration store, the system information
// service, a configuration agent, its loggers and the file logger, and runs the
// fixed start-up: command line, configuration keywords, start-up log,
// configuration file (old format), file logger from the configuration,
// single-instance guard; then the application's run inside a guard that turns
// every failure into a printed text and exit code 2.
#pragma once

#include "CmdParser.h"
#include "ConfAgent.h"
#include "ConfBase.h"
#include "Exception.h"
#include "FileLogger.h"
#include "Ims.h"
#include "Logger.h"
#include "ProcessLock.h"
#include "SystemBase.h"

#include <memory>
#include <string>

namespace NexlorCorelib {

class AppFrame : public ImsAgent {
public:
    NEXLOR_EXCEPTION(AlreadyRunning);
    NEXLOR_EXCEPTION(Configuration_NoConfigurationDir);
    NEXLOR_EXCEPTION(Configuration_ConfigurationFileNotFound);

    enum StartupState : int { Continue = 0, Finished = 2, Failed = 3 };

    AppFrame(const std::string& displayName, const std::string& applicationName, const std::string& version,
             bool withBuiltIns, const std::string& company, const std::string& mainLoggerName = "main");
    ~AppFrame() override;

    // Parses the arguments; prints "ERROR: <message>" on failure, and the usage,
    // "Version=..." or "Revision=..." texts when asked (start-up state 2).
    bool processCommandLine(int argc, const char* const* argv);
    // The start-up steps after the command line; false when the program must stop.
    // The single-instance guard (when required) is taken whatever the logging set-up.
    bool configure();
    // run() inside the guard: any failure is printed and gives 2.
    int guardedRun();

    // One "ERROR: ..." line on the console for a failure that ends the run.
    static void printError(const Exception& failure);

    int getLogLevel();
    void configureFileLogger();
    // Once the file logger is set up (or failed to be): the process-wide level
    // is lowered to what the file logger writes (none while it is off), so that
    // a log call no receiver would write costs one comparison, whatever set the
    // levels. The file logger is the only receiver of records in the programs.
    void settleMaximumLevel();
    std::string getConfigurationFileName();
    // The configuration file looked for at start-up (whether it exists or not).
    const std::string& configurationFile() const { return configurationFile_; }
    void openStartupLog();
    void takeSingleInstance();

    int startupState() const { return startupState_; }
    const std::string& applicationName() const { return applicationName_; }
    const std::string& displayName() const { return displayName_; }
    CmdParser& commandLine() { return cmdParser_; }
    FileLogger& fileLogger() { return fileLogger_; }

    // The level a configured severity and debug level give.
    static int levelOf(const std::string& severity, int debugLevel);

protected:
    virtual void init() = 0;
    virtual void finish() = 0;
    virtual void registerConfigurationKeys() {}
    virtual void afterConfigured() {}
    virtual void afterCommandLineLogged() {}
    virtual int run() = 0;
    virtual int onMessage(ImsMessage&) { return NotHandled; }
    virtual int onHookedMessage(std::uint64_t, ImsMessage&) { return NotHandled; }
    int receiveMessage(ImsMessage& message) override { return onMessage(message); }
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override {
        return onHookedMessage(hookId, message);
    }

    // The file name of the log: the application name with ':' as '_' (and the process id when asked).
    std::string logName() const;

    Logger frameLogger_{"appframe"};
    SystemBase system_;
    ConfBase confBase_;
    Logger mainLogger_;
    FileLogger fileLogger_;
    CmdParser cmdParser_;
    ConfAgent confAgent_;
    bool singleInstanceRequired_ = false;
    std::unique_ptr<ProcessLock> singleInstance_;
    int startupState_ = Continue;
    bool logInSubDirectory_ = false;
    bool processIdInLogName_ = false;

private:
    std::string configurationFile_;
    std::string displayName_;
    std::string applicationName_;
    std::string version_;
    std::string company_;
};

} // namespace NexlorCorelib
