#include "ProgramFixture.h"

#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <unistd.h>

using namespace ProgramTest;

namespace {

class RecordLog : public ProgramFixture {
protected:
    void SetUp() override { configuration("record"); }
    static std::string logon(const std::string& time, const std::string& who, const std::string& auth = "A1") {
        return time + " logon  Modeler/solid_core v5.2 " + who + " auth=" + auth + " count=1";
    }
    static std::string logoff(const std::string& time, const std::string& who, const std::string& extra = "",
                              const std::string& auth = "A1") {
        return time + " logoff Modeler/solid_core v5.2 " + who + " auth=" + auth + extra;
    }
};

class EventLog : public ProgramFixture {
protected:
    void SetUp() override { configuration("event"); }
};

} // namespace

TEST_F(RecordLog, LogonsAndEndsPairAsTheyShould) {
    sourceLog("a.data", {
                            logon("2011-03-27 08:00:00", "alice@ws1"),
                            logon("2011-03-27 08:10:00", "alice@ws1"),
                            logoff("2011-03-27 09:00:00", "alice@ws1"), // closes the later logon only
                            logon("2011-03-27 10:00:00", "bob@ws2"),
                            logoff("2011-03-27 09:30:00", "bob@ws2"), // before every logon of bob: nothing
                            logon("2011-03-27 10:00:00", "carol@ws3"),
                            logoff("2011-03-27 10:20:00", "carol@ws3", " held=05:00:00"), // the logon wins
                            logoff("2011-03-27 11:00:00", "dave@ws4", " held=00:45:00"),   // no logon: own duration
                            logoff("2011-03-27 11:30:00", "erin@ws5", " since=2011-03-27 11:10:00"),
                            logoff("2011-03-27 12:00:00", "zed@ws9"), // no logon, no start, no duration: dropped
                            "2011-03-27 12:01:00 server restarted",
                        });
    RunResult result = run("--type record --disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:10:00Z +50", "carol 2011-03-27T10:00:00Z +20",
                                                "dave 2011-03-27T10:15:00Z +45", "erin 2011-03-27T11:10:00Z +20"}));
    for (const auto& record : records()) EXPECT_EQ(record.at("server"), "lic-srv");
}

TEST_F(RecordLog, TimeoutClosesUsesThatNeverEnd) {
    sourceLog("a.data", {
                            logon("2011-03-27 08:00:00", "gina@ws7"),
                            logon("2011-03-27 09:00:00", "hal@ws8"),
                            logoff("2011-03-27 10:30:00", "hal@ws8"),
                        });
    ASSERT_EQ(run("--type record --disable-statlogging --timeout PT2H").exitCode, 0);
    // hal's end at 10:30 passes gina's license start + 2 h: her use is closed there.
    EXPECT_EQ(uses(), (std::vector<std::string>{"hal 2011-03-27T09:00:00Z +90", "gina 2011-03-27T08:00:00Z +120"}));
}

TEST_F(RecordLog, UseSpanningTwoRunsIsWrittenOnce) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logon("03/27/2011 01:00:00 PM", "bob@ws2")});
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_TRUE(records().empty());
    sourceLog("b.data", {logoff("2011-03-28 09:00:00", "alice@ws1")});
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +1500"}));
    sourceLog("c.data", {logoff("03/28/2011 10:00:00 AM", "bob@ws2")});
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +1500", "bob 2011-03-27T13:00:00Z +1260"}));
    // Every source was renamed, and nothing was parsed twice.
    EXPECT_TRUE(std::filesystem::exists(raw() + "a.data.parsed"));
    EXPECT_FALSE(std::filesystem::exists(raw() + "a.data"));
}

