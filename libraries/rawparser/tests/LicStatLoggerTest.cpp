#include "LicStatLogger.h"
#include "ParserFixture.h"

#include "Failure.h"
#include "ZoneFixture.h"

using namespace ParserTest;
using Nexlor::LicStatLogger;
namespace fs = std::filesystem;

namespace {

// 2011-03-27T12:00:00Z, as milliseconds of the core epoch and as Unix seconds.
constexpr std::uint64_t kNow = 3510302400000ULL;
constexpr std::int64_t kNowUnix = 1301227200;

class FixedClockLogger : public LicStatLogger {
public:
    using LicStatLogger::LicStatLogger;
    NexlorCorelib::DateTime now() const override { return NexlorCorelib::DateTime(kNow); }
};

class Status : public ParserFixture {
protected:
    void SetUp() override {
        TestZone::useSystemZone("UTC");
        fs::create_directories(path("conf/scheduler"));
        fs::create_directories(path("lookout"));
        std::ofstream(path("conf/lookout.conf")) << "lookout(String) = \"\" { working-dir(DirName) = \"" << path("lookout")
                                                 << "\" {} }\n";
        std::ofstream(path("conf/scheduler/client-parser-.oconf"))
            << "root {\n scheduler {\n jobs {\n logfilecollection- {\n operations {\n operation {\n type=string\n "
               "value=collect\n}\n}\n}\n}\n}\n}\n";
        ASSERT_TRUE(commandLine({"--confdir", path("conf")}));
        logger.setCommandLine(cmd);
        logger.init("");
        logger.setProgramPath("/usr/bin/tessaly");
        logger.setClientName("client-01");
        logger.setCollectorOperation("collect");
        logger.setPollingInterval(NexlorCorelib::TimeSpan(900000));
    }
    static Record use(const std::string& user, std::int64_t minutesAgo, const std::string& product = "Modeler") {
        return {{"product", product},
                {"feature", "solid_core"},
                {"feature_version", "5.2"},
                {"user", user},
                {"host", "ws-" + user},
                {"license_start", std::to_string(kNow - minutesAgo * 60000)},
                {"time", std::to_string(kNow)},
                {"used_licenses", "1"}};
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    FixedClockLogger logger{agent};
};

} // namespace

TEST_F(Status, FileHoldsHeaderServersAndFeatures) {
    EXPECT_EQ(logger.statusPrefix(), path("lookout") + "/status");
    Record bob = use("bob", 30);
    bob["used_licenses"] = "2";
    bob["queued"] = "1";
    logger.addUsage(use("alice", 90));
    logger.addUsage(bob);
    logger.addUsage({{"product", "Modeler"}, {"feature", "solid_core"}, {"user", "nohost"}}); // no host: no entry
    logger.writeStatus();
    std::string expected = "HEADER\ntime=" + std::to_string(kNowUnix) +
                           "\nlookout-version=6.3.0.0\nlicense-type=\nserver-ip=\nclient-name=client-01\n"
                           "poller-lmstat=collect\npolling-interval=900\npolling-offset=0\ncollector=tessaly\n"
                           "product=Modeler\nEND_HEADER\n\n"
                           "SERVERS\nserver-list=\nlicense-file=\nEND_SERVERS\n\n"
                           "FEATURE\ntype=feature\nname=solid_core\nversion=5.2\ndaemon=\nvendor=\n"
                           "expires=\nlicenses=2\n"
                           "entry=alice::ws-alice:1:0::" + std::to_string(kNowUnix - 90 * 60) + "\n"
                           "entry=bob::ws-bob:2:1::" + std::to_string(kNowUnix - 30 * 60) + "\n"
                           "used=3\nqueued=1\nEND_FEATURE\n\n"
                           "FEATURE\ntype=feature\nname=solid_core\nversion=\ndaemon=\nvendor=\n"
                           "expires=\nlicenses=0\nused=0\nqueued=0\nEND_FEATURE\n\n";
    EXPECT_EQ(read(path("lookout") + "/status-Modeler.log"), expected);
    EXPECT_FALSE(fs::exists(path("lookout") + "/status-Modeler.log.bak"));
}

TEST_F(Status, VendorUndefIsWrittenAsTheDaemonAndLicensesRiseToTheEntries) {
    // Product data as an operator keeps it: daemon, vendor and licenses per feature.
    std::ofstream(trg() + "products-info-.temp")
        << "product: name:Modeler\n\tfeature: name:solid_core|version:5.2|issued:0|expire:0|licenses:2|vendor:undef|"
           "daemon:qlvd\n\tfeature: name:mesh_pro|version:5.2|issued:0|expire:0|licenses:10|vendor:acme|daemon:qlvd\n";
    logger.loadState(trg());
    for (const char* user : {"a", "b", "c"}) logger.addUsage(use(user, 5));
    logger.writeStatus();
    std::string text = read(path("lookout") + "/status-Modeler.log");
    EXPECT_NE(text.find("name=solid_core\nversion=5.2\ndaemon=qlvd\nvendor=qlvd\nexpires=\nlicenses=3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("name=mesh_pro\nversion=5.2\ndaemon=qlvd\nvendor=acme\nexpires=\nlicenses=10\n"),
              std::string::npos)
        << text;
}

TEST_F(Status, FileNamesKeepToTheStatusFolder) {
    struct Case {
        std::string product, file;
    };
    for (const auto& c : {Case{"Modeler", "status-Modeler.log"}, Case{"CAD/Pro:2", "status-CAD_Pro_2.log"},
                          Case{"a,b;c*d?e\\f", "status-a_b_c_d_e_f.log"}, Case{"../../etc/x", "status-.._.._etc_x.log"},
                          Case{"..", "status-...log"}, Case{"line\nbreak", "status-line_break.log"}})
        EXPECT_EQ(logger.statusPath(c.product), path("lookout") + "/" + c.file) << c.product;
    logger.addUsage(use("a", 5, "../../etc/x"));
    logger.addUsage(use("b", 5, ""));
    logger.writeStatus();
    EXPECT_TRUE(fs::exists(path("lookout") + "/status-.._.._etc_x.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(path("lookout")), fs::directory_iterator()), 1);
    EXPECT_TRUE(spy.saw(LogLevel::Warning, "Usage of records without a product is not written"));
}

TEST_F(Status, EntriesPastTheAgeLimitAreNeitherListedNorKept) {
    logger.setAgeLimit(3600);
    logger.addUsage(use("old", 61));
    logger.addUsage(use("new", 59));
    // Not even held until the state is saved.
    EXPECT_EQ(logger.products().at("Modeler").features.at(0).entries.size(), 1u);
    logger.writeStatus();
    std::string text = read(path("lookout") + "/status-Modeler.log");
    EXPECT_EQ(text.find("entry=old"), std::string::npos);
    EXPECT_NE(text.find("entry=new::ws-new:1:0::"), std::string::npos);
    EXPECT_NE(text.find("licenses=1\n"), std::string::npos);
    logger.saveState(trg());
    FixedClockLogger next(agent);
    next.loadState(trg());
    ASSERT_EQ(next.products().at("Modeler").features.at(0).entries.size(), 1u);
    EXPECT_EQ(next.products().at("Modeler").features.at(0).entries.at(0).user, "new");
}

TEST_F(Status, UsageIsCarriedFromOneRunToTheNext) {
    Record odd = use("o|dd\\name", 10, "Pro|duct");
    logger.addUsage(use("alice", 10));
    logger.addUsage(odd);
    logger.saveState(trg());
    EXPECT_TRUE(fs::exists(trg() + "license-usage-.temp"));
    EXPECT_TRUE(fs::exists(trg() + "products-info-.temp"));
    // Nothing but the two state files is left in the target directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(trg()), fs::directory_iterator()), 2);
    FixedClockLogger next(agent);
    next.loadState(trg());
    next.addUsage(use("bob", 5));
    ASSERT_EQ(next.products().size(), 2u);
    const auto& entries = next.products().at("Modeler").features.at(0).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].user, "alice");
    EXPECT_EQ(entries[0].start, kNow - 10 * 60000);
    EXPECT_EQ(entries[1].user, "bob");
    EXPECT_EQ(next.products().at("Pro|duct").features.at(0).entries.at(0).user, "o|dd\\name");
}

TEST_F(Status, LogIsReplacedOnlyByACompleteFile) {
    std::string log = path("lookout") + "/status-Modeler.log";
    std::ofstream(log) << "the status of the last run\n";
    // The ".bak" cannot be written: the ".log" stays as it was.
    fs::create_directories(log + ".bak/blocked");
    logger.addUsage(use("alice", 5));
    EXPECT_THROW(logger.writeStatus(), LicStatLogger::Status_WriteError);
    EXPECT_EQ(read(log), "the status of the last run\n");
    EXPECT_TRUE(spy.saw(LogLevel::Error, "Unable to write status data to \"" + log + ".bak\""));
    fs::remove_all(log + ".bak");
    logger.writeStatus();
    EXPECT_NE(read(log).find("entry=alice"), std::string::npos);
}

TEST_F(Status, DamagedSavedUsageIsSetAsideAndTheRunGoesOn) {
    logger.addUsage(use("alice", 10));
    logger.saveState(trg(), "tessaly.quelvo.record", 7);
    FixedClockLogger intact(agent);
    intact.loadState(trg());
    EXPECT_EQ(intact.appliedCommit("tessaly.quelvo.record"), 7u);
    std::string file = trg() + "license-usage-.temp";
    std::string text = read(file);
    text.replace(text.find("alice"), 5, "mallo");
    std::ofstream(file) << text;
    FixedClockLogger next(agent);
    EXPECT_NO_THROW(next.loadState(trg()));
    // The product data still count; the damaged usage is kept aside for a person to look at.
    ASSERT_EQ(next.products().count("Modeler"), 1u);
    EXPECT_TRUE(next.products().at("Modeler").features.at(0).entries.empty());
    EXPECT_EQ(next.appliedCommit("tessaly.quelvo.record"), 0u);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(trg() + ".tessaly-damaged-license-usage-.temp"), text);
    EXPECT_TRUE(spy.saw(LogLevel::Error, "is damaged and was set aside"));
}

// Without a timeout or a configured window, the status lists the uses of one day.
TEST_F(Status, TheDefaultWindowIsOneDay) {
    FixedClockLogger fresh(agent);
    fresh.addUsage(use("yesterday", 24 * 60 + 1));
    fresh.addUsage(use("today", 24 * 60 - 1));
    const auto& entries = fresh.products().at("Modeler").features.at(0).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user, "today");
    // A window of PT0 keeps every use, as when none was asked for.
    fresh.setAgeLimit(0);
    fresh.addUsage(use("long-ago", 365 * 24 * 60));
    EXPECT_EQ(entries.size(), 2u);
}

