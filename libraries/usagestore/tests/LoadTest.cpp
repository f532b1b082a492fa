// Loading data logs into the store: once and whole, or not at all.
#include "UsageFixture.h"

#include <cstdio>
#include <thread>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace UsageTest;

namespace {

class LoadTest : public StoreTest {};

TEST_P(LoadTest, StoresEveryPieceOnceWithItsFileIdentity) {
    std::string file = logs.write({{"2024-03-05T10:30:00Z", 90, "solid_core", "alice", 2}, {"2024-03-05T11:00:00Z", 30}});
    LoadResult first = store->load(file);
    EXPECT_EQ(first.outcome, LoadResult::Loaded);
    EXPECT_EQ(first.records, 3u); // 10:30-11:00, 11:00-12:00, 11:00-11:30
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 3);
    EXPECT_EQ(count("SELECT SUM(licenses * (end_ms - start_ms)) FROM usage_record"), (2 * 90 + 30) * 60000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1"), 1);
    EXPECT_EQ(count("SELECT records FROM loaded_file"), 3);

    // Sent twice (a lost acknowledgement), copied under another name, a restart: nothing doubles.
    std::filesystem::copy_file(file, dir.path() + "/copy.data");
    EXPECT_EQ(store->load(file).outcome, LoadResult::AlreadyLoaded);
    UsageStore reopened(StoreUrl::parse(url));
    EXPECT_EQ(reopened.load(dir.path() + "/copy.data").outcome, LoadResult::AlreadyLoaded);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM loaded_file"), 1);
}

TEST_P(LoadTest, AUseWithoutLicenseCountCountsOne) {
    std::string file = logs.write({{"2024-03-05T10:00:00Z", 60, "solid_core", "alice", -1}}, UtcTime::kHourMs,
                                  "time:time|duration:int64|product:string|feature:string|user:string");
    store->load(file);
    EXPECT_EQ(count("SELECT licenses FROM usage_record"), 1);
}

TEST_P(LoadTest, PiecesOfOneUseInTwoFilesAreJoinedInEitherOrder) {
    // A use across midnight: the parser writes its pieces into the files of two days.
    std::string day1 = logs.write({{"2024-03-05T23:30:00Z", 30, "solid_core", "dave"}});
    std::string day2 = logs.write({{"2024-03-06T00:00:00Z", 45, "solid_core", "dave"},
                                   // the same user again, later: a use of its own
                                   {"2024-03-06T02:00:00Z", 10, "solid_core", "dave"}});
    store->load(day2);
    store->load(day1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1"), 1);
    EXPECT_EQ(count("SELECT start_ms FROM usage_record WHERE continues = 1"), ms("2024-03-06T00:00:00Z"));
}

// A piece continues the piece of its use that ends where it starts, whatever
// the order of the records in the file, for a piece without length too, and
// for a file too large to be held (its marks are found in the store).
TEST_P(LoadTest, ContinuingPiecesAreMarkedInAnyOrder) {
    const std::vector<Use> uses = {{"2024-03-05T10:30:00Z", 150, "solid_core", "alice"}, // 3 pieces
                                   {"2024-03-05T13:00:00Z", 0, "solid_core", "alice"},   // continues the last
                                   {"2024-03-05T13:00:00Z", 20, "solid_core", "bob"}};
    struct Case {
        const char* name;
        bool reversed;
        std::size_t held;
    } cases[] = {{"in order", false, 1u << 20}, {"last first", true, 1u << 20}, {"too large to hold", true, 3}};
    auto clear = [&] {
        store->database().execute(
            "DELETE FROM usage_record; DELETE FROM loaded_file; DELETE FROM usage_hour; DELETE FROM touched_hour");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        LoadSettings settings;
        settings.heldEvents = c.held;
        store->load(logs.write(uses, UtcTime::kHourMs, LogWriter::kColumns, c.reversed), settings);
        EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1"), 3);
        EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1 AND user_name = 'bob'"), 0);
    }
    // The piece without length in a file of its own, loaded before or after the use it continues.
    for (bool zeroFirst : {true, false}) {
        SCOPED_TRACE(zeroFirst ? "without length first" : "without length last");
        clear();
        std::string use = logs.write({uses[0]}), zero = logs.write({uses[1]});
        store->load(zeroFirst ? zero : use);
        store->load(zeroFirst ? use : zero);
        EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1"), 3);
    }
}

// Two loaders at once (two collectors on one database), each with every other
// day's file: the pieces of the uses across midnight are joined all the same.
TEST_P(LoadTest, LoadersAtTheSameTimeJoinEachOthersPieces) {
    std::vector<std::string> files;
    for (int day = 1; day <= 20; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-03-%02d", day);
        // The end of yesterday's late use, and today's late use.
        files.push_back(logs.write({{std::string(date) + "T00:00:00Z", 30, "solid_core", "dave"},
                                    {std::string(date) + "T23:30:00Z", 30, "solid_core", "dave"}}));
    }
    std::vector<std::thread> loaders;
    for (int half = 0; half < 2; ++half)
        loaders.emplace_back([&, half] {
            UsageStore own(StoreUrl::parse(url));
            for (std::size_t i = half; i < files.size(); i += 2) own.load(files[i]);
        });
    for (auto& loader : loaders) loader.join();
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record WHERE continues = 1"), 19);
}

TEST_P(LoadTest, AFileThatFailsLoadsNothing) {
    std::string good = logs.write({{"2024-03-05T10:00:00Z", 30}});
    std::string text;
    {
        std::ifstream in(good, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        std::string name, content;
        std::string reason;
    };
    std::string tampered = text;
    tampered.replace(tampered.find("alice"), 5, "mallo");
    std::vector<Case> cases = {
        {"tampered.data", tampered, "signature mismatch"},
        {"garbage.data", "DROP TABLE usage_record;\n", "not a data log"},
        {"empty.data", "", "not a data log"},
    };
    // Fields a typed writer could not produce, in a signed file: columns declared as text.
    const std::string loose = "time:string|duration:string|product:string|feature:string|used_licenses:string";
    for (auto [time, duration, licenses, reason] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"3918358800000", "90m", "1", "duration"},
             {"3918358800000", "-60000", "1", "duration"},
             {"3918358800000", "99999999999999999999", "1", "duration"},
             {"2024-03-05 10:00", "60000", "1", "time"},
             {"0", "60000", "1", "time"},
             {"3918358800000", "60000", "-2", "used licenses"},
             {"3918358800000", "60000", "two", "used licenses"}}) {
        NexlorCorelib::DataLog log;
        std::string folder = dir.path() + "/loose" + std::to_string(cases.size());
        std::filesystem::create_directories(folder);
        log.setLogTypeAndVersion(NexlorCorelib::DataCommons::Nexlor);
        log.setSourceMeta("tessaly", "quelvo", "sessions", NexlorCorelib::TimeSpan("P1D"), NexlorCorelib::TimeSpan("P1D"));
        ASSERT_TRUE(log.makeReadyToOpenWriteFile(folder, "Nexlor", true, true));
        ASSERT_TRUE(log.parseColumns(loose));
        // A good record first: it must not be stored either.
        for (auto values : {std::vector<std::string>{"3918358800000", "60000", "Modeler", "solid_core", "1"},
                            std::vector<std::string>{time, duration, "Modeler", "solid_core", licenses}}) {
            for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.setString(i, values[static_cast<std::size_t>(i)]));
            log.write(false);
        }
        log.closeFile();
        std::string path;
        for (const auto& e : std::filesystem::directory_iterator(folder)) path = e.path().string();
        std::ifstream in(path, std::ios::binary);
        cases.push_back({"loose-" + reason + std::to_string(cases.size()) + ".data",
                         std::string(std::istreambuf_iterator<char>(in), {}), reason});
    }
    for (const auto& c : cases) {
        std::string path = dir.path() + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.content;
        try {
            store->load(path);
            ADD_FAILURE() << c.name << " was loaded";
        } catch (const UsageStore::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM loaded_file"), 0);

    LoadSettings small;
    small.maxFileBytes = 100;
    EXPECT_THROW(store->load(good, small), UsageStore::LoadError);
    EXPECT_EQ(store->load(good).outcome, LoadResult::Loaded);
}

TEST_P(LoadTest, AFileWithoutUsageIsRememberedWithNoRecords) {
    std::string file = logs.write({{"2024-03-05T10:00:00Z", 30}}, UtcTime::kHourMs, "time:time|user:string|count:int64");
    EXPECT_EQ(store->load(file).outcome, LoadResult::NoUsage);
    EXPECT_EQ(store->load(file).outcome, LoadResult::AlreadyLoaded);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 0);
}

// A loader killed in the middle of a file leaves nothing; the next load stores the file whole.
TEST_P(LoadTest, ACrashMidLoadLeavesNothing) {
    std::vector<Use> uses;
    for (int i = 0; i < 50; ++i) uses.push_back({"2024-03-05T10:00:00Z", 30, "solid_core", "u" + std::to_string(i)});
    std::string file = logs.write(uses);
    store.reset();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UsageStore loader(StoreUrl::parse(url));
        LoadSettings settings;
        settings.afterRecord = [](std::uint64_t n) {
            if (n == 20) ::_exit(3);
        };
        loader.load(file, settings);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    store = std::make_unique<UsageStore>(StoreUrl::parse(url));
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM loaded_file"), 0);
    EXPECT_EQ(store->load(file).records, 50u);
}

// A log in another encoding loads on both engines (PostgreSQL refuses bytes
// that are not UTF-8): such bytes are read as Latin-1, valid UTF-8 stays.
TEST_P(LoadTest, TextsBecomeUtf8) {
    store->load(logs.write({{"2024-03-05T10:00:00Z", 30, "solid_core", "m\xfcller"},
                            {"2024-03-05T11:00:00Z", 30, "solid_core", "j\xc3\xb8rn"}}));
    auto q = store->database().prepare("SELECT user_name FROM usage_record ORDER BY start_ms");
    std::vector<std::string> users;
    while (q->step()) users.push_back(q->text(0));
    EXPECT_EQ(users, (std::vector<std::string>{"m\xc3\xbcller", "j\xc3\xb8rn"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, LoadTest, ::testing::Values("sqlite", "postgres"), engineName);

} // namespace