TEST_F(RecordLog, KilledRunLosesAndDoublesNothing) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; ++i) {
        std::string who = "u" + std::to_string(i % 500) + "@ws" + std::to_string(i % 500);
        char start[32], end[32];
        int minute = i / 500;
        std::snprintf(start, sizeof start, "2011-03-%02d %02d:%02d:00", 1 + minute / 1440, minute / 60 % 24, minute % 60);
        std::snprintf(end, sizeof end, "2011-03-%02d %02d:%02d:30", 1 + minute / 1440, minute / 60 % 24, minute % 60);
        lines.push_back(logon(start, who));
        lines.push_back(logoff(end, who));
    }
    sourceLog("a.data", std::vector<std::string>(lines.begin(), lines.begin() + 40000));
    sourceLog("b.data", std::vector<std::string>(lines.begin() + 40000, lines.end()));
    // A reference run elsewhere on the same input.
    ScratchDir reference("tessaly-reference");
    std::filesystem::copy(dir(), reference.path(), std::filesystem::copy_options::recursive);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c",
                ("cd '" + dir() + "' && TZ=UTC NEXLOR_REGISTRY='" + dir() + "/registry.reg' NEXLOR_LOCK_DIR='" + dir() +
                 "/locks' exec " + TESSALY_BINARY + " --type record --disable-statlogging >/dev/null 2>&1")
                    .c_str(),
                nullptr);
        ::_exit(127);
    }
    // Kill it while it writes the data of the second source file.
    bool killed = false;
    int status = 0;
    // (Polled for up to two minutes: a sanitizer build on a busy machine is slow.)
    for (int i = 0; i < 60000 && !killed; ++i) {
        bool firstDone = std::filesystem::exists(raw() + "a.data.parsed");
        bool writing = false;
        for (const auto& entry : std::filesystem::directory_iterator(data()))
            writing = writing || entry.path().extension() == ".make";
        if (firstDone && writing) {
            ::kill(child, SIGKILL);
            killed = true;
        } else if (::waitpid(child, &status, WNOHANG) == child) {
            break; // ended by itself
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (killed) ::waitpid(child, &status, 0);
    if (!killed) GTEST_SKIP() << "the run ended before it could be killed";
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    std::multiset<std::string> afterKill;
    for (const auto& use : uses()) afterKill.insert(use);

    std::string command = "cd '" + reference.path() + "' && TZ=UTC NEXLOR_REGISTRY='" + reference.path() +
                          "/registry.reg' NEXLOR_LOCK_DIR='" + reference.path() + "/locks' " + TESSALY_BINARY +
                          " --type record --disable-statlogging >/dev/null 2>&1";
    // The reference configuration still names this test's folders: point it at its own.
    std::string conf = reference.path() + "/conf/tessaly.conf";
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = text.find(dir())) != std::string::npos;) text.replace(at, dir().size(), reference.path());
    std::ofstream(conf) << text;
    std::string registry = reference.path() + "/registry.reg";
    std::ifstream rin(registry);
    std::string rtext((std::istreambuf_iterator<char>(rin)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = rtext.find(dir())) != std::string::npos;) rtext.replace(at, dir().size(), reference.path());
    std::ofstream(registry) << rtext;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::multiset<std::string> expected;
    for (const auto& record : ParserTest::readDataRecords(reference.path() + "/data/"))
        expected.insert(record.at("user") + " " + record.at("time") + " " + record.at("duration"));
    std::multiset<std::string> got;
    for (const auto& record : records()) got.insert(record.at("user") + " " + record.at("time") + " " + record.at("duration"));
    EXPECT_EQ(got.size(), 60000u);
    EXPECT_EQ(got, expected);
    // The unfinished output of the killed run, a copy of what was written
    // again, was deleted: neither finalised nor left to fill the disk.
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".tessaly-discarded-", 0), std::string::npos) << name;
        EXPECT_NE(entry.path().extension(), ".make") << name;
    }
}

