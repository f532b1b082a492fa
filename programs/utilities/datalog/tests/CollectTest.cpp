// datalog collect: growing logs wrapped a piece at a time, each line once:
// growth, a partial last line, rotation (also several between two runs, and
// lines written to a rotated file late), truncation, runs at the same time and
// runs killed at any moment.
#include "DataLogToolFixture.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

class Collect : public DataLogToolTest {
protected:
    Outcome collect() { return run({"collect", "--out", "out", "--host", "lichost", "--time", "3497644800000", "app.log"}); }
    void append(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary | std::ios::app) << text;
    }
    // Rotation as a log rotator does it: app.log.N becomes app.log.N+1, the
    // highest first, and app.log becomes app.log.1.
    void rotate() {
        int top = 0;
        while (std::filesystem::exists(path("app.log." + std::to_string(top + 1)))) ++top;
        for (int number = top; number >= 1; --number)
            std::filesystem::rename(path("app.log." + std::to_string(number)), path("app.log." + std::to_string(number + 1)));
        std::filesystem::rename(path("app.log"), path("app.log.1"));
    }
    // The data logs in out/ in the order they were written: by the number
    // that ends their names ("...-00.data", ..., "...-100.data").
    std::vector<std::string> dataLogNames() {
        std::vector<std::pair<std::pair<std::string, long>, std::string>> found;
        for (const auto& name : listing("out")) {
            if (name[0] == '.' || name.size() < 6 || name.substr(name.size() - 5) != ".data") continue;
            auto dash = name.rfind('-');
            found.push_back({{name.substr(0, dash), std::stol(name.substr(dash + 1))}, name});
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        for (const auto& entry : found) names.push_back(entry.second);
        return names;
    }
    // Every raw line of the data logs in out/, in the order they were written.
    std::vector<std::string> collected() {
        std::vector<std::string> lines;
        std::vector<std::string> args{"dump", "--format", "json"};
        for (const auto& name : dataLogNames()) args.push_back("out/" + name);
        if (args.size() == 3) return lines;
        Outcome dump = run(args);
        EXPECT_EQ(dump.exitCode, 0) << dump.err;
        std::istringstream in(dump.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(9, line.size() - 11));
        return lines;
    }
    std::size_t dataLogs() { return dataLogNames().size(); }
    // Runs collect in a child process that the caller waits for or kills.
    pid_t start(const std::string& options = "") {
        std::string command = "cd '" + dir.path() + "' && exec '" + DATALOG_BINARY + "' collect --out out " + options +
                              " --time 3497644800000 app.log >/dev/null 2>&1";
        pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
        return child;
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
    for (int round = 0; round < 24; ++round) {
        pid_t child = start();
        ASSERT_GE(child, 0);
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
    const std::vector<std::string> damaged{
        "nonsense\n",
        // Says one rotated file and lists none; then one with a size seen that is no number.
        "/x/app.log\t1\t2\t3\t3\td\t\t\t1\n",
        "/x/app.log\t1\t2\t3\t3\td\t\t\t1\t5\t6\t7\t?\t3\td\n",
    };
    for (const auto& content : damaged) {
        SCOPED_TRACE(content);
        writeFile("out/.datalog-collect.positions", content);
        Outcome refused = collect();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("is damaged (line 1); move it aside"), std::string::npos) << refused.err;
        EXPECT_EQ(dataLogs(), 0u);
    }
    Outcome missing = run({"collect", "--out", "out", "no-such.log"});
    EXPECT_EQ(missing.exitCode, 1);
}

TEST_F(Collect, ARunWhileAnotherHoldsTheFolderRefusesAndTouchesNothing) {
    writeFile("app.log", "a\n");
    ASSERT_EQ(collect().exitCode, 0);
    append("app.log", "b\n");
    std::string positions = readFile("out/.datalog-collect.positions");
    std::vector<std::string> before = listing("out");
    int held = ::open(path("out/.datalog-collect.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Outcome refused = collect();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("another collection into \"out\" is running"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(listing("out"), before);
    EXPECT_EQ(readFile("out/.datalog-collect.positions"), positions);
    ::close(held);
    Outcome after = collect();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(collected(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Collect, RunsAtTheSameTimeCollectEachLineOnce) {
    std::vector<std::string> written;
    std::string text;
    for (int i = 0; i < 50000; ++i) {
        written.push_back(std::to_string(i));
        text += written.back() + "\n";
    }
    writeFile("app.log", text);
    // Different data types, so that the two data logs do not share a name.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directories(path("out"));
        // The second a little later each round: it reads the positions while the first still wraps.
        pid_t first = start("--datatype log");
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        pid_t second = start("--datatype applog");
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        int firstStatus = 0, secondStatus = 0;
        ::waitpid(first, &firstStatus, 0);
        ::waitpid(second, &secondStatus, 0);
        // One may have found the other running; nothing of either is doubled.
        EXPECT_TRUE(WEXITSTATUS(firstStatus) == 0 || WEXITSTATUS(secondStatus) == 0);
        ASSERT_EQ(collect().exitCode, 0);
        ASSERT_EQ(collected(), written);
    }
}

// A log rotated between runs, as the steps of a case do it, and what the runs
// collect of it all together.
struct Step {
    // Write: the file's bytes replaced in place (same device and inode), as
    // truncating it does, or as the file system does when it gives the inode
    // of a deleted file to a new one.
    enum Action { Append, Write, Rotate, Rename, Remove, Link, Collect } action;
    std::string file;
    std::string text; // what is appended or written, the new name, the link's target
};

struct RotationCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
    std::string warning; // said on the error stream; empty: nothing is
};

void PrintTo(const RotationCase& rotationCase, std::ostream* out) { *out << rotationCase.name; }

class CollectRotation : public Collect, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(CollectRotation, EveryLineOnceInTheOrderWritten) {
    std::string said;
    for (const auto& step : GetParam().steps) {
        switch (step.action) {
        case Step::Append: append(step.file, step.text); break;
        case Step::Write: writeFile(step.file, step.text); break;
        case Step::Rotate: rotate(); break;
        case Step::Rename: std::filesystem::rename(path(step.file), path(step.text)); break;
        case Step::Remove: std::filesystem::remove(path(step.file)); break;
        case Step::Link: std::filesystem::create_symlink(step.text, path(step.file)); break;
        case Step::Collect: {
            Outcome outcome = collect();
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            said += outcome.err;
            break;
        }
        }
    }
    EXPECT_EQ(collected(), GetParam().lines);
    if (GetParam().warning.empty()) EXPECT_EQ(said, "");
    else EXPECT_NE(said.find(GetParam().warning), std::string::npos) << said;
}

const Step kCollect{Step::Collect, "", ""};
const Step kRotate{Step::Rotate, "", ""};
Step add(const std::string& file, const std::string& text) { return {Step::Append, file, text}; }
Step write(const std::string& file, const std::string& text) { return {Step::Write, file, text}; }
Step rename(const std::string& from, const std::string& to) { return {Step::Rename, from, to}; }

INSTANTIATE_TEST_SUITE_P(
    Collect, CollectRotation,
    ::testing::Values(
        RotationCase{"TwoRotationsBetweenRuns",
                     {add("app.log", "a1\n"), kCollect, add("app.log", "a2\n"), kRotate, add("app.log", "b1\n"), kRotate,
                      add("app.log", "c1\n"), kCollect},
                     {"a1", "a2", "b1", "c1"},
                     ""},
        RotationCase{"ThreeRotationsBetweenRunsOldestFirst",
                     {add("app.log", "a1\n"), kCollect, kRotate, add("app.log", "b1\n"), kRotate, add("app.log", "c1\n"),
                      kRotate, add("app.log", "d1\n"), kCollect, add("app.log", "d2\n"), kCollect},
                     {"a1", "b1", "c1", "d1", "d2"},
                     ""},
        RotationCase{"DatedRotatedFiles",
                     {add("app.log", "a1\n"), kCollect, add("app.log", "a2\n"), {Step::Rename, "app.log", "app.log-20240101"},
                      add("app.log", "b1\n"), {Step::Rename, "app.log", "app.log-20240102"}, add("app.log", "c1\n"),
                      {Step::Rename, "app.log", "app.log-20240103"}, add("app.log", "d1\n"), kCollect},
                     {"a1", "a2", "b1", "c1", "d1"},
                     ""},
        // Rotated away, made again, rotated away again: nothing between the runs named the log.
        RotationCase{"MadeAndRotatedAwayWhileTheLogWasGone",
                     {add("app.log", "a1\n"), kCollect, kRotate, kCollect, add("app.log", "b1\n"), kRotate, kCollect,
                      add("app.log", "c1\n"), kCollect},
                     {"a1", "b1", "c1"},
                     ""},
        // There before the first run (older lines), compressed, linked, or no rotated name.
        RotationCase{"OnlyRotatedFilesNeverCollected",
                     {add("app.log.1", "old\n"), add("app.log", "a1\n"), kCollect, add("app.log.7.gz", "packed\n"),
                      add("elsewhere.log", "linked\n"), {Step::Link, "app.log.9", "elsewhere.log"},
                      add("app.log.bak", "copy\n"), kRotate, add("app.log", "b1\n"), kRotate, add("app.log", "c1\n"), kCollect},
                     {"a1", "b1", "c1"},
                     ""},
        RotationCase{"LinesWrittenToTheOldFileAfterTheRotationWasNoticed",
                     {add("app.log", "a1\n"), kCollect, kRotate, add("app.log", "b1\n"), kCollect, add("app.log.1", "a2\n"),
                      kCollect, kRotate, add("app.log.2", "a3\n"), add("app.log", "c1\n"), kCollect},
                     {"a1", "b1", "a2", "a3", "c1"},
                     ""},
        // Complete once the rotated file stayed as it was for a run and the log is written again.
        RotationCase{"TheUnfinishedLastLineOfARotatedFile",
                     {add("app.log", "a1\na2"), kCollect, kRotate, add("app.log", "b1\n"), kCollect, kCollect, kCollect},
                     {"a1", "b1", "a2"},
                     ""},
        RotationCase{"AnUnfinishedLineEndedAfterTheRotation",
                     {add("app.log", "a1\na2"), kCollect, kRotate, add("app.log", "b1\n"), kCollect,
                      add("app.log.1", "x\n"), kCollect, kCollect},
                     {"a1", "b1", "a2x"},
                     ""},
        RotationCase{"AnUnfinishedLineWaitsWhileTheNewLogIsEmpty",
                     {add("app.log", "a1\na2"), kCollect, kRotate, add("app.log", ""), kCollect, kCollect,
                      add("app.log.1", "x\n"), kCollect},
                     {"a1", "a2x"},
                     ""},
        RotationCase{"AMiddleFileWithAnUnfinishedLastLine",
                     {add("app.log", "a1\n"), kCollect, kRotate, add("app.log", "b1\nb2"), kRotate, add("app.log", "c1\n"),
                      kCollect, kCollect},
                     {"a1", "b1", "c1", "b2"},
                     ""},
        RotationCase{"TheOldFileRemovedBeforeItsRestWasCollected",
                     {add("app.log", "a1\n"), kCollect, add("app.log", "a2\n"), kRotate, add("app.log", "b1\n"),
                      {Step::Remove, "app.log.1", ""}, kCollect},
                     {"a1", "b1"},
                     "its old file is no longer beside it"},
        RotationCase{"AFollowedFileRemovedWithItsUnfinishedLine",
                     {add("app.log", "a1\na2"), kCollect, kRotate, add("app.log", "b1\n"), kCollect,
                      {Step::Remove, "app.log.1", ""}, kCollect},
                     {"a1", "b1"},
                     "cannot be collected"},
        // Kept one rotated file, rotated twice between runs: app.log.1 (the log
        // collected last) deleted and its inode given to the new log.
        RotationCase{"ANewLogWithTheInodeOfTheDeletedOldLog",
                     {add("app.log", "z1\n"), kCollect, kRotate, add("app.log", "a1\n"), rename("app.log.1", "spare"),
                      kRotate, write("spare", "n1\n"), rename("spare", "app.log"), kCollect, kCollect},
                     {"z1", "a1", "n1"},
                     "its old file is no longer beside it"},
        // One rotation a run: the followed app.log.1 deleted and its inode given to the new log.
        RotationCase{"ANewLogWithTheInodeOfADeletedFollowedFile",
                     {add("app.log", "y1\n"), kCollect, kRotate, add("app.log", "z1\n"), kCollect,
                      rename("app.log.1", "spare"), kRotate, write("spare", "n1\n"), rename("spare", "app.log"), kCollect},
                     {"y1", "z1", "n1"},
                     ""},
        // The followed app.log.1 deleted, its inode given to the new log, that
        // rotated before the next run: a new file under a followed inode.
        RotationCase{"ARotatedFileWithTheInodeOfADeletedFollowedFile",
                     {add("app.log", "a1\n"), kCollect, kRotate, add("app.log", "b1\n"), kCollect,
                      rename("app.log.1", "spare"), kRotate, write("spare", "c1\n"), rename("spare", "app.log"), kRotate,
                      add("app.log", "d1\n"), kCollect, kCollect},
                     {"a1", "b1", "c1", "d1"},
                     "collected from its start"},
        RotationCase{"TruncatedThenRotatedBeforeTheNextRun",
                     {add("app.log", "a1\na2\n"), kCollect, write("app.log", "b1\n"), kRotate, add("app.log", "c1\n"),
                      kCollect, kCollect},
                     {"a1", "a2", "b1", "c1"},
                     "collected from its start"},
        // The followed file keeps its head when it only grows past 4 KiB.
        RotationCase{"AFollowedFileGrowingPastItsHead",
                     {add("app.log", "a1\n"), kCollect, kRotate, add("app.log", "b1\n"), kCollect,
                      add("app.log.1", std::string(5000, 'x') + "\n"), kCollect, add("app.log.1", "a3\n"), kCollect},
                     {"a1", "b1", std::string(5000, 'x'), "a3"},
                     ""}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

TEST_F(Collect, APositionFileOfAnEarlierVersionTakesTheRotatedFilesAsCollected) {
    writeFile("app.log", "a1\n");
    ASSERT_EQ(collect().exitCode, 0);
    // Its lines end after the pending data log's target: no rotated files.
    std::string positions = readFile("out/.datalog-collect.positions");
    std::string earlier;
    std::istringstream lines(positions);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = 0;
        for (int tab = 0; tab < 8; ++tab) at = line.find('\t', at) + 1;
        earlier += line.substr(0, at - 1) + "\n";
    }
    ASSERT_NE(earlier, positions);
    writeFile("out/.datalog-collect.positions", earlier);
    append("app.log", "a2\n");
    rotate();
    append("app.log", "b1\n");
    rotate();
    append("app.log", "c1\n");
    Outcome upgraded = collect();
    EXPECT_EQ(upgraded.exitCode, 0);
    EXPECT_NE(upgraded.err.find("taken as collected: app.log.1"), std::string::npos) << upgraded.err;
    rotate();
    append("app.log", "d1\n");
    Outcome next = collect();
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(collected(), (std::vector<std::string>{"a1", "a2", "c1", "d1"}));
}

TEST_F(Collect, AKillAtAnyMomentAcrossRotationsLosesAndDoublesNothing) {
    std::vector<std::string> written;
    auto grow = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            written.push_back("line " + std::to_string(written.size()) + " of a rotated log");
            text += written.back() + "\n";
        }
        append("app.log", text);
    };
    grow(5000);
    ASSERT_EQ(collect().exitCode, 0);
    for (int round = 0; round < 30; ++round) {
        grow(3000 + round * 53);
        // Often twice and more between two runs that get far enough.
        if (round % 2 == 0) rotate();
        grow(200);
        pid_t child = start();
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds((round % 10) * (round % 10) * 120));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    Outcome last = collect();
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(collected(), written);
    EXPECT_TRUE(std::filesystem::is_empty(path("out/.datalog-collect")));
}

// The log rotated while runs are at any step, the new log longer at once than
// what was collected of the old one: each file is read through the file
// opened at the start of the run, up to its size then. Many other files in
// the log's folder make the run long enough that rotations meet each step.
TEST_F(Collect, RotationsDuringRunsLoseAndDoubleNothing) {
    for (int i = 0; i < 8000; ++i) std::ofstream(path("other-" + std::to_string(i)));
    std::vector<std::string> written;
    auto lines = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            written.push_back("line " + std::to_string(written.size()) + " of a log rotated during runs");
            text += written.back() + "\n";
        }
        return text;
    };
    append("app.log", lines(200));
    ASSERT_EQ(collect().exitCode, 0);
    for (int round = 0; round < 12; ++round) {
        append("app.log", lines(20));
        std::string next = lines(400 + round * 40);
        pid_t child = start();
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
        rotate();
        writeFile("app.log", next);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << round;
    }
    Outcome last = collect();
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(collected(), written);
}

} // namespace
