// tessaly among files it did not make: links and planted state in its
// folders, folders others may write in, sources that are no regular files,
// sources whose signature lies, and disks that fill up while it writes.
#include "ProgramFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace ProgramTest;
namespace fs = std::filesystem;

namespace {

class Hostile : public ProgramFixture {
protected:
    void SetUp() override { configuration("record"); }
    static std::string logon(const std::string& time, const std::string& who) {
        return time + " logon  Modeler/solid_core v5.2 " + who + " auth=A1 count=1";
    }
    static std::string logoff(const std::string& time, const std::string& who, const std::string& extra = "") {
        return time + " logoff Modeler/solid_core v5.2 " + who + " auth=A1" + extra;
    }
    // One whole use of the user, on the day given.
    void useLog(const std::string& name, const std::string& who, const std::string& day = "2011-03-27") {
        sourceLog(name, {logon(day + " 08:00:00", who), logoff(day + " 09:00:00", who)});
    }
    std::string read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The parser's state file in the target folder (empty when there is none).
    std::string statePath() const {
        for (const auto& entry : fs::directory_iterator(data())) {
            std::string name = entry.path().filename().string();
            if (name.rfind(".tessaly-", 0) == 0 && entry.path().extension() == ".state") return entry.path().string();
        }
        return {};
    }
    // Adds a line to the state file, before its end.
    void plantInState(const std::string& line) {
        std::string path = statePath();
        ASSERT_FALSE(path.empty());
        std::string text = read(path);
        auto end = text.rfind("end\n");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, line + "\n");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::set<std::string> namesIn(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    static constexpr const char* kRun = "--type record --disable-statlogging";
};

} // namespace

// A link planted where a parsed source is renamed to is replaced itself: the
// folder it points to keeps everything in it.
TEST_F(Hostile, ALinkWhereASourceIsRenamedToIsReplacedNotFollowed) {
    fs::create_directories(dir() + "/victim");
    std::ofstream(dir() + "/victim/keep") << "precious";
    useLog("a.data", "alice@ws1");
    fs::create_directory_symlink(dir() + "/victim", raw() + "a.data.parsed");
    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(read(dir() + "/victim/keep"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(raw() + "a.data.parsed")));
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// A state file that could have been written by someone else, or that names
// files outside its folders, is not used: the run ends with exit 2 naming
// it, and nothing it names is touched.
TEST_F(Hostile, AStateFileThatCannotBeTrustedIsRefused) {
    std::ofstream(dir() + "/victim") << "precious";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"others may write it", [&] { fs::permissions(statePath(), fs::perms(0666)); }, "may be written by other accounts"},
        {"a link",
         [&] {
             std::string path = statePath();
             fs::rename(path, dir() + "/elsewhere.state");
             fs::create_symlink(dir() + "/elsewhere.state", path);
         },
         "is a symbolic link"},
        {"a source to handle elsewhere", [&] { plantInState("handle\t" + dir() + "/victim"); }, "which is not in"},
        {"a working file elsewhere", [&] { plantInState("finalise\t../victim\ta.data"); }, "which is not in"},
        {"a file of the folder that is no working file", [&] { plantInState("finalise\tapp.conf\ta.data"); },
         "no working file of this parser"},
    };
    for (const auto& c : cases) {
        fs::remove_all(data());
        fs::create_directories(data());
        // A first run leaves a state file: a use still open.
        sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1")});
        ASSERT_EQ(run(kRun).exitCode, 0) << c.what;
        ASSERT_FALSE(statePath().empty()) << c.what;
        c.plant();
        useLog("b.data", "bob@ws2");
        RunResult result = run(kRun);
        EXPECT_EQ(result.exitCode, 2) << c.what << "\n" << result.output;
        EXPECT_NE(result.output.find("ERROR: The parser state"), std::string::npos) << c.what << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.what << "\n" << result.output;
        EXPECT_EQ(read(dir() + "/victim"), "precious") << c.what;
        EXPECT_TRUE(fs::exists(raw() + "b.data")) << c.what << ": nothing parsed";
        fs::remove(raw() + "b.data");
    }
}

TEST_F(Hostile, AStateFileOfAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1")});
    ASSERT_EQ(run(kRun).exitCode, 0);
    ASSERT_EQ(::chown(statePath().c_str(), 65534, 65534), 0);
    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("belongs to another account (user 65534)"), std::string::npos) << result.output;
}