TEST_F(EventLog, RecordsEndAtDelimiterLinesThatAddTheirColumns) {
    sourceLog("a.data", {
                            "--- USAGE 0001 ---",
                            "  Feature:  solid_core  Version: 5.2",
                            "  Product:  Modeler",
                            "  User:     alice@ws-014",
                            "  Checkout: 2011-03-27 08:15:02",
                            "  Duration: 01:30:00",
                            "--- END BORROWED ---",
                            "--- END OK ---", // nothing in progress: finishes nothing
                            "--- USAGE 0002 ---",
                            "  Feature:  view_basic  Version: 2.0",
                            "  User:     carol@ws-031",
                            "  Checkout: 27-Mar-11 08:31:10",
                            "  Duration: 6528000",
                            "  Licenses: 2",
                            "--- END OK ---",
                            "--- USAGE 0003 ---",
                            "  Feature:  solid_core  Version: 5.2",
                            "  User:     gina@ws-070",
                            "  Checkout: 2011-03-27 09:00:00",
                        },
              "lic-srv-01");
    sourceLog("b.data", {"  Duration: 00:10:00", "--- END OK ---"}, "lic-srv-01");
    RunResult result = run("--type event --disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<Record> got = records();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].at("user"), "alice");
    EXPECT_EQ(got[0].at("duration"), "5400000");
    EXPECT_EQ(got[0].at("status"), "BORROWED");
    EXPECT_EQ(got[0].at("used_licenses"), "1");
    EXPECT_EQ(got[0].at("server"), "lic-srv-01");
    EXPECT_EQ(got[1].at("user"), "carol");
    EXPECT_EQ(got[1].at("duration"), "6528000");
    EXPECT_EQ(got[1].at("used_licenses"), "2");
    EXPECT_EQ(got[1].at("status"), "OK");
    // gina's record began at the end of one file and ended in the next.
    EXPECT_EQ(got[2].at("user"), "gina");
    EXPECT_EQ(got[2].at("duration"), "600000");
}

TEST_F(RecordLog, UnreadableSourceStopsTheRunWhileUsesAreOpen) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1")});
    std::ofstream(raw() + "b.data") << "no data log at all\n";
    sourceLog("c.data", {logoff("2011-03-27 09:00:00", "alice@ws1")});
    RunResult first = run("--type record --disable-statlogging");
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_NE(first.output.find("ERROR: 1 source file(s) wait behind \"" + raw() + "b.data\""), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("move it aside to let them be parsed"), std::string::npos) << first.output;
    // alice's logon waits: c is not parsed before b, whose lines belong between them.
    EXPECT_TRUE(std::filesystem::exists(raw() + "c.data"));
    sourceLog("b.data", {logon("2011-03-27 08:30:00", "bob@ws2")});
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// A source left in place is parsed once: later runs pass it over, and when lines
// are added at its end, only those are parsed.
TEST_F(RecordLog, SourcesLeftInPlaceAreParsedOnceAndTheirAddedLinesOnce) {
    configuration("record", "leave");
    std::vector<std::string> first = {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1"),
                                      logon("2011-03-27 10:00:00", "bob@ws2")};
    std::vector<std::string> added = {logoff("2011-03-27 11:00:00", "bob@ws2"), logon("2011-03-27 12:00:00", "carol@ws3"),
                                      logoff("2011-03-27 12:30:00", "carol@ws3")};
    appendSourceLog("a.data", first);
    for (int run = 0; run < 3; ++run) ASSERT_EQ(this->run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
    appendSourceLog("a.data", added);
    for (int run = 0; run < 2; ++run) ASSERT_EQ(this->run("--type record --disable-statlogging").exitCode, 0);
    std::vector<std::string> got = uses();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60", "bob 2011-03-27T10:00:00Z +60",
                                             "carol 2011-03-27T12:00:00Z +30"}));
    EXPECT_TRUE(std::filesystem::exists(raw() + "a.data"));
}

// A source left in place is known by its name in the source folder and by its
// content: another spelling of the folder, or a rotation to another name the
// pattern takes, does not parse it again.
TEST_F(RecordLog, SourcesLeftInPlaceAreKnownWhateverTheSpelling) {
    configuration("record", "leave");
    appendSourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1")});
    std::filesystem::create_directory_symlink(raw(), dir() + "/rawlink");
    for (const std::string& srcdir : {raw(), raw() + ".", dir() + "/rawlink", std::string("raw/")})
        ASSERT_EQ(run("--type record --disable-statlogging --srcdir " + srcdir).exitCode, 0) << srcdir;
    std::filesystem::rename(raw() + "a.data", raw() + "a-20110327.data");
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// An end closes only a logon of the same product, feature and version: in a
// log without handles, a user's end never gives one use's start another's feature.
TEST_F(RecordLog, EndsCloseOnlyLogonsOfTheirOwnFeature) {
    auto line = [](const char* time, const char* event, const char* feature) {
        return std::string("2011-03-27 ") + time + " " + event + " Modeler/" + feature + " v5.2 alice@ws1 auth=A1" +
               (std::string(event) == "logon " ? " count=1" : "");
    };
    sourceLog("a.data", {line("08:00:00", "logon ", "solid_core"), line("08:30:00", "logon ", "mesh_pro"),
                         line("09:00:00", "logoff", "solid_core"), line("10:00:00", "logoff", "mesh_pro")});
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    std::vector<std::string> got;
    for (const auto& record : records())
        got.push_back(record.at("feature") + " " + std::to_string(std::stoll(record.at("duration")) / 60000));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"mesh_pro 90", "solid_core 60"}));
}

