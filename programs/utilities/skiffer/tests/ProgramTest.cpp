// The skiffer program as a user runs it: exit codes and printed texts.
#include "CollectorFixture.h"
#include "Skiffer.h"
#include "platform/NamedLock.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Nexlor;
using TestSupport::exists;

namespace {

// exitCode stays -1 when the child did not end with a normal exit; output holds its standard
// output and error together.
struct Outcome {
    int exitCode;
    std::string output;
};

class Program : public CollectorFixture {
protected:
    // The variable is set in this process, so the children started by runAs inherit it along with
    // the scratch lock directory.
    void SetUp() override {
        std::filesystem::create_directories(dir / "locks");
        ::setenv("NEXLOR_LOCK_DIR", (dir / "locks").c_str(), 1);
    }

    // Directories closed by a test are opened again so the scratch directory can go.
    void TearDown() override {
        // The base teardown joins the collector thread first. Then each real directory, including
        // those set to 0300 or 0555 by tests, is given 0700 so the scratch tree can be deleted.
        // Symbolic links are skipped because chmod would change their targets.
        CollectorFixture::TearDown();
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
        }
    }

    // Runs skiffer in the scratch directory with the given arguments.
    Outcome run(const std::vector<std::string>& args) { return runAs("", SKIFFER_BINARY, args); }

    // Runs skiffer as a user without special rights, as an administrator would:
    // the super-user's tests run it as "nobody" from a copy in the scratch
    // directory (which is opened up for it); others run it as themselves.
    Outcome runUnprivileged(const std::vector<std::string>& args) {
        // Without super-user rights no user can be switched, so the run is the caller's own.
        if (::geteuid() != 0) return run(args);
        std::filesystem::copy_file(SKIFFER_BINARY, dir / "skiffer", std::filesystem::copy_options::overwrite_existing);
        // The scratch root loses group and others' write but keeps their read and search, so the
        // unprivileged run reaches the copied binary without being able to change the root.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                                     ~std::filesystem::perms::group_write);
        // The lock directory is opened fully so the unprivileged run can take its instance lock
        // there.
        std::filesystem::permissions(dir / "locks", std::filesystem::perms::all);
        // setpriv switches the real and effective user and group to kNobody and drops
        // supplementary groups before running the copy.
        return runAs("setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                         " --clear-groups ",
                     dir / "skiffer", args);
    }

    // A directory the unprivileged run may search and read but not change.
    std::string readOnlyDirectory(const std::string& name, const std::map<std::string, std::string>& files) {
        // Files are written before the mode becomes 0555. The unprivileged run can then list and
        // read them but can neither rename nor remove them.
        std::string d = dir / name;
        std::filesystem::create_directories(d);
        for (const auto& [file, content] : files) TestSupport::writeFile(d + "/" + file, content);
        ::chmod(d.c_str(), 0555);
        return d + "/";
    }

    // Gives a path to the user the unprivileged run runs as.
    void giveToRunner(const std::string& path) {
        // Only the super-user may change owners; a non-root runner already owns what it created.
        if (::geteuid() == 0) {
            EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
        }
    }

    // This is the user and group number that runs by the super-user switch to; test output names
    // it "nobody".
    static constexpr unsigned kNobody = 65534;

    Outcome runAs(const std::string& prefix, const std::string& binary, const std::vector<std::string>& args) {
        // Each argument is wrapped in single quotes and stderr is merged into the pipe, so both
        // streams arrive as one text.
        std::string command = "cd '" + dir.path() + "' && " + prefix + "'" + binary + "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " 2>&1";
        Outcome outcome{-1, ""};
        std::FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
        // pclose returns the shell's wait status, which the macros turn into the exit code.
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

// --help and a missing option argument end with 2 after the usage text. With no arguments, the
// scratch directory has no skiffer.conf, so settings fail without any usage being printed.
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

// With the lock already held under the name main uses, the child exits 21 before reading its
// arguments, so even --help prints nothing. Once the lock is released, --help reaches the settings
// step and exits 2.
TEST_F(Program, SecondInstanceEndsSilentlyWithTwentyOne) {
    Platform::NamedLock held;
    ASSERT_TRUE(held.tryAcquire("NexlorSkiffer"));
    Outcome o = run({"--help"});
    EXPECT_EQ(o.exitCode, 21);
    EXPECT_EQ(o.output, "");
    held.release();
    EXPECT_EQ(run({"--help"}).exitCode, 2);
}

// skiffer.conf is found in the scratch directory because runAs starts the program there. Both the
// .data and the .send file arrive, and neither is left behind.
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
    // An empty directory yields error code 4 in the output while the process still exits 0.
    Outcome nothing = run({"-s", "127.0.0.1", "-p", std::to_string(port), "-l", d});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.output, "No new data to send in " + d + ". Looking for send files...\nError Code:4\nNo files to send\n");
    stopCollector();

    Platform::Socket closed;
    // A port just freed by closing a listener has no server, so the connect is refused and the
    // unsent a.send stays.
    ASSERT_TRUE(closed.listen("127.0.0.1", 0));
    std::string closedPort = std::to_string(closed.localPort());
    closed.close();
    TestSupport::writeFile(d + "a.send", "x");
    Outcome refused = run({"-s", "127.0.0.1", "-p", closedPort, "-l", d});
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.output, "No new data to send in " + d +
                                  ". Looking for send files...\n"
                                  "Skiffer: cannot connect to 127.0.0.1:" + closedPort + ": Connection refused\n"
                                  "Skiffer::ConnectToServer: Unable to connect socket\n"
                                  "Error Code:3\nUnable to connect socket\n");
    EXPECT_TRUE(exists(d + "a.send"));
}