// Each parser configuration keeps its own applied commit in the shared
// usage, and none goes back.
TEST_F(Status, AppliedCommitsArePerParserAndNeverGoBack) {
    struct Step {
        std::string parser;
        std::uint64_t commit;
    };
    logger.addUsage(use("alice", 10));
    for (const auto& step : {Step{"tessaly.quelvo.record", 2}, Step{"tessaly.quelvo.event", 1},
                             Step{"tessaly.quelvo.record", 1}, Step{"odd name=1 %", 4}})
        logger.saveState(trg(), step.parser, step.commit);
    FixedClockLogger next(agent);
    next.loadState(trg());
    EXPECT_EQ(next.appliedCommit("tessaly.quelvo.record"), 2u);
    EXPECT_EQ(next.appliedCommit("tessaly.quelvo.event"), 1u);
    EXPECT_EQ(next.appliedCommit("odd name=1 %"), 4u);
    EXPECT_EQ(next.appliedCommit("tessaly.quelvo.other"), 0u);
}

// The journal's blocks count when they are committed and not yet applied;
// a block of a commit that did not happen, one cut short and one repeated
// by a later run are read the way the commits went.
TEST_F(Status, JournalBlocksCountOnceAndOnlyWhenCommitted) {
    std::string journal = trg() + ".tessaly-p.status-journal";
    auto block = [&](const std::string& user, std::uint64_t number) {
        logger.addPending(use(user, 5));
        ASSERT_TRUE(logger.journalPending(journal, number));
        logger.dropPending();
    };
    block("applied", 1);
    block("second", 2);
    block("stale", 3);   // the run ended before commit 3 was made
    block("retried", 3); // the next run made it
    block("uncommitted", 4);
    // A block a full disk cut short, then the next run's block of the same commit.
    std::ofstream(journal, std::ios::app) << "\ncommit\t5\nuse\tModeler\tsolid_core\t5.2\tcut";
    block("fifth", 5);
    logger.saveState(trg(), "p", 1);
    FixedClockLogger next(agent);
    next.loadState(trg());
    next.replayJournal(journal, "p", 3);
    std::vector<std::string> users;
    for (const auto& entry : next.products().at("Modeler").features.at(0).entries) users.push_back(entry.user);
    EXPECT_EQ(users, (std::vector<std::string>{"second", "retried"}));
    FixedClockLogger later(agent);
    later.replayJournal(journal, "p", 5);
    users.clear();
    for (const auto& entry : later.products().at("Modeler").features.at(0).entries) users.push_back(entry.user);
    EXPECT_EQ(users, (std::vector<std::string>{"applied", "second", "retried", "uncommitted", "fifth"}));
}