// The timeout is an age limit for uses that never end. A use that did end is
// written whole at every resolution; one the timeout closed before its end came
// gets the rest from its end, never the closed span again.
TEST_F(RecordLog, TimeoutClosesOnlyUsesThatNeverEndAndAnEndAfterItAddsTheRest) {
    struct Case {
        std::string name, resolution;
        std::vector<std::string> lines;
        std::int64_t minutes; // written in all for alice
    };
    const std::vector<Case> cases = {
        {"ended before anything passed the timeout", "PT1H",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 18:30:00", "alice@ws1")}, 630},
        {"ended before anything passed the timeout, unsplit", "PT0S",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 18:30:00", "alice@ws1")}, 630},
        {"closed by the timeout, then its end", "PT1H",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2"),
          logoff("2011-03-27 18:30:00", "alice@ws1")},
         630},
        {"closed by the timeout, then its end with its own length", "PT1H",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2"),
          logoff("2011-03-27 18:30:00", "alice@ws1", " held=10:30:00")},
         630},
        {"closed by the timeout, its end within the closed span", "PT0S",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2"),
          logoff("2011-03-27 15:00:00", "alice@ws1")},
         480},
        {"closed by the timeout, never ended", "PT0S",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2")}, 480},
        // An end that states its start tells that the use went on, however late it comes.
        {"closed, then its end with its own length long after", "PT1H",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2"),
          logon("2011-03-28 01:00:00", "carol@ws3"), logoff("2011-03-28 02:00:00", "alice@ws1", " held=18:00:00")},
         1080},
        // A plain end so late could end a use whose logon is missing: not matched.
        {"closed, then a plain end long after", "PT0S",
         {logon("2011-03-27 08:00:00", "alice@ws1"), logon("2011-03-27 16:30:00", "bob@ws2"),
          logon("2011-03-28 01:00:00", "carol@ws3"), logoff("2011-03-28 02:00:00", "alice@ws1")},
         480},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(data());
        std::filesystem::create_directories(data());
        sourceLog("a.data", c.lines);
        RunResult result = run("--type record --disable-statlogging --timeout PT8H --resolution " + c.resolution);
        ASSERT_EQ(result.exitCode, 0) << c.name << "\n" << result.output;
        std::int64_t minutes = 0;
        for (const auto& record : records())
            if (record.at("user") == "alice") minutes += std::stoll(record.at("duration")) / 60000;
        EXPECT_EQ(minutes, c.minutes) << c.name;
    }
}

// Local wall-clock times near a daylight-saving change are read by the rules
// in force at their own instant.
TEST_F(RecordLog, UsesAcrossDaylightSavingChangesKeepTheirLength) {
    sourceLog("a.data", {logon("2011-03-13 06:30:00", "alice@ws1"), logoff("2011-03-13 07:30:00", "alice@ws1"),
                         logon("2011-03-13 01:30:00", "bob@ws2"), logoff("2011-03-13 03:30:00", "bob@ws2")});
    ASSERT_EQ(run("--type record --disable-statlogging --resolution PT0S", "America/New_York").exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-13T10:30:00Z +60", "bob 2011-03-13T06:30:00Z +60"}));
}

// A further meta block of an appended source names the host of the lines after it.
TEST_F(RecordLog, AFurtherMetaBlockNamesTheServerOfTheLinesAfterIt) {
    appendSourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1")},
                    "lichost01");
    appendSourceLog("a.data", {logon("2011-03-27 10:00:00", "bob@ws2"), logoff("2011-03-27 11:00:00", "bob@ws2")},
                    "lichost06");
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    std::vector<std::string> got;
    for (const auto& record : records()) got.push_back(record.at("user") + "@" + record.at("server"));
    EXPECT_EQ(got, (std::vector<std::string>{"alice@lichost01", "bob@lichost06"}));
}

namespace {

// The sample match-objects file of record logs with one change, written to the scratch folder.
std::string changedRecordObjects(const std::string& dir, const std::string& from, const std::string& to) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/quelvo-record.conf");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "the sample has no " << from;
    else text.replace(at, from.size(), to);
    std::string path = dir + "/changed-record.conf";
    std::ofstream(path) << text;
    return path;
}

