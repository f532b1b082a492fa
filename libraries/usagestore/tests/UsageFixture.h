// Usage data logs written as the log parser writes them (its columns, uses
// cut into hourly pieces), and a store to load them into: SQLite in a scratch
// folder, and PostgreSQL when NEXLOR_TEST_POSTGRES names a server that the
// test script started (otherwise those cases are skipped, saying so).
#pragma once

#include "DataLog.h"
#include "ScratchDir.h"
#include "SignatureKeys.h"
#include "UsageStore.h"
#include "UtcTime.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace UsageTest {

using namespace Nexlor::Usage;

struct Use {
    std::string start; // ISO UTC
    std::int64_t minutes = 60;
    std::string feature = "solid_core";
    std::string user = "alice";
    int licenses = 1; // -1: no value written
    std::string status = "OK";
    std::string host = "ws-1";
    std::string version = "5.2";
};

inline std::int64_t ms(const std::string& iso) { return *UtcTime::parse(iso); }

// The pieces of a use the way the parser cuts it at a resolution: at every multiple of it.
inline std::vector<std::pair<std::int64_t, std::int64_t>> pieces(std::int64_t start, std::int64_t length,
                                                                 std::int64_t resolution) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::int64_t end = start + length;
    if (length == 0) return {{start, 0}};
    for (std::int64_t at = start; at < end;) {
        std::int64_t next = std::min(end, (at / resolution + 1) * resolution);
        out.emplace_back(at, next - at);
        at = next;
    }
    return out;
}

class LogWriter {
public:
    explicit LogWriter(const std::string& folder) : folder_(folder) {}

    // Writes the uses (cut at `resolution` ms; 0 keeps them whole) into a new
    // signed data log, the last record first when `reversed`, and returns its path.
    std::string write(const std::vector<Use>& uses, std::int64_t resolution = UtcTime::kHourMs,
                      const std::string& columns = kColumns, bool reversed = false) {
        using namespace NexlorCorelib;
        std::string dir = folder_ + "/f" + std::to_string(++count_);
        std::filesystem::create_directories(dir);
        DataLog log;
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("tessaly", "quelvo", "sessions", TimeSpan("P1D"), TimeSpan("P1D"));
        log.setMeta("host", "lic-srv-01");
        log.setMeta("time", std::to_string(DateTime::fromUnixMilliseconds(ms("2024-03-04T00:00:00Z"))));
        EXPECT_TRUE(log.makeReadyToOpenWriteFile(dir, "Nexlor", true, true));
        EXPECT_TRUE(log.parseColumns(columns));
        struct Piece {
            const Use* use;
            std::int64_t start, length;
        };
        std::vector<Piece> records;
        for (const auto& use : uses) {
            auto cut = resolution ? pieces(ms(use.start), use.minutes * 60000, resolution)
                                  : std::vector<std::pair<std::int64_t, std::int64_t>>{{ms(use.start), use.minutes * 60000}};
            for (auto [start, length] : cut) records.push_back({&use, start, length});
        }
        if (reversed) std::reverse(records.begin(), records.end());
        for (const auto& [use, start, length] : records) {
            log.clearAllFields();
            set(log, "time", [&](int i) { return log.setTime(i, DateTime(DateTime::fromUnixMilliseconds(start))); });
            set(log, "duration", [&](int i) { return log.setInt64(i, length); });
            set(log, "server", [&](int i) { return log.setString(i, "lic-srv-01"); });
            set(log, "product", [&](int i) { return log.setString(i, "Modeler"); });
            set(log, "feature", [&](int i) { return log.setString(i, use->feature); });
            set(log, "feature_version", [&](int i) { return log.setString(i, use->version); });
            set(log, "user", [&](int i) { return log.setString(i, use->user); });
            set(log, "host", [&](int i) { return log.setString(i, use->host); });
            if (use->licenses >= 0) set(log, "used_licenses", [&](int i) { return log.setInt32(i, use->licenses); });
            set(log, "status", [&](int i) { return log.setString(i, use->status); });
            log.write(false);
        }
        log.closeFile();
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".data") return e.path().string();
        ADD_FAILURE() << "no data file written in " << dir;
        return {};
    }

    static constexpr const char* kColumns = "time:time|duration:int64|server:string|product:string|feature:string|"
                                            "feature_version:string|user:string|host:string|used_licenses:int32|"
                                            "status:string";

private:
    template <class Setter> static void set(NexlorCorelib::DataLog& log, const char* name, Setter setter) {
        int index = log.columnIndex(name);
        if (index >= 0) {
            EXPECT_TRUE(setter(index)) << name;
        }
    }
    std::string folder_;
    int count_ = 0;
};

// The store URL of a test: a fresh SQLite file, or the PostgreSQL server with empty tables.
inline std::string freshStore(const std::string& engine, const std::string& folder) {
    if (engine == "sqlite") return "sqlite:" + folder + "/usage.db";
    const char* url = std::getenv("NEXLOR_TEST_POSTGRES");
    if (!url || !*url) return {};
    auto db = Database::open(StoreUrl::parse(url));
    db->execute("DROP TABLE IF EXISTS usage_record; DROP TABLE IF EXISTS loaded_file; DROP TABLE IF EXISTS owned_licenses; DROP TABLE IF EXISTS usage_hour;"
                " DROP TABLE IF EXISTS touched_hour");
    return url;
}

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TestZone::useSystemZone("UTC");
        ::setenv("NEXLOR_SIGNATURE_KEYS", "/nonexistent/signature.keys", 1);
        NexlorCorelib::SignatureKeys::reload();
        url = freshStore(GetParam(), dir);
        if (url.empty()) {
            GTEST_SKIP() << "PostgreSQL cases need NEXLOR_TEST_POSTGRES (scripts/postgres-test.sh sets it)";
        }
        store = std::make_unique<UsageStore>(StoreUrl::parse(url));
    }
    void TearDown() override { ::unsetenv("NEXLOR_SIGNATURE_KEYS"); }

    std::int64_t count(const std::string& sql) {
        auto q = store->database().prepare(sql);
        EXPECT_TRUE(q->step());
        return q->integer(0);
    }

    ScratchDir dir{"usagestore-test"};
    LogWriter logs{dir};
    std::string url;
    std::unique_ptr<UsageStore> store;
};

inline std::string engineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

} // namespace UsageTest