// A status folder that cannot be written: the other products are written,
// and the failure names the folder and the system's reason.
TEST_F(Status, AnUnwritableStatusFileIsNamedWithItsReason) {
    fs::create_directories(path("lookout") + "/status-Blocked.log.bak/inside");
    logger.addUsage(use("alice", 5, "Blocked"));
    logger.addUsage(use("bob", 5, "Modeler"));
    try {
        logger.writeStatus();
        ADD_FAILURE() << "no failure";
    } catch (const LicStatLogger::Status_WriteError& e) {
        std::string text = e.getText(false);
        EXPECT_NE(text.find("\"" + path("lookout") + "/\""), std::string::npos) << text;
        EXPECT_NE(text.find("status-Blocked.log"), std::string::npos) << text;
        EXPECT_NE(text.find("(File exists)"), std::string::npos) << text;
    }
    EXPECT_NE(read(path("lookout") + "/status-Modeler.log").find("entry=bob"), std::string::npos);
}

// Saved status that is no file at all (a folder in its place) is set aside;
// the run goes on without it.
TEST_F(Status, SavedStatusThatIsAFolderIsSetAside) {
    for (const char* name : {"license-usage-.temp", "products-info-.temp"}) {
        fs::create_directories(trg() + name + "/inside");
        FixedClockLogger next(agent);
        EXPECT_NO_THROW(next.loadState(trg())) << name;
        EXPECT_FALSE(fs::exists(trg() + name)) << name;
        EXPECT_TRUE(fs::is_directory(trg() + ".tessaly-damaged-" + name)) << name;
        EXPECT_EQ(next.notices().size(), 1u) << name;
    }
}