std::string nodeOf(const std::string& name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/quelvo-record.conf");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = text.find("    " + name + " {");
    std::size_t end = text.find("\n    }\n", start);
    return text.substr(start, end + 7 - start);
}

} // namespace

// A record log without a delimiter object could never end a use: refused at
// start, every source left as it is.
TEST_F(RecordLog, MatchObjectsWithoutAnEndAreRefused) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1")});
    std::string objects = changedRecordObjects(dir(), nodeOf("delimiters"), "");
    RunResult result = run("--type record --disable-statlogging --matchobjects " + objects);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("ERROR: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("has no delimiter object"), std::string::npos) << result.output;
    EXPECT_TRUE(std::filesystem::exists(raw() + "a.data"));
}

// A use is complete only with its start and its length, whatever the file lists.
TEST_F(RecordLog, LogonsWaitForTheirEndWithoutRequiredFields) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"), logoff("2011-03-27 09:00:00", "alice@ws1"),
                         logon("2011-03-27 10:00:00", "bob@ws2")});
    std::string objects = changedRecordObjects(dir(), nodeOf("required-fields"), "");
    ASSERT_EQ(run("--type record --disable-statlogging --matchobjects " + objects).exitCode, 0);
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"}));
}

// Records that vanish are named in the log and counted in the summary: a line
// that a line-parse object matches but is neither a logon nor an end.
TEST_F(RecordLog, LinesThatAreNeitherLogonNorEndAreCounted) {
    sourceLog("a.data", {logon("2011-03-27 08:00:00", "alice@ws1"),
                         "2011-03-27 08:59:58 denied Modeler/mesh_pro v5.2 henry@ws-080 reason=no-license",
                         logoff("2011-03-27 09:00:00", "alice@ws1")});
    std::string objects = changedRecordObjects(
        dir(), "    line-parse {\n",
        "    line-parse {\n      match3 {\n        key {\n          type=string\n          "
        "value=time,event_type,product,feature,feature_version,user,host\n        }\n        match-regex {\n"
        "          type=string\n          value=(\\S+ \\S+) (denied) ([^/]+)/(\\S+) v(\\S+) ([^@]+)@(\\S+) .*\n"
        "        }\n      }\n");
    RunResult result = run("--type record --disable-statlogging --matchobjects " + objects);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1 record(s) written, 1 data file(s) finished in " + data() +
                                 "; 1 record(s) dropped, each named in the log"),
              std::string::npos)
        << result.output;
    std::ifstream log(dir() + "/log/Tessaly.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Line 2 of \"" + raw() + "a.data\" matched match3 but is neither a logon nor an end"),
              std::string::npos);
}

// A length written as a time of day that is none is no use of no length:
// the record is dropped and counted.
TEST_F(RecordLog, LengthsThatAreNoTimeOfDayDropTheRecord) {
    sourceLog("a.data", {logoff("2011-03-27 09:00:00", "alice@ws1", " held=01:60:00"),
                         logoff("2011-03-27 09:00:00", "bob@ws2", " held=01:00:00")});
    RunResult result = run("--type record --disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1 record(s) dropped"), std::string::npos) << result.output;
    EXPECT_EQ(uses(), (std::vector<std::string>{"bob 2011-03-27T08:00:00Z +60"}));
}

// Every failure of a run is named, each on its own line.
TEST_F(EventLog, EveryFailureOfARunIsNamed) {
    std::ofstream(raw() + "a.data") << "no data log at all\n";
    sourceLog("b.data", {"--- USAGE 0001 ---", "  Feature:  solid_core  Version: 5.2", "  User:     alice@ws-014",
                         "  Checkout: 2011-03-27 08:15:02", "  Duration: 01:30:00", "--- END OK ---"});
    if (std::system(("chattr +i '" + raw() + "b.data' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no way to make a file undeletable here";
    RunResult result = run("--type event --disable-statlogging");
    (void)std::system(("chattr -i '" + raw() + "b.data'").c_str());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("1 record(s) written"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("ERROR: Failed to rename the following source file(s): " + raw() + "b.data\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("ERROR: \"" + raw() + "a.data\" is not a data log: wrap it with `datalog wrap`\n"),
              std::string::npos)
        << result.output;
}
