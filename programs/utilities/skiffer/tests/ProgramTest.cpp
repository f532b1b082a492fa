// The skiffer program as a user runs it: exit codes and printed texts.
#include "CollectorFixture.h"
#include "Skiffer.h"
#include "platform/NamedLock.h"

#include <cstdio>
#include <sys/wait.h>

using namespace Nexlor;
using TestSupport::exists;

namespace {

struct Outcome {
    int exitCode;
    std::string output;
};

class Program : public CollectorFixture {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "locks");
        ::setenv("NEXLOR_LOCK_DIR", (dir / "locks").c_str(), 1);
    }

    // Runs skiffer in the scratch directory with the given arguments.
    Outcome run(const std::vector<std::string>& args) {
        std::string command = "cd '" + dir.path() + "' && '" SKIFFER_BINARY "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " 2>&1";
        Outcome outcome{-1, ""};
        std::FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
        int status = ::pclose(pipe);
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        return outcome;
    }

    static std::string usage() {
        std::ostringstream out;
        Skiffer::printUsage(out);
        return out.str();
    }
};

} // namespace

TEST_F(Program, SettingsFailuresEndWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"--help"}, usage()},
        {{"-s"}, "ERROR: Missing argument for -s\n" + usage()},
        {{}, "ERROR: Have no configuration file\n"},
    };
    for (const auto& c : cases) {
        Outcome o = run(c.args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.output, c.output);
    }
}

TEST_F(Program, SecondInstanceEndsSilentlyWithTwentyOne) {
    Platform::NamedLock held;
    ASSERT_TRUE(held.tryAcquire("NexlorSkiffer"));
    Outcome o = run({"--help"});
    EXPECT_EQ(o.exitCode, 21);
    EXPECT_EQ(o.output, "");
    held.release();
    EXPECT_EQ(run({"--help"}).exitCode, 2);
}

TEST_F(Program, ConfiguredRunSendsEverythingAndEndsWithZero) {
    startCollector();
    std::string d = dataDir({{"one.data", "first file"}, {"two.send", "second file"}});
    TestSupport::writeFile(dir / "skiffer.conf", "[skiffer]\nserver=127.0.0.1\nport=" + std::to_string(port) +
                                                     "\nlog-dir=" + d + "\ntimeout=5\n");
    Outcome o = run({"-l", d});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, "");
    stopCollector();
    EXPECT_EQ(inbox(), (std::multiset<std::string>{"first file", "second file"}));
    EXPECT_FALSE(exists(d + "one.data"));
    EXPECT_FALSE(exists(d + "one.send"));
}

TEST_F(Program, SendingProblemsShowAsErrorCodesNotAsExitCodes) {
    startCollector();
    std::string d = dataDir();
    Outcome nothing = run({"-s", "127.0.0.1", "-p", std::to_string(port), "-l", d});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.output, "No new data to send in " + d + ". Looking for send files...\nError Code:4\nNo files to send\n");
    stopCollector();

    Platform::Socket closed;
    ASSERT_TRUE(closed.listen("127.0.0.1", 0));
    std::string closedPort = std::to_string(closed.localPort());
    closed.close();
    TestSupport::writeFile(d + "a.send", "x");
    Outcome refused = run({"-s", "127.0.0.1", "-p", closedPort, "-l", d});
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.output, "No new data to send in " + d +
                                  ". Looking for send files...\n"
                                  "Skiffer::ConnectToServer: Unable to connect socket\n"
                                  "Error Code:3\nUnable to connect socket\n");
    EXPECT_TRUE(exists(d + "a.send"));
}