// Files in the target folder steer what is written: a folder others may
// write in is refused, unless it is sticky; and one run at a time works there.
TEST_F(Hostile, TheTargetFolderIsOursAlone) {
    useLog("a.data", "alice@ws1");
    fs::permissions(data(), fs::perms(0775));
    RunResult open = run(kRun);
    EXPECT_EQ(open.exitCode, 2) << open.output;
    EXPECT_NE(open.output.find("may be written by accounts other than its owner (mode 0775)"), std::string::npos)
        << open.output;
    EXPECT_TRUE(fs::exists(raw() + "a.data"));

    fs::permissions(data(), fs::perms(0755));
    int held = ::open((data() + ".tessaly.lock").c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RunResult busy = run(kRun);
    ::close(held);
    EXPECT_EQ(busy.exitCode, 2) << busy.output;
    EXPECT_NE(busy.output.find("Another run works in the target directory"), std::string::npos) << busy.output;
    EXPECT_TRUE(fs::exists(raw() + "a.data"));

    fs::permissions(data(), fs::perms(01777));
    RunResult sticky = run(kRun);
    EXPECT_EQ(sticky.exitCode, 0) << sticky.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// Whatever the umask, what tessaly writes is readable by its group at most.
TEST_F(Hostile, FilesAreWrittenWithTheirOwnModes) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1"),
                         logon("2011-03-27 10:00:00", "bob@ws2")});
    environment = "sh -c 'umask 0; exec \"$0\" \"$@\"'";
    RunResult result = run("--type record");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::size_t checked = 0;
    for (const std::string& folder : {data(), dir() + "/lookout/"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name == ".tessaly.lock") continue;
            auto mode = fs::symlink_status(entry.path()).permissions() & fs::perms::all;
            EXPECT_EQ(mode & (fs::perms::others_all | fs::perms::group_write), fs::perms::none) << name;
            ++checked;
        }
    }
    EXPECT_GE(checked, 3u) << "a data file, the state and a status file";
}

// Only regular files are sources: a pipe does not block the run, a link to a
// device does not feed it without end, a dangling link does not spoil the
// listing. The others are parsed.
TEST_F(Hostile, SourcesThatAreNoRegularFilesArePassedOver) {
    useLog("a.data", "alice@ws1");
    ASSERT_EQ(::mkfifo((raw() + "b.data").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", raw() + "c.data");
    fs::create_symlink("/nonexistent", raw() + "d.data");
    useLog("e.data", "erin@ws5", "2011-03-28");
    environment = "timeout 60";
    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Parsed 2 source file(s)"), std::string::npos) << result.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60", "erin 2011-03-28T08:00:00Z +60"}));
}

// A line longer than any record is read over with a warning; the lines
// around it count.
TEST_F(Hostile, AnEndlessLineIsReadOver) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), std::string(3 << 20, 'x'),
                         logoff("2011-03-27 09:00:00", "alice@ws1")});
    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// A client with a reset clock ("since 1970") would write a use of decades in
