// datalog collect: growing logs wrapped a piece at a time, each line once:
// growth, a partial last line, rotation, truncation, and runs killed at any
// moment.
#include "DataLogToolFixture.h"

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

class Collect : public DataLogToolTest {
protected:
    Outcome collect() { return run({"collect", "--out", "out", "--host", "lichost", "--time", "3497644800000", "app.log"}); }
    void append(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary | std::ios::app) << text;
    }
    // Every raw line of the data logs in out/, in the order they were written.
    std::vector<std::string> collected() {
        std::vector<std::string> lines;
        Outcome dump = run({"dump", "--format", "json", "out"});
        EXPECT_EQ(dump.exitCode, 0) << dump.err;
        std::istringstream in(dump.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(9, line.size() - 11));
        return lines;
    }
    std::size_t dataLogs() {
        std::size_t count = 0;
        for (const auto& name : listing("out")) count += name.size() > 5 && name.substr(name.size() - 5) == ".data";
        return count;
    }
};

TEST_F(Collect, OnlyCompleteLinesAddedSinceTheLastCollection) {
    writeFile("app.log", "a\nb\npart");
    Outcome first = collect();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b"}));
    append("app.log", "ial\r\nc\n");
    ASSERT_EQ(collect().exitCode, 0);
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "partial", "c"}));
    EXPECT_EQ(dataLogs(), 2u);
    // Nothing new: nothing written, nothing said.
    Outcome idle = collect();
    EXPECT_EQ(idle.exitCode, 0);
    EXPECT_EQ(idle.out, "");
    EXPECT_EQ(dataLogs(), 2u);
    // The position file is hidden and no data log of tessaly's pattern.
    EXPECT_TRUE(std::filesystem::exists(path("out/.datalog-collect.positions")));
}

TEST_F(Collect, RotationCollectsTheRestOfTheOldFileThenTheNewOne) {
    writeFile("app.log", "a\n");
    ASSERT_EQ(collect().exitCode, 0);
    append("app.log", "b\n");
    std::filesystem::rename(path("app.log"), path("app.log.1"));
    Outcome gone = collect(); // rotated away, not made again yet
    EXPECT_EQ(gone.exitCode, 0) << gone.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b"}));
    append("app.log.1", "late\n"); // still written to before it was closed
    writeFile("app.log", "c\n");
    Outcome rotated = collect();
    EXPECT_EQ(rotated.exitCode, 0) << rotated.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "late", "c"}));
    append("app.log", "d\n");
    ASSERT_EQ(collect().exitCode, 0);
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "late", "c", "d"}));
}

TEST_F(Collect, RotationWithTheOldFileBesideIt) {
    writeFile("app.log", "a\n");
    ASSERT_EQ(collect().exitCode, 0);
    append("app.log", "b\n");
    std::filesystem::rename(path("app.log"), path("app.log.1"));
    writeFile("app.log", "c\n");
    Outcome rotated = collect();
    EXPECT_EQ(rotated.exitCode, 0) << rotated.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Collect, TruncatedOrRewrittenLogsAreCollectedFromTheirStart) {
    writeFile("app.log", "a\nb\n");
    ASSERT_EQ(collect().exitCode, 0);
    // Shorter than collected.
    std::filesystem::resize_file(path("app.log"), 0);
    append("app.log", "x\n");
    Outcome truncated = collect();
    EXPECT_EQ(truncated.exitCode, 0);
    EXPECT_NE(truncated.err.find("truncated"), std::string::npos) << truncated.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "x"}));
    // Rewritten in place, as long as before and longer: the head differs.
    writeFile("app.log", "y\nzzzz\n");
    ASSERT_EQ(collect().exitCode, 0);
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b", "x", "y", "zzzz"}));
}

TEST_F(Collect, AKillAtAnyMomentLosesAndDoublesNothing) {
    std::vector<std::string> written;
    auto grow = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            written.push_back("line " + std::to_string(written.size()) + " of a growing log");
            text += written.back() + "\n";
        }
        append("app.log", text);
    };
    grow(20000);
    std::string command = "cd '" + dir.path() + "' && exec '" + DATALOG_BINARY +
                          "' collect --out out --time 3497644800000 app.log >/dev/null 2>&1";
    for (int round = 0; round < 24; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
        // From at once to well into the run: every step of it is hit in some round.
        std::this_thread::sleep_for(std::chrono::microseconds(round * round * 40));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        grow(500 + round * 37);
    }
    Outcome last = collect();
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(collected(), written);
    // What killed runs left in the work folder was moved into place or removed.
    EXPECT_TRUE(std::filesystem::is_empty(path("out/.datalog-collect")));
}

TEST_F(Collect, ADamagedPositionFileStopsWithItsRemedy) {
    writeFile("app.log", "a\n");
    writeFile("out/.datalog-collect.positions", "nonsense\n");
    Outcome damaged = collect();
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find("is damaged (line 1); move it aside"), std::string::npos) << damaged.err;
    EXPECT_EQ(dataLogs(), 0u);
    Outcome missing = run({"collect", "--out", "out", "no-such.log"});
    EXPECT_EQ(missing.exitCode, 1);
}

} // namespace
