/*
 * Tests how Skiffer builds its settings: the normal form of data directories, the parsing of
 * configuration text, command-line options with their exact error, warning and usage texts, and
 * how a configuration file is found, merged with options and reported when it is missing,
 * incomplete or unreadable. The SettingsTest fixture moves the working directory into a fresh
 * temporary directory for each test and moves it back afterwards, so the fallback search for
 * skiffer.conf in the current directory only sees what that test writes there. Tests that use only
 * static members need no fixture.
 */
#include "Skiffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace Nexlor;
using TestSupport::writeFile;

namespace {

// Captures printUsage once, so expected failure texts can end with exactly the usage the program
// prints.
std::string usageText() {
    std::ostringstream out;
    Skiffer::printUsage(out);
    return out.str();
}

// Runs the settings step in a scratch current directory.
class SettingsTest : public ::testing::Test {
protected:
    // The previous directory is saved before chdir so TearDown can return to it; a failed chdir
    // ends the test, since a fallback search would otherwise look in an unknown directory.
    void SetUp() override {
        char buffer[4096];
        previous_ = ::getcwd(buffer, sizeof buffer);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

    // establishSettings takes the whole argument vector with the program name first, as argv would
    // have it, so the name is prepended here.
    bool establish(std::vector<std::string> args) {
        args.insert(args.begin(), "skiffer");
        return skiffer.establishSettings(args);
    }

    // Declaration order matters: out must be constructed before skiffer, which is built around it.
    TestSupport::TempDir dir;
    std::ostringstream out;
    Skiffer skiffer{out};

private:
    std::string previous_;
};

} // namespace

// Backslashes become slashes, repeated slashes collapse, "." disappears and ".." removes the
// previous part. For an absolute path, ".." above the root is dropped ("/a/b/../../.." gives "/"),
// while a leading ".." of a relative path stays ("../up/"). An empty path becomes "./".
TEST(DataDirectory, NormalFormCollapsesSlashesResolvesDotsAndEndsWithSlash) {
    struct Case {
        std::string given, normal;
    };
    const Case cases[] = {
        {"/Data//Logs/./a/../", "/Data/Logs/"},
        {"/tmp", "/tmp/"},
        {"\\srv\\\\Logs\\", "/srv/Logs/"},
        {"/a/b/../../..", "/"},
        {"rel/./x/..", "rel/"},
        {"../up", "../up/"},
        {"", "./"},
    };
    for (const auto& c : cases) EXPECT_EQ(Skiffer::normaliseDataDirectory(c.given), c.normal) << c.given;
    EXPECT_EQ(Skiffer::defaultDataDirectory(), "/tmp/");
}

// Keys and values are split at the first '=' and not trimmed, so "server " is a different key from
// "server". A line without '=' is not discarded but becomes the start of the next key ("junk
// line\nserver"), a repeated key keeps its last value, and blanks before the first key are skipped
// while a newline after a blank line stays in the next key.
TEST(ConfigurationText, KeysAndValuesAreTakenExactlyAsWritten) {
    using Pairs = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        Pairs pairs;
    };
    const Case cases[] = {
        {"[skiffer]\r\nserver=host\r\nport=7000\r\nlog-dir=/x\r\n",
         Pairs{{"server", "host"}, {"port", "7000"}, {"log-dir", "/x"}}},
        {"server =host\nport= 1\n", Pairs{{"server ", "host"}, {"port", " 1"}}},
        {"junk line\nserver=a=b\n", Pairs{{"junk line\nserver", "a=b"}}},
        {"server=first\nserver=second", Pairs{{"server", "second"}}},
        {"\n\t  port=1\n\nserver=x", Pairs{{"port", "1"}, {"\nserver", "x"}}},
        {"no pairs at all", Pairs{}},
    };
    for (const auto& c : cases) EXPECT_EQ(Skiffer::parseConfiguration(c.text), c.pairs) << c.text;
}

// A server given on the command line is enough: port 7478 and the directory "/tmp/" are filled in
// without any output.
TEST_F(SettingsTest, ServerAloneNeedsNoFileAndUsesDefaults) {
    ASSERT_TRUE(establish({"-s", "collector.example"}));
    EXPECT_EQ(skiffer.server, "collector.example");
    EXPECT_EQ(skiffer.port, 7478u);
    EXPECT_EQ(skiffer.dataDirectories, std::set<std::string>{"/tmp/"});
    EXPECT_EQ(out.str(), "");
}

// Each case uses a fresh client so output does not pile up across cases. An option at the end with
// no value fails with the usage text, even an unknown one; help requests fail with usage alone,
// even after other options; an unknown option with a value only warns; and "-l" without a server
// asks for a configuration file. The first real argument labels each failure.
TEST_F(SettingsTest, CommandLineFailuresPrintTheirTexts) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string output;
    };
    const Case cases[] = {
        {{"-s"}, false, "ERROR: Missing argument for -s\n" + usageText()},
        {{"-s", "h", "-p"}, false, "ERROR: Missing argument for -p\n" + usageText()},
        {{"--help"}, false, usageText()},
        {{"-?"}, false, usageText()},
        {{"/?", "-s", "h"}, false, usageText()},
        {{"-x", "value", "-s", "h"}, true, "WARNING: Unknown \"-x\" - ignoring it\n"},
        {{"-l", "/a"}, false, "ERROR: Have no configuration file\n"},
        {{"-x"}, false, "ERROR: Missing argument for -x\n" + usageText()},
    };
    for (const auto& c : cases) {
        std::ostringstream output;
        Skiffer fresh(output);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "skiffer");
        EXPECT_EQ(fresh.establishSettings(args), c.ok) << args[1];
        EXPECT_EQ(output.str(), c.output) << args[1];
    }
}