// a flood of pieces: it is dropped and counted, the others written.
TEST_F(Hostile, AUseLongerThanTheLongestIsDropped) {
    sourceLog("a.data", {logoff("2011-03-27 09:00:00", "zed@ws9", " since=1970-01-01 00:00:00"),
                         logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1")});
    RunResult result = run(kRun + std::string(" --resolution PT1H"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1 record(s) dropped"), std::string::npos) << result.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// A source whose signature does not match is set aside and named, the others
// are parsed; one without any signature is parsed (a writer that does not
// sign) unless signed sources are required.
TEST_F(Hostile, SourcesWhoseSignatureLiesAreSetAside) {
    useLog("a.data", "alice@ws1");
    useLog("b.data", "bob@ws2");
    useLog("c.data", "carol@ws3");
    std::string tampered = read(raw() + "a.data");
    tampered.replace(tampered.find("alice"), 5, "mallo");
    std::ofstream(raw() + "a.data", std::ios::binary | std::ios::trunc) << tampered;
    std::string unsigned_ = read(raw() + "c.data");
    unsigned_.erase(unsigned_.find("@SIGNATURE:"));
    std::ofstream(raw() + "c.data", std::ios::binary | std::ios::trunc) << unsigned_;

    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(raw() + "a.data (set aside as " + raw() + "a.data.bad-signature)"), std::string::npos)
        << result.output;
    EXPECT_TRUE(fs::exists(raw() + "a.data.bad-signature"));
    EXPECT_EQ(uses(), (std::vector<std::string>{"bob 2011-03-27T08:00:00Z +60", "carol 2011-03-27T08:00:00Z +60"}));

    // Required signatures: the unsigned source is refused the same way.
    std::ofstream(raw() + "d.data", std::ios::binary) << unsigned_;
    std::string conf = read(dir() + "/conf/tessaly.conf");
    std::string handling = "file-handling(String) = \"rename\" {}";
    ASSERT_NE(conf.find(handling), std::string::npos);
    conf.insert(conf.find(handling) + handling.size(), " require-signature(Bool) = \"true\" {}");
    std::ofstream(dir() + "/conf/tessaly.conf", std::ios::trunc) << conf;
    RunResult required = run(kRun);
    EXPECT_EQ(required.exitCode, 2) << required.output;
    EXPECT_NE(required.output.find("d.data (set aside as"), std::string::npos) << required.output;
}

// A disk that fills while a working file is written or closed: the source is
// not committed (exit 2, left in place), and the next run writes exactly what
// an undisturbed run writes.
TEST_F(Hostile, AFullDiskCommitsNothing) {
    for (const char* fault : {"write:1@*.make", "sync:1@*.make", "close:1@*.make", "rename:1@*.state"}) {
        fs::remove_all(data());
        fs::create_directories(data());
        for (const auto& entry : fs::directory_iterator(raw())) fs::remove(entry.path());
        useLog("a.data", "alice@ws1");
        useLog("b.data", "bob@ws2", "2011-03-28");
        environment = std::string("NEXLOR_TEST_FAULTS='") + fault + "'";
        RunResult full = run(kRun);
        EXPECT_EQ(full.exitCode, 2) << fault << "\n" << full.output;
        EXPECT_TRUE(fs::exists(raw() + "a.data")) << fault;
        environment.clear();
        RunResult again = run(kRun);
        EXPECT_EQ(again.exitCode, 0) << fault << "\n" << again.output;
        EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60", "bob 2011-03-28T08:00:00Z +60"}))
            << fault;
        for (const auto& name : namesIn(data())) EXPECT_EQ(name.find("discarded"), std::string::npos) << fault;
    }
}

// A committed working file that is damaged (a full disk before the commit
// was noticed, a bad medium) is not passed on: set aside, and the run ends
// with exit 2 naming it and its source.
TEST_F(Hostile, ADamagedCommittedFileIsSetAsideAndNamed) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1")});
    ASSERT_EQ(run(kRun).exitCode, 0);
    std::string state = statePath();
    std::string lead = fs::path(state).filename().string();
    lead = lead.substr(9, lead.size() - 9 - 6); // ".tessaly-<lead>.state"
    std::string working = "Nexlor-" + lead + "-3509000000000.make";
    std::ofstream(data() + working) << "@META:\ngarbage";
    plantInState("finalise\t" + working + "\ta.data");
    RunResult result = run(kRun);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(working), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("a.data"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(data() + ".tessaly-damaged-" + working));
    EXPECT_FALSE(fs::exists(data() + working));
    // Named once: the next run has nothing to say about it.
    EXPECT_EQ(run(kRun).exitCode, 0);
}

// Working files of another configuration whose names begin alike (a data type
// "record-eu" beside "record") are none of this parser's business.
TEST_F(Hostile, WorkingFilesOfAnotherConfigurationAreLeftAlone) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1")});
    ASSERT_EQ(run(kRun).exitCode, 0);
    std::string lead = fs::path(statePath()).filename().string();
    lead = lead.substr(9, lead.size() - 9 - 6);
    std::string other = "Nexlor-" + lead + "-eu-3509000000000.make";
    std::ofstream(data() + other) << "theirs";
    useLog("b.data", "bob@ws2");
    ASSERT_EQ(run(kRun).exitCode, 0);
    EXPECT_EQ(read(data() + other), "theirs");
}

// The journal names its files by their names in the folder: a committed file
// that could not be finalised is finished by the next run also when that run
// is given the target folder under another spelling.
TEST_F(Hostile, CommittedFilesAreFoundWhateverTheTargetsSpelling) {
    useLog("a.data", "alice@ws1");
    environment = "NEXLOR_TEST_FAULTS='rename:1@*-00.data'";
    RunResult failed = run(kRun);
    EXPECT_EQ(failed.exitCode, 2) << failed.output;
    environment.clear();
    fs::create_directory_symlink(data(), dir() + "/linked");
    for (const std::string& target : {data() + ".", dir() + "/linked"}) {
        RunResult again = run(kRun + std::string(" --trgdir ") + target);
        EXPECT_EQ(again.exitCode, 0) << target << "\n" << again.output;
    }
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
    for (const auto& name : namesIn(data())) EXPECT_EQ(name.find("discarded"), std::string::npos) << name;
}

// A run killed before its first commit in a new target folder leaves output
// that the next run knows for a copy: deleted, not piled up; and temporary
// files of a state write that was cut short go too.
TEST_F(Hostile, AKilledFirstRunLeavesNothingToPileUp) {
    useLog("a.data", "alice@ws1");
    for (int attempt = 0; attempt < 2; ++attempt) {
        environment = "NEXLOR_TEST_FAULTS='close:1:kill@*.make'";
        RunResult killed = run(kRun);
        EXPECT_NE(killed.exitCode, 0) << killed.output;
    }
    environment.clear();
    std::string state = statePath();
    ASSERT_FALSE(state.empty()) << "written before the first source";
    std::ofstream(state + ".4242-1.tmp") << "cut short";
    RunResult clean = run(kRun);
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
    for (const auto& name : namesIn(data())) {
        EXPECT_EQ(name.find("discarded"), std::string::npos) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}