TEST_F(Program, DataDirectoryThatCannotBeSearchedIsNamedWithItsCause) {
    struct Case {
        const char* name;
        std::string cause;
    };
    const Case cases[] = {
        {"nosuchdir", "No such file or directory"},
        {"plainfile", "Not a directory"},
        {"locked", "Permission denied"},
    };
    // The three causes are a path that does not exist, a regular file, and a directory with mode
    // 0300, which leaves the runner without read permission.
    TestSupport::writeFile(dir / "plainfile", "not a directory");
    std::filesystem::create_directories(dir / "locked");
    TestSupport::writeFile(dir / "locked/a.data", "unreachable");
    ::chmod((dir / "locked").c_str(), 0300);
    for (const auto& c : cases) {
        std::string d = dir / c.name + "/";
        Outcome o = runUnprivileged({"-s", "127.0.0.1", "-p", "1", "-l", d});
        EXPECT_EQ(o.exitCode, 0) << c.name;
        // A failed search does not end the run: the client still looks for send files and reports
        // code 4, and no connect attempt shows in the output.
        EXPECT_EQ(o.output, "Skiffer: cannot search the data directory \"" + d + "\": " + c.cause + "\n" +
                                "No new data to send in " + d + ". Looking for send files...\nError Code:4\nNo files to send\n")
            << c.name;
    }
}

TEST_F(Program, FilesThatCouldNotBeRemovedAfterwardsAreNotSent) {
    startCollector();
    // In the read-only directory, b.data cannot be renamed and a.send could not be removed after
    // delivery, so neither goes out. The open directory is owned by the runner and still delivers
    // c.data.
    std::string fixed = readOnlyDirectory("fixed", {{"a.send", "would be counted twice"}, {"b.data", "cannot become .send"}});
    std::string open = dataDir({{"c.data", "goes out"}});
    giveToRunner(open);
    giveToRunner(open + "c.data");
    const std::string why = ": Permission denied (no write permission in its directory)\n";
    auto started = std::chrono::steady_clock::now();
    Outcome o = runUnprivileged({"-s", "127.0.0.1", "-p", std::to_string(port), "-l", fixed, "-l", open});
    // The five-second bound shows that a failing rename is reported at once rather than retried.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no rename retries";
    stopCollector();
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, "Skiffer: could not rename \"" + fixed + "b.data\" to \"" + fixed + "b.send\"" + why +
                            "Skiffer: not sending \"" + fixed + "a.send\" - it could not be removed after delivery" +
                            why);
    EXPECT_EQ(inbox(), std::multiset<std::string>{"goes out"});
    EXPECT_TRUE(exists(fixed + "a.send"));
    EXPECT_TRUE(exists(fixed + "b.data"));
    EXPECT_FALSE(exists(open + "c.send"));
}

TEST_F(Program, SharedDirectoryGivesOnlyTheRunnersOwnFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the super-user can make files of another user";
    startCollector();
    // Run as the super-user, as the default /tmp/ would be searched: other
    // users' files there are neither renamed nor sent.
    std::string shared = dir / "shared";
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    TestSupport::writeFile(dir / "secret", "not for sending");
    const std::map<std::string, std::string> files = {
        {"mine.data", "mine"}, {"theirs.data", "planted"}, {"theirs.send", "planted too"}};
    for (const auto& [name, content] : files) TestSupport::writeFile(shared + "/" + name, content);
    std::filesystem::create_symlink(dir / "secret", shared + "/link.send");
    // lchown changes the link's own owner, so the link is skipped for its owner even though its
    // target belongs to root.
    for (const char* name : {"theirs.data", "theirs.send", "link.send"})
        ASSERT_EQ(::lchown((shared + "/" + name).c_str(), kNobody, kNobody), 0);
    // A directory only its owner may write to keeps serving whoever owns the files.
    std::string own = dataDir({{"team.data", "from the team"}});
    // The own directory is one only its owner may write to, so team.data is sent although it
    // belongs to nobody.
    ASSERT_EQ(::chown((own + "team.data").c_str(), kNobody, kNobody), 0);

    Outcome o = run({"-s", "127.0.0.1", "-p", std::to_string(port), "-l", shared, "-l", own});
    stopCollector();
    EXPECT_EQ(o.exitCode, 0);
    auto skipped = [&](const std::string& name) {
        return "WARNING: Skipping \"" + shared + "/" + name +
               "\" - it belongs to nobody, not to root, in a directory every user may write to\n";
    };
    EXPECT_EQ(o.output, skipped("theirs.data") + skipped("link.send") + skipped("theirs.send"));
    EXPECT_EQ(inbox(), (std::multiset<std::string>{"mine", "from the team"}));
    // The planted files keep their contents and the link stays a link, so nothing of theirs was
    // renamed or followed.
    EXPECT_EQ(TestSupport::readFile(shared + "/theirs.data"), "planted");
    EXPECT_EQ(TestSupport::readFile(shared + "/theirs.send"), "planted too");
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/link.send"));
}
