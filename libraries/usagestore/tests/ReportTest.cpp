// The reports on a small fixture worked out by hand, and the peak sweep
// against a brute-force count over random uses.
#include "Reports.h"
#include "UsageFixture.h"

#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace UsageTest;

namespace {

std::string csv(const ReportTable& table) {
    std::ostringstream out;
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << row[i];
        out << "\n";
    }
    return out.str();
}

class ReportTest : public StoreTest {
protected:
    // 10:00-11:30 alice 1 license (two hourly pieces), bob 10:30-11:00 3 licenses,
    // carol 11:00-12:00 1 license starting when bob ends; dave across midnight
    // in two files; a denial; another version and feature.
    void loadFixture() {
        store->load(logs.write({{"2024-03-05T10:00:00Z", 90, "solid_core", "alice", 1},
                                {"2024-03-05T10:30:00Z", 30, "solid_core", "bob", 3, "OK", "ws-2"},
                                {"2024-03-05T11:00:00Z", 60, "solid_core", "carol", 1, "BORROWED", "ws-3"},
                                {"2024-03-05T23:30:00Z", 60, "solid_core", "dave", 2, "OK", "ws-4"},
                                {"2024-03-05T10:45:00Z", 0, "solid_core", "henry", 5, "DENIED", "ws-8"},
                                {"2024-03-05T10:15:00Z", 30, "solid_core", "erin", 1, "OK", "ws-5", "6.0"},
                                {"2024-03-05T12:00:00Z", 30, "mesh_pro", "frank", 1, "OK", "ws-6"}}));
    }
    Reports reports() { return Reports(*store); }
};

TEST_P(ReportTest, PeakPerHourIsTheExactSweep) {
    loadFixture();
    EXPECT_EQ(csv(reports().peak(UtcTime::Period::Hour, {})),
              "2024-03-05T10:00:00Z,Modeler,solid_core,5.2,4,2024-03-05T10:30:00Z,2.500,2\n"
              "2024-03-05T10:00:00Z,Modeler,solid_core,6.0,1,2024-03-05T10:15:00Z,0.500,1\n"
              "2024-03-05T11:00:00Z,Modeler,solid_core,5.2,2,2024-03-05T11:00:00Z,1.500,2\n"
              "2024-03-05T12:00:00Z,Modeler,mesh_pro,5.2,1,2024-03-05T12:00:00Z,0.500,1\n"
              "2024-03-05T23:00:00Z,Modeler,solid_core,5.2,2,2024-03-05T23:30:00Z,1.000,1\n"
              "2024-03-06T00:00:00Z,Modeler,solid_core,5.2,2,2024-03-06T00:00:00Z,1.000,1\n");
}

TEST_P(ReportTest, PiecesCountOnceAndEndsDoNotOverlapStarts) {
    loadFixture();
    // Per day: bob's end at 11:00 and carol's start do not overlap (else 5), alice's
    // pieces meet at 11:00 and count once (else 2 at 11:00 from her alone).
    EXPECT_EQ(csv(reports().peak(UtcTime::Period::Day, {})),
              "2024-03-05T00:00:00Z,Modeler,mesh_pro,5.2,1,2024-03-05T12:00:00Z,0.500,1\n"
              "2024-03-05T00:00:00Z,Modeler,solid_core,5.2,4,2024-03-05T10:30:00Z,5.000,4\n"
              "2024-03-05T00:00:00Z,Modeler,solid_core,6.0,1,2024-03-05T10:15:00Z,0.500,1\n"
              "2024-03-06T00:00:00Z,Modeler,solid_core,5.2,2,2024-03-06T00:00:00Z,1.000,1\n");
    ReportFilter march;
    march.feature = "solid_core";
    march.from = ms("2024-03-05T11:00:00Z");
    EXPECT_EQ(csv(reports().peak(UtcTime::Period::Month, march)),
              "2024-03-01T00:00:00Z,Modeler,solid_core,5.2,4,2024-03-05T10:30:00Z,6.000,4\n"
              "2024-03-01T00:00:00Z,Modeler,solid_core,6.0,1,2024-03-05T10:15:00Z,0.500,1\n");
}