// A file that is no saved usage is refused at once, however large: what
// does not begin as saved usage, and what is larger than any saved usage.
TEST_F(Status, ForeignSavedUsageIsRefusedBeforeItIsRead) {
    logger.addUsage(use("alice", 10));
    logger.saveState(trg(), "p", 1);
    std::string file = trg() + "license-usage-.temp";
    std::string saved = read(file);
    struct Case {
        std::string name, start;
        std::uintmax_t size;
    };
    for (const auto& c : {Case{"garbage", "garbage\n", 3ULL << 30}, Case{"saved usage grown huge", saved, 3ULL << 30}}) {
        fs::remove(file);
        std::ofstream(file) << c.start;
        fs::resize_file(file, c.size); // sparse: no room taken on the disk
        FixedClockLogger next(agent);
        auto started = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(next.loadState(trg())) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(next.notices().size(), 1u) << c.name;
        EXPECT_FALSE(fs::exists(file)) << c.name;
        fs::remove(trg() + ".tessaly-damaged-license-usage-.temp");
    }
}

// Entry texts the poller splits at ':' keep their fields; an expiry that is
// not known is empty; a polling span in months has its seconds.
TEST_F(Status, EntryLinesKeepTheirFields) {
    struct Case {
        std::string user, host, line;
    };
    for (const auto& c : {Case{"dave", "fe80::1", "entry=dave::fe80%3A%3A1:1:0::"},
                          Case{"a:b", "ws", "entry=a%3Ab::ws:1:0::"}, Case{"50%", "w\ns", "entry=50%25::w%0As:1:0::"}}) {
        Record record = use(c.user, 5);
        record["host"] = c.host;
        FixedClockLogger one(agent);
        one.setCommandLine(cmd);
        one.init("");
        one.setPollingInterval(NexlorCorelib::TimeSpan(0, 1, 0));
        one.addUsage(record);
        one.writeStatus();
        std::string text = read(path("lookout") + "/status-Modeler.log");
        EXPECT_NE(text.find("\n" + c.line + std::to_string(kNowUnix - 5 * 60) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nexpires=\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\npolling-interval=2592000\n"), std::string::npos) << text;
    }
}
