/*
 * Drives the application frame through a small TestApp whose run executes a replaceable function,
 * inside a fixture that sends the registry file and the lock directory to a scratch directory
 * through environment variables. Each test builds a fresh application and feeds it a command line
 * through commandLine(), which supplies the executable token. It then calls configure() or
 * guardedRun() and checks the console text captured by gtest, the records caught by LogSpy, and
 * the levels left on the file logger and the process-wide maximum. Tests on the single-instance
 * guard hold a ProcessLock of the same name themselves to act as the running instance.
 */
#include "AppFrame.h"
#include "WinRegistry.h"

#include "LogSpy.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

// A small application on the frame; its run does what the test asks.
class TestApp : public AppFrame {
public:
    // The tests rely on the built-in options (help, version, revision, debug and -c) and on the
    // name TestApp, whose guard they collide with by taking a ProcessLock named TestApp_Single.
    explicit TestApp(bool single = true) : AppFrame("Test Application", "TestApp", "1.2.3.4", true, "Nexlor") {
        // Tests that must not touch the guard pass false, so a lock held by another test or pass
        // cannot refuse them.
        singleInstanceRequired_ = single;
    }
    // run() calls this; a test swaps it to return a chosen code or to throw.
    std::function<int()> body = [] { return 0; };

protected:
    void init() override {}
    void finish() override {}
    int run() override { return body(); }
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file the frame reads or writes in these tests stays under the scratch directory:
        // logs, configuration and locks.
        fs::create_directories(dir + "/logs");
        fs::create_directories(dir + "/conf");
        fs::create_directories(dir + "/locks");
        ::setenv("NEXLOR_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        ::setenv("NEXLOR_LOCK_DIR", (dir + "/locks").c_str(), 1);
        // Written after NEXLOR_REGISTRY names the scratch registry file, so the frame finds its
        // start-up log and configuration directories in the scratch tree.
        WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "StartupLogDir", dir + "/logs");
        WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "ConfigurationDir", dir + "/conf");
    }
    void TearDown() override {
        // configure() and --debug lower the process-wide maximum level; restoring Trace keeps one
        // test's level from filtering the log calls of the next.
        Logger::setMaximumLevel(LogLevel::Trace);
        ::unsetenv("NEXLOR_REGISTRY");
        ::unsetenv("NEXLOR_LOCK_DIR");
    }
    // Prepends the executable token that the parser consumes first; argv holds pointers into args,
    // which lives until the call returns.
    bool commandLine(AppFrame& app, std::vector<std::string> args) {
        args.insert(args.begin(), "testapp");
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        return app.processCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // Writes the default configuration file with a default-channel severity, the application's
    // debug level and the log directory, giving the level lookup both of its inputs.
    void configuration(const std::string& severity, int debugLevel) {
        std::ofstream(dir + "/conf/testapp.conf")
            << "log(String) = \"\" { channels(String) = \"\" { default(String) = \"\" { severity(String) = \"" << severity
            << "\" {} } } }\n"
            << "testapp(String) = \"\" { log(String) = \"\" { debug-level(Integer) = \"" << debugLevel << "\" {} } }\n"
            << "Nexlor(String) = \"\" { directories(String) = \"\" { log(DirName) = \"" << dir << "/logs\" {} } }\n";
    }
    // Declared before dir, which binds to its path: members are initialised in declaration order.
    ScratchDir scratch{"appframe"};
    const std::string& dir = scratch.path();
};

} // namespace