// Every line, the empty ones included, ends with a newline; the trailing blank in the log
// directory line is part of the expected text.
TEST(Usage, TextIsExact) {
    const char* lines[] = {
        "Usage: skiffer [<options>]",
        "",
        "Options:",
        " -c <configuration-file> : Specify a configuration file",
        " -s <server>             : Specify server name",
        " -p <port>               : Specify server port",
        " -l <path>               : Log directory",
        "",
        "If you don't specify port, 7478 will be used.",
        "If you don't specify log dir, C:/temp for Windows and /tmp for Unix will be used. ",
        "If you specify a configuration file, none of the other",
        "options are required.",
        "",
        "If you don't specify any options, skiffer will look",
        "for the configuration file in the following place:",
        "",
        " - <current dir>/skiffer.conf",
        "",
        "If no configuration file is found, skiffer will exit with",
        "error",
        "",
    };
    std::string expected;
    for (const char* line : lines) expected += std::string(line) + "\n";
    EXPECT_EQ(usageText(), expected);
}

// dataDirectories is a set of normal forms, so three spellings of "/d/x/" leave one entry.
TEST_F(SettingsTest, DirectoriesThatNormaliseAlikeAreKeptOnce) {
    ASSERT_TRUE(establish({"-s", "h", "-l", "/d//x/", "-l", "/d/./x", "-l", "/d/y/../x"}));
    EXPECT_EQ(skiffer.dataDirectories, std::set<std::string>{"/d/x/"});
}

// The file's port wins over "-p 9", and "7001x" reads as 7001 because only the leading digits
// count. The directory from the file is added to the default one rather than replacing it.
TEST_F(SettingsTest, ConfigurationFileGivesServerPortDirectoryAndTimeout) {
    writeFile(dir / "my.conf", "[skiffer]\nserver=collector\nport=7001x\nlog-dir=/var//data\ntimeout=5\n");
    ASSERT_TRUE(establish({"-c", dir / "my.conf", "-p", "9"}));
    EXPECT_EQ(skiffer.server, "collector");
    EXPECT_EQ(skiffer.port, 7001u);
    EXPECT_EQ(skiffer.timeoutSeconds, 5);
    EXPECT_EQ(out.str(), "") << "a file that exists is used without a word";
    EXPECT_EQ(skiffer.dataDirectories, (std::set<std::string>{"/tmp/", "/var/data/"}))
        << "the default directory stays beside the file's";
}

// The local file is removed before each case so the second case cannot find the one the first case
// wrote. Because the working directory is dir, the fallback path is dir/skiffer.conf. The warning
// naming the absent file comes first whether or not the fallback succeeds.
TEST_F(SettingsTest, MissingNamedFileIsNamedBeforeAnyFallBack) {
    struct Case {
        bool localFile;
        bool ok;
        std::string output;
    };
    const std::string absent = dir / "absent.conf", local = dir / "skiffer.conf";
    const Case cases[] = {
        {true, true, "WARNING: Configuration file \"" + absent + "\" does not exist - using \"" + local + "\" instead\n"},
        {false, false,
         "WARNING: Configuration file \"" + absent + "\" does not exist\nERROR: Have no configuration file\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(local);
        if (c.localFile) writeFile(local, "server=local\nport=1\nlog-dir=/l\n");
        std::ostringstream output;
        Skiffer fresh(output);
        EXPECT_EQ(fresh.establishSettings({"skiffer", "-c", absent}), c.ok) << c.localFile;
        EXPECT_EQ(output.str(), c.output);
        if (c.ok) {
            EXPECT_EQ(fresh.server, "local");
        }
    }
}

// "server =" has a blank before '=', so its key is "server " and the real server key counts as
// missing; the list names only the keys still absent, server before log-dir.
TEST_F(SettingsTest, MissingKeysAreListedWithHints) {
    writeFile(dir / "skiffer.conf", "server =blank-before-equals\nport=1\n");
    EXPECT_FALSE(establish({}));
    EXPECT_EQ(out.str(), "ERROR: Configuration file does not contain (all) required elements.\n"
                         "Missing elements:\n"
                         "   server=<server-name>\n"
                         "   log-dir=<path>\n"
                         "Configuration file:\n"
                         "   \"" + dir.path() + "/skiffer.conf\"\n");
}

// A directory named skiffer.conf is found but cannot be loaded, which gives the load error rather
// than the missing-file one.
TEST_F(SettingsTest, UnreadableFileIsReported) {
    std::filesystem::create_directory(dir / "skiffer.conf");
    EXPECT_FALSE(establish({}));
    EXPECT_EQ(out.str(), "ERROR: Failed to load configuration file:\n   \"" + dir.path() + "/skiffer.conf\"\n");
}