TEST_P(ReportTest, FromAndToTakeWholePeriods) {
    loadFixture();
    ReportFilter filter;
    filter.from = ms("2024-03-05T11:20:00Z");
    filter.to = ms("2024-03-05T12:00:00Z");
    EXPECT_EQ(csv(reports().peak(UtcTime::Period::Hour, filter)),
              "2024-03-05T11:00:00Z,Modeler,solid_core,5.2,2,2024-03-05T11:00:00Z,1.500,2\n");
    filter.from = ms("2025-01-01");
    filter.to.reset();
    EXPECT_TRUE(reports().peak(UtcTime::Period::Hour, filter).rows.empty());
}

TEST_P(ReportTest, HoursUsesDenialsAndHeatmap) {
    loadFixture();
    EXPECT_EQ(csv(reports().hours(Reports::Grouping::Feature, {})),
              "Modeler,mesh_pro,0.500,1\nModeler,solid_core,6.500,5\n");
    EXPECT_EQ(csv(reports().hours(Reports::Grouping::User, {})),
              "alice,1.500,1\nbob,1.500,1\ncarol,1.000,1\ndave,2.000,1\nerin,0.500,1\nfrank,0.500,1\n");
    ReportFilter nextDay;
    nextDay.from = ms("2024-03-06");
    EXPECT_EQ(csv(reports().hours(Reports::Grouping::Host, nextDay)), "ws-4,1.000,1\n");

    EXPECT_EQ(csv(reports().denials({})), "2024-03-05T00:00:00Z,Modeler,solid_core,1\n");
    ReportFilter borrowed;
    borrowed.denied = {"BORROWED", "DENIED"};
    EXPECT_EQ(csv(reports().denials(borrowed)), "2024-03-05T00:00:00Z,Modeler,solid_core,2\n");
    // Denied values are no use: carol's hour leaves the report.
    EXPECT_EQ(csv(reports().hours(Reports::Grouping::User, borrowed)).find("carol"), std::string::npos);

    // 2024-03-05 was a Tuesday (1); the heatmap joins the feature's versions.
    ReportFilter solid;
    solid.feature = "solid_core";
    EXPECT_EQ(csv(reports().heatmap(solid)),
              "Modeler,solid_core,1,10,5\nModeler,solid_core,1,11,2\nModeler,solid_core,1,23,2\n"
              "Modeler,solid_core,2,0,2\n");
}

// A denied use cut into pieces at the hours (and at midnight) counts once, on
// the day it began, also when --from falls inside that day.
TEST_P(ReportTest, ADeniedUseCountsOnceOnItsFirstDay) {
    store->load(logs.write({{"2024-03-05T23:30:00Z", 120, "solid_core", "henry", 1, "DENIED", "ws-8"},
                            {"2024-03-06T09:00:00Z", 0, "solid_core", "ivan", 1, "DENIED", "ws-9"}}));
    ReportFilter filter;
    EXPECT_EQ(csv(reports().denials(filter)),
              "2024-03-05T00:00:00Z,Modeler,solid_core,1\n2024-03-06T00:00:00Z,Modeler,solid_core,1\n");
    filter.from = ms("2024-03-05T23:45:00Z");
    filter.to = ms("2024-03-06T08:00:00Z");
    EXPECT_EQ(csv(reports().denials(filter)),
              "2024-03-05T00:00:00Z,Modeler,solid_core,1\n2024-03-06T00:00:00Z,Modeler,solid_core,1\n");
}

TEST_P(ReportTest, UtilisationAgainstOwnedLicenses) {
    loadFixture();
    store->setOwned("solid_core", 8);
    store->setOwned("solid_core", 10);
    EXPECT_EQ(csv(reports().utilisation(UtcTime::Period::Day, {})),
              "2024-03-05T00:00:00Z,Modeler,mesh_pro,1,,\n"
              "2024-03-05T00:00:00Z,Modeler,solid_core,5,10,50.0\n"
              "2024-03-06T00:00:00Z,Modeler,solid_core,2,10,20.0\n");
}