TEST_F(Frame, HelpVersionAndRevisionEndTheStartWithTheirTexts) {
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    // A <usage> prefix stands for the parser's own usage text, which is built at run time and so
    // is not spelled out in the case.
    const Case cases[] = {
        {{"--version"}, "Version=1.2.3.4"},
        {{"--revision"}, "Revision=17949"},
        {{"--version", "--revision"}, "Version=1.2.3.4\nRevision=17949"},
        {{"-?", "--version"}, "<usage>\nVersion=1.2.3.4"},
    };
    for (const auto& c : cases) {
        TestApp app(false);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(commandLine(app, c.args));
        std::string printed = ::testing::internal::GetCapturedStdout();
        std::string expected = c.printed;
        // rfind at position 0 tests for the prefix; substr(7) drops the seven characters of
        // <usage>.
        if (expected.rfind("<usage>", 0) == 0) expected = app.commandLine().usage() + expected.substr(7);
        EXPECT_EQ(printed, expected) << c.args[0];
        // Each of these texts ends the start with state Finished (2), although processCommandLine
        // still returns true.
        EXPECT_EQ(app.startupState(), AppFrame::Finished);
    }
    TestApp wrong(false);
    ::testing::internal::CaptureStdout();
    // An unknown long option prints only the error line; the name shown is the token without its
    // two dashes.
    EXPECT_FALSE(commandLine(wrong, {"--bogus"}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: Unknown option 'bogus'\n");
    TestApp plain(false);
    EXPECT_TRUE(commandLine(plain, {}));
    // With no arguments nothing is printed and the start goes on to configure().
    EXPECT_EQ(plain.startupState(), AppFrame::Continue);
}

// The default file may be missing; one named with -c that is not there stops
// the start, and the file is named on the console.
TEST_F(Frame, MissingConfigurationFileIsFatalOnlyWhenNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
        bool configured;
    };
    // The second case names CONF/other.conf under the scratch directory; only conf exists there,
    // so that file is missing.
    for (const auto& c : {Case{{}, "/conf/testapp.conf", true}, Case{{"-c", "CONF/other.conf"}, "/CONF/other.conf", false}}) {
        LogSpy spy;
        TestApp app;
        std::vector<std::string> args = c.args;
        // c is const in this loop, so the path is made absolute on a copy of its arguments.
        if (!args.empty()) args[1] = dir + "/" + args[1];
        ASSERT_TRUE(commandLine(app, args));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(app.configure(), c.configured) << ::testing::PrintToString(spy.lines);
        std::string printed = ::testing::internal::GetCapturedStdout();
        std::string message = "Configuration file \"" + dir + c.named + "\" was not found";
        // The same missing-file message is a verbose note for the default file and a fatal record
        // for a named one; only the fatal case prints an ERROR line.
        EXPECT_TRUE(spy.saw(c.configured ? LogLevel::Verbose : LogLevel::Fatal, message)) << c.named;
        EXPECT_EQ(printed, c.configured ? "" : "ERROR: " + message + "\n");
    }
}

TEST_F(Frame, SecondInstanceFailsWithTheAlreadyRunningMessage) {
    // A configuration that yields a log level, so the refusal is checked while logging works.
    configuration("error", 0);
    // Acts as the running instance by holding the lock name that the frame's guard uses for
    // TestApp.
    ProcessLock first("TestApp_Single");
    ASSERT_TRUE(first.take(100));
    LogSpy spy;
    TestApp second;
    ASSERT_TRUE(commandLine(second, {}));
    EXPECT_FALSE(second.configure());
    EXPECT_TRUE(spy.saw(LogLevel::Fatal, "AlreadyRunning: @appframe.already-running{Another instance"));
    // Once the first instance lets go, a new application takes the guard and configures.
    first.release();
    TestApp third;
    ASSERT_TRUE(commandLine(third, {}));
    EXPECT_TRUE(third.configure());
}

// The guard must not depend on the logging set-up: a configuration that gives no
// default severity (or no configuration at all) makes the level lookup fail.
TEST_F(Frame, SecondInstanceIsRefusedWhateverTheLoggingSetUp) {
    struct Case {
        const char* what;
        std::string configuration; // empty: no configuration file
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no configuration file", "", {}},
        {"no default severity", "testapp(String) = \"\" { log(String) = \"\" { debug-level(Integer) = \"1\" {} } }\n", {}},
        {"severity but no debug level", "log(String) = \"\" { channels(String) = \"\" { default(String) = \"\" { "
                                        "severity(String) = \"error\" {} } } }\n", {}},
        {"level from the command line", "", {"--debug", "info"}},
    };
    for (const auto& c : cases) {
        // Each pass starts from its own configuration file, or from none.
        fs::remove(dir + "/conf/testapp.conf");
        if (!c.configuration.empty()) std::ofstream(dir + "/conf/testapp.conf") << c.configuration;
        {
            ProcessLock first("TestApp_Single");
            ASSERT_TRUE(first.take(100));
            LogSpy spy;
            TestApp second;
            ASSERT_TRUE(commandLine(second, c.args));
            EXPECT_FALSE(second.configure()) << c.what;
            EXPECT_TRUE(spy.saw(LogLevel::Fatal, "AlreadyRunning: @appframe.already-running{")) << c.what;
        }
        TestApp alone;
        ASSERT_TRUE(commandLine(alone, c.args));
        EXPECT_TRUE(alone.configure()) << c.what;
        // A lock tried after alone configured must find the name held, which shows that alone kept
        // the guard.
        ProcessLock other("TestApp_Single");
        EXPECT_EQ(other.takeOnce(), ProcessLock::Result::HeldElsewhere) << "the running instance holds the guard: " << c.what;
    }
}

TEST_F(Frame, LogLevelsFromSeverityAndDebugLevel) {
    struct Case {
        std::string severity;
        int debugLevel, level;
    };
    // Critical maps like error and an unknown name like loud gives 0; with error, debug levels 1
    // to 5 give 5 to 8 and 6 gives 0 again.
    const Case cases[] = {
        {"none", 0, 0},   {"fatal", 0, 1}, {"error", 0, 2},   {"Critical", 0, 2}, {"warning", 0, 3},
        {"notice", 0, 4}, {"loud", 0, 0},  {"error", 1, 5},   {"error", 2, 6},    {"error", 3, 6},
        {"error", 4, 7},  {"error", 5, 8}, {"error", 6, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AppFrame::levelOf(c.severity, c.debugLevel), c.level) << c.severity << c.debugLevel;

    // Severity critical and debug level 0: the computed level, the file logger and the
    // process-wide maximum must all end at Error.
    configuration("critical", 0);
    {
        TestApp app;
        ASSERT_TRUE(commandLine(app, {}));
        ASSERT_TRUE(app.configure());
        EXPECT_EQ(app.getLogLevel(), LogLevel::Error);
        EXPECT_EQ(app.fileLogger().level(), LogLevel::Error);
        EXPECT_EQ(Logger::maximumLevel(), LogLevel::Error);
    }
    {
        TestApp app;
        ASSERT_TRUE(commandLine(app, {"--debug", "trace"}));
        // The file is replaced after the command line is parsed but before configure(), and says
        // nothing about logging.
        std::ofstream(dir + "/conf/testapp.conf") << "nothing(String) = \"here\" {}\n";
        ASSERT_TRUE(app.configure());
        EXPECT_EQ(app.getLogLevel(), LogLevel::Trace) << "the option wins without reading the configuration";
        EXPECT_EQ(app.fileLogger().level(), LogLevel::Trace);
    }
}

// A log call that the file logger would not write must be filtered at the call,
// before any text is built, also when the logging set-up failed half-way.
TEST_F(Frame, LogCallsNoReceiverWritesAreFilteredAtTheCall) {
    struct Case {
        const char* what;
        std::string configuration; // empty: no configuration file
        std::vector<std::string> args;
        int written;
    };
    // Severity without a debug level, the set-up that makes the level lookup fail.
    const std::string severityOnly =
        "log(String) = \"\" { channels(String) = \"\" { default(String) = \"\" { severity(String) = \"warning\" {} } } }\n";
    const Case cases[] = {
        {"severity but no debug level", severityOnly, {}, LogLevel::Error},
        {"no configuration file", "", {}, LogLevel::Error},
        {"debug level but no severity", "testapp(String) = \"\" { log(String) = \"\" { debug-level(Integer) = \"1\" {} } }\n",
         {}, LogLevel::Error},
        {"level from the command line", severityOnly, {"--debug", "info"}, LogLevel::Info},
    };
    for (const auto& c : cases) {
        // Parsing --debug and configuring both move the process-wide maximum, so each pass starts
        // again from Trace.
        Logger::setMaximumLevel(LogLevel::Trace);
        fs::remove(dir + "/conf/testapp.conf");
        if (!c.configuration.empty()) std::ofstream(dir + "/conf/testapp.conf") << c.configuration;
        TestApp app(false);
        ASSERT_TRUE(commandLine(app, c.args));
        // The result is not checked: in these half-failed set-ups only the resulting levels
        // matter.
        app.configure();
        EXPECT_EQ(app.fileLogger().level(), c.written) << c.what;
        Logger caller("caller");
        // A fresh logger is filtered by the process-wide maximum: it must be enabled at the
        // written level and not one level above.
        EXPECT_TRUE(caller.isEnabled(c.written)) << c.what;
        EXPECT_FALSE(caller.isEnabled(c.written + 1)) << c.what;
    }
}

TEST_F(Frame, CommandLineIsLoggedWithQuotes) {
    configuration("error", 1);
    LogSpy spy;
    TestApp app;
    // A file name with a space, which the logged command line must quote.
    std::ofstream(dir + "/conf/my file.conf") << "log(String) = \"\" {}\n";
    ASSERT_TRUE(commandLine(app, {"-c", dir + "/conf/my file.conf", "--debug", "verbose"}));
    ASSERT_TRUE(app.configure());
    // Only the argument containing a space gets quotes; --debug verbose is what lets this Verbose
    // record through.
    EXPECT_TRUE(spy.saw(LogLevel::Verbose, "AppFrame::configure: Command line:\n\ttestapp -c \"" + dir +
                                               "/conf/my file.conf\" --debug verbose"));
}

TEST_F(Frame, GuardedRunTurnsEveryFailureIntoTwo) {
    struct Case {
        std::function<int()> body;
        std::string printed;
        int code;
    };
    // A plain return passes through with no text; each kind of throw maps to its own ERROR line
    // and to code 2.
    const Case cases[] = {
        {[] { return 7; }, "", 7},
        {[]() -> int { throw Exception("@app.run.failed{Failed with %};", makeParameters(std::string("x"))); },
         "ERROR: Failed with x\n", 2},
        {[]() -> int { throw std::range_error("r"); }, "ERROR: STD range error\n", 2},
        {[]() -> int { throw std::bad_alloc(); }, "ERROR: STD out of memory\n", 2},
        {[]() -> int { throw 42; }, "ERROR: Unknown exception\n", 2},
    };
    for (const auto& c : cases) {
        LogSpy spy;
        TestApp app(false);
        app.body = c.body;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(app.guardedRun(), c.code);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        if (c.code == 2) {
            // LogSpy lines begin with the level number, and 1 is the fatal level, as levelOf maps
            // fatal.
            EXPECT_EQ(spy.lines.empty() ? "" : spy.lines.back().substr(0, 2), "1 ") << "logged at fatal: " << c.printed;
        }
    }
}
