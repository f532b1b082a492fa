/*
 * Drives the tessaly program end to end through ProgramFixture and checks what each run reports:
 * its exit code, its console text and the files it leaves behind. Each test first prepares a
 * configuration and, where needed, source logs or a held process lock, then calls run() with
 * command-line arguments and inspects the returned exit code and output. A failing run must end
 * with code 2 and print one "ERROR: " line that ends in a newline.
 */
#include "ProgramFixture.h"

#include "ProcessLock.h"

#include <cstdlib>

using namespace ProgramTest;

namespace {

class Program : public ProgramFixture {};

} // namespace

// Each case gives the arguments, the expected exit code and a text that must appear somewhere in
// the output; a case passes on a substring match, not on equal output.
TEST_F(Program, ExitCodes) {
    configuration("record");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"--help", 0, "--type"},
        {"--version", 0, "Version=1"},
        {"--revision", 0, "Revision="},
        {"--type bogus --disable-statlogging", 2, "ERROR: Invalid argument to 'type' option"},
        // No source file: a normal end.
        {"--type record --disable-statlogging", 0, "Parsed 0 source file(s)"},
        {"--type record --disable-statlogging --matchobjects " + dir() + "/nosuch.conf", 2,
         "Parameter \"match objects\" must be an existing file."},
        {"--type record --disable-statlogging --srcdir " + dir() + "/nosuch", 2, "does not exist or is not accessible"},
        {"--type record --disable-statlogging --resolution PT-1H", 2, "should be positive timespan"},
        // Spans are read whole: a slip is named, with the form to write.
        {"--type record --disable-statlogging --resolution P1H", 2,
         "ERROR: Option --resolution is \"P1H\", which is no span: write it as an ISO-8601 duration such as PT1H\n"},
        {"--type record --disable-statlogging --timeout P8H", 2, "ERROR: Option --timeout is \"P8H\""},
        {"--type record --disable-statlogging --timeout -PT1H", 2, "ERROR: Option --timeout is \"-PT1H\""},
    };
    for (const auto& c : cases) {
        RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << c.arguments << "\n" << result.output;
        // A failure is one "ERROR: " line, ended like every line.
        if (c.exitCode == 2) {
            // rfind with position 0 only matches at the very start, so this checks that the output
            // begins with "ERROR: " rather than merely containing it.
            EXPECT_EQ(result.output.rfind("ERROR: ", 0), 0u) << c.arguments << "\n" << result.output;
            EXPECT_EQ(result.output.back(), '\n') << c.arguments;
        }
    }
}

// Whatever ends a run before the parser starts says so on the console.
TEST_F(Program, StartFailuresAreNamedOnTheConsole) {
    configuration("record");
    {
        // The lock is held here under the name the second run is expected to take, so that run
        // must find it taken and refuse to start.
        NexlorCorelib::ProcessLock held("Tessaly_Single");
        ::setenv("NEXLOR_LOCK_DIR", (dir() + "/locks").c_str(), 1);
        // The variable is set before take() and before the run, and it is removed right after the
        // run so that later runs in this test do not inherit it.
        ASSERT_TRUE(held.take(100));
        RunResult second = run("--type record --disable-statlogging");
        ::unsetenv("NEXLOR_LOCK_DIR");
        EXPECT_EQ(second.exitCode, 2);
        // The expected text is a prefix that ends at the lock directory, so any lock file name
        // under it matches.
        EXPECT_NE(second.output.find("ERROR: Another instance of the application is already running - cannot start "
                                     "another: another run holds the lock \"" + dir() + "/locks/"),
                  std::string::npos)
            << second.output;
    }
    // A resolution in the configuration that is no span.
    std::string conf = dir() + "/conf/tessaly.conf";
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const char* slip : {"2x", "hourly"}) {
        std::string changed = text;
        // 27 is the length of the text resolution(TimeSpan) = "0s", quotes included, so exactly
        // that setting is replaced. If the configuration lacks that text, find returns npos and
        // replace throws.
        changed.replace(changed.find("resolution(TimeSpan) = \"0s\""), 27, std::string("resolution(TimeSpan) = \"") + slip + "\"");
        std::ofstream(conf) << changed;
        RunResult result = run("--type record --disable-statlogging");
        EXPECT_EQ(result.exitCode, 2) << slip;
        EXPECT_NE(result.output.find(std::string("is \"") + slip + "\", which is no span"), std::string::npos)
            << result.output;
    }
}

TEST_F(Program, BrokenConfigurationFileEndsWithTwo) {
    // The braces are never closed, so the file cannot be parsed; the error must name the file.
    std::ofstream(dir() + "/conf/tessaly.conf") << "tessaly(String) = \"\" { source(String) = \"\" {";
    RunResult result = run("--disable-statlogging");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_EQ(result.output.rfind("ERROR: ", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("tessaly.conf"), std::string::npos) << result.output;
}

TEST_F(Program, StatusFilesAreWrittenUnlessSwitchedOff) {
    configuration("record");
    // The same two-line source log is written again before each of the three runs, so every run
    // starts from the same input.
    auto sources = [&] {
        sourceLog("a.data", {"2011-03-27 08:00:00 logon  Modeler/solid_core v5.2 alice@ws1 auth=A1 count=2",
                             "2011-03-27 09:00:00 logoff Modeler/solid_core v5.2 alice@ws1 auth=A1"});
    };
    sources();
    RunResult off = run("--type record --disable-statlogging");
    ASSERT_EQ(off.exitCode, 0) << off.output;
    // With statistics logging off, the lookout folder stays empty and neither temporary file is
    // created.
    EXPECT_TRUE(std::filesystem::is_empty(dir() + "/lookout"));
    EXPECT_FALSE(std::filesystem::exists(data() + "license-usage-.temp"));
    EXPECT_FALSE(std::filesystem::exists(data() + "products-info-.temp"));

    // The same, switched off in the configuration.
    setting("disable-statlogging(Bool) = \"true\" {}");
    sources();
    RunResult configuredOff = run("--type record");
    ASSERT_EQ(configuredOff.exitCode, 0) << configuredOff.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir() + "/lookout"));
    EXPECT_FALSE(std::filesystem::exists(data() + "license-usage-.temp"));

    // A window of PT0 lists the uses of 2011 (the default window, a day, would not).
    configuration("record");
    // The comment above says the default window would miss these uses; PT0 sets the window to zero
    // so they appear in the status file.
    setting("status-window(TimeSpan) = \"PT0\" {}");
    sources();
    RunResult on = run("--type record");
    ASSERT_EQ(on.exitCode, 0) << on.output;
    std::ifstream in(dir() + "/lookout/status-Modeler.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\npolling-interval=900\npolling-offset=0\ncollector=tessaly\nproduct=Modeler\n"), std::string::npos)
        << text;
    // The entry comes from the logon line, whose count=2 appears as the third field.
    EXPECT_NE(text.find("\nentry=alice::ws1:2:0::1301212800\n"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(data() + "license-usage-.temp"));
    EXPECT_TRUE(std::filesystem::exists(data() + "products-info-.temp"));
}