// A use of no licenses has a peak of 0, first reached at the start of the
// period (nothing was in use before it either).
TEST_P(ReportTest, APeakOfNothingIsReachedAtThePeriodStart) {
    store->load(logs.write({{"2024-03-05T10:30:00Z", 60, "solid_core", "alice", 0}}));
    EXPECT_EQ(csv(reports().peak(UtcTime::Period::Day, {})),
              "2024-03-05T00:00:00Z,Modeler,solid_core,5.2,0,2024-03-05T00:00:00Z,0.000,1\n");
}

TEST(LicenseHours, AreMilliHoursRoundedHalfUp) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "0.000"},          {"0", "0.000"},        {"1799", "0.000"}, {"1800", "0.001"},
        {"3600000", "1.000"},   {"5400000.000", "1.500"},
        // Past 64 bits: floating point from SQLite, a long number from PostgreSQL.
        {"1.728e+21", "480000000000000.000"}, {"17280000000000000000000", "4800000000000000.000"}};
    for (const auto& [ms, hours] : cases) EXPECT_EQ(licenseHoursText(ms), hours) << ms;
}

TEST_P(ReportTest, HostileValuesStayValues) {
    store->load(logs.write({{"2024-03-05T10:00:00Z", 60, "x'); DROP TABLE usage_record; --", "o'brien"}}));
    ReportFilter filter;
    filter.feature = "x'); DROP TABLE usage_record; --";
    filter.denied = {"' OR 1=1 --"};
    EXPECT_EQ(reports().peak(UtcTime::Period::Hour, filter).rows.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 1);
}

// Random uses against a direct count over the uses themselves: at the start
// of each period and at every start inside it, the licenses of the uses under
// way. Versions and statuses mix in one hour (the heatmap and utilisation join
// versions, a denied value leaves two statuses), long uses run for a day with
// no start or end (written whole in some files), and the files share hours, so
// that hours are written from a file's records, from the store when a later
// file touches them, and all again for a store made before the hour table.
TEST_P(ReportTest, PeakMatchesABruteForceCount) {
    std::mt19937 random(26);
    std::vector<Use> uses;
    const char* features[] = {"a", "b"};
    const char* versions[] = {"1", "2"};
    const char* statuses[] = {"OK", "BORROWED", "DENIED"};
    std::int64_t base = ms("2024-03-30T00:00:00Z"); // the end of a month inside the span
    for (int i = 0; i < 160; ++i) {
        Use use;
        // Whole quarter hours, so that many uses start or end at one instant.
        use.start = UtcTime::format(base + std::int64_t(random() % 240) * 15 * 60000);
        use.minutes = random() % 10 == 0 ? 60 * std::int64_t(20 + random() % 30)
                                         : std::int64_t(random() % 12) * 15 + (random() % 4 == 0 ? 0 : 15);
        use.feature = features[random() % 2];
        use.version = versions[random() % 2];
        use.status = statuses[random() % 3];
        use.user = "u" + std::to_string(i);
        use.licenses = 1 + int(random() % 3);
        uses.push_back(use);
    }
    // Four files over the same days, two cut at the hours and two written whole,
    // loaded out of order; one with its records last first, one too large to be held.
    std::vector<Use> loaded;
    auto loadPart = [&](int part) {
        std::vector<Use> some;
        for (std::size_t i = part; i < uses.size(); i += 4) some.push_back(uses[i]);
        LoadSettings settings;
        if (part == 3) settings.heldEvents = 10;
        store->load(logs.write(some, part % 2 ? 0 : UtcTime::kHourMs, LogWriter::kColumns, part == 0), settings);
        loaded.insert(loaded.end(), some.begin(), some.end());
    };

    // "period,product,feature[,version]" -> "peak,peak_at[,license_hours,uses]"
    using Rows = std::map<std::string, std::string>;
    auto expected = [&](UtcTime::Period by, bool byVersion, std::set<std::string> denied) {
        Rows rows;
        for (std::int64_t at = UtcTime::floorTo(by, base); at < base + 4 * UtcTime::kDayMs;
             at = UtcTime::nextAfter(by, at)) {
            std::int64_t end = UtcTime::nextAfter(by, at);
            std::map<std::string, std::vector<const Use*>> series;
            for (const auto& u : loaded) {
                std::int64_t s = ms(u.start), e = s + u.minutes * 60000;
                if (e <= at || s >= end || s == e || denied.count(u.status)) continue;
                series["Modeler," + u.feature + (byVersion ? "," + u.version : "")].push_back(&u);
            }
            for (const auto& [key, inside] : series) {
                std::vector<std::int64_t> instants = {at};
                std::int64_t licenseMs = 0, peak = -1, peakAt = 0;
                for (const Use* u : inside) {
                    std::int64_t s = ms(u->start), e = s + u->minutes * 60000;
                    licenseMs += u->licenses * (std::min(e, end) - std::max(s, at));
                    if (s > at) instants.push_back(s);
                }
                std::sort(instants.begin(), instants.end());
                for (std::int64_t t : instants) {
                    std::int64_t level = 0;
                    for (const Use* u : inside) {
                        std::int64_t s = ms(u->start), e = s + u->minutes * 60000;
                        if (s <= t && t < e) level += u->licenses;
                    }
                    if (level > peak) peak = level, peakAt = t;
                }
                rows[UtcTime::format(at) + "," + key] =
                    std::to_string(peak) + "," + UtcTime::format(peakAt) +
                    (byVersion ? "," + licenseHoursText(std::to_string(licenseMs)) + "," + std::to_string(inside.size())
                               : "");
            }
        }
        return rows;
    };
    auto reported = [&](UtcTime::Period by, bool byVersion, const ReportFilter& filter) {
        Rows rows;
        if (byVersion) {
            for (const auto& row : reports().peak(by, filter).rows)
                rows[row[0] + "," + row[1] + "," + row[2] + "," + row[3]] = row[4] + "," + row[5] + "," + row[6] + "," + row[7];
            return rows;
        }
        // Utilisation gives the peak of the feature's versions together; the instant is checked by the peak rows.
        for (const auto& row : reports().utilisation(by, filter).rows) rows[row[0] + "," + row[1] + "," + row[2]] = row[3];
        return rows;
    };
    auto peaksOnly = [](Rows rows) {
        for (auto& [key, value] : rows) value = value.substr(0, value.find(','));
        return rows;
    };
    auto compare = [&](const std::string& when) {
        for (auto by : {UtcTime::Period::Hour, UtcTime::Period::Day, UtcTime::Period::Month}) {
            ReportFilter filter;
            EXPECT_EQ(reported(by, true, filter), expected(by, true, {"DENIED"})) << when;
            EXPECT_EQ(reported(by, false, filter), peaksOnly(expected(by, false, {"DENIED"}))) << when;
            filter.denied = {"BORROWED", "DENIED"};
            EXPECT_EQ(reported(by, true, filter), expected(by, true, {"BORROWED", "DENIED"})) << when;
        }
    };
    loadPart(2);
    compare("after the first file");
    for (int part : {0, 3, 1}) loadPart(part);
    compare("after the loads");
    // The same store without its hour table: a reader is told to open it for
    // writing once, which makes the table from the records.
    store->database().execute("DROP TABLE usage_hour");
    EXPECT_THROW(UsageStore(StoreUrl::parse(url), true), DatabaseError);
    store = std::make_unique<UsageStore>(StoreUrl::parse(url));
    compare("after the hour table was made again");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportTest, ::testing::Values("sqlite", "postgres"), engineName);

} // namespace
