// The command line of nexlor-report: the CSV interface others rely on, loading
// folders twice, usage errors, and no password in anything it prints.
#include "ReportCommand.h"
#include "UsageFixture.h"

#include <fstream>
#include <sstream>

using namespace UsageTest;

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = Nexlor::Report::runCommand(args, out, err);
    return {code, out.str(), err.str()};
}

class ReportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestZone::useSystemZone("UTC");
        ::setenv("NEXLOR_SIGNATURE_KEYS", "/nonexistent/signature.keys", 1);
        NexlorCorelib::SignatureKeys::reload();
        ::unsetenv("NEXLOR_STORE");
    }
    void TearDown() override { ::unsetenv("NEXLOR_SIGNATURE_KEYS"); }

    ScratchDir dir{"report-test"};
    LogWriter logs{dir.path() + "/inbox"};
    std::string store = "sqlite:" + dir.path() + "/usage.db";
};

TEST_F(ReportCommandTest, LoadsFoldersOnceAndPrintsThePeakCsv) {
    logs.write({{"2024-03-05T10:30:00Z", 45, "solid,core", "alice", 2}});
    logs.write({{"2024-03-05T11:00:00Z", 30, "solid,core", "bob", 1}});
    Outcome first = run({"load", "--store", store, dir.path() + "/inbox"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "loaded 2 files (3 records) into " + store + "; 0 loaded before, 0 without usage, 0 failed\n");
    Outcome again = run({"load", "--store", store, dir.path() + "/inbox"});
    EXPECT_EQ(again.out, "loaded 0 files (0 records) into " + store + "; 2 loaded before, 0 without usage, 0 failed\n");

    Outcome peak = run({"peak", "--store", store, "--by", "hour", "--format", "csv"});
    EXPECT_EQ(peak.code, 0) << peak.err;
    EXPECT_EQ(peak.out, "period_start,product,feature,feature_version,peak_licenses,peak_at,license_hours,uses\n"
                        "2024-03-05T10:00:00Z,Modeler,\"solid,core\",5.2,2,2024-03-05T10:30:00Z,1.000,1\n"
                        "2024-03-05T11:00:00Z,Modeler,\"solid,core\",5.2,3,2024-03-05T11:00:00Z,1.000,2\n");
    Outcome json = run({"peak", "--store", store, "--by", "day", "--format", "json", "--feature", "solid,core"});
    EXPECT_EQ(json.out, "[{\"feature\":\"solid,core\",\"feature_version\":\"5.2\",\"license_hours\":2.0,\"peak_at\":"
                        "\"2024-03-05T11:00:00Z\",\"peak_licenses\":3,\"period_start\":\"2024-03-05T00:00:00Z\","
                        "\"product\":\"Modeler\",\"uses\":2}]\n");
}

TEST_F(ReportCommandTest, AFailedFileIsNamedAndTheRestLoaded) {
    std::string good = logs.write({{"2024-03-05T10:00:00Z", 30}});
    std::ofstream(dir.path() + "/inbox/bad.data") << "@META:\nlog.type=nexlor\n";
    Outcome r = run({"load", "--store", store, dir.path() + "/inbox", dir.path() + "/missing.data"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad.data: not a data log"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.data: no such file or folder"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("loaded 1 files"), std::string::npos) << r.out;
}

TEST_F(ReportCommandTest, UsageErrorsEndWithCodeTwo) {
    std::vector<std::vector<std::string>> cases = {
        {},
        {"peak", "--store", store, "--format", "csv"},
        {"peak", "--store", store, "--by", "week"},
        {"peak", "--store", store, "--by", "hour", "--from", "last tuesday"},
        {"peak", "--store", store, "--by", "hour", "--from", "2024-03-05", "--to", "2024-03-04"},
        {"peak", "--store", store, "--by", "hour", "--format", "xml"},
        {"peak", "--by", "hour"},
        {"peak", "--store", "mysql://u:s3cret@db/x", "--by", "hour"},
        {"hours", "--store", store, "--by", "weekday"},
        {"owned", "--store", store, "solid_core"},
        {"owned", "--store", store, "solid_core=-3"},
        {"load", "--store", store},
        {"frobnicate", "--store", store},
    };
    for (const auto& args : cases) {
        Outcome r = run(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.code, 2) << shown << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"--help"}).code, 0);
}

TEST_F(ReportCommandTest, AStoreThatCannotBeReachedKeepsItsPasswordSecret) {
    // Nothing listens on port 1 of the loopback address.
    Outcome r = run({"peak", "--store", "postgresql://nexlor:s3cret@127.0.0.1:1/usage?connect_timeout=2", "--by", "hour"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("postgresql://nexlor:***@127.0.0.1:1/usage"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
}

TEST_F(ReportCommandTest, OwnedLicensesFeedTheUtilisation) {
    logs.write({{"2024-03-05T10:00:00Z", 60, "solid_core", "alice", 3}});
    ASSERT_EQ(run({"load", "--store", store, dir.path() + "/inbox"}).code, 0);
    Outcome set = run({"owned", "--store", store, "solid_core=4"});
    EXPECT_EQ(set.out, "feature,owned_licenses\nsolid_core,4\n");
    EXPECT_EQ(run({"utilisation", "--store", store}).out,
              "period_start,product,feature,peak_licenses,owned_licenses,peak_percent\n"
              "2024-03-05T00:00:00Z,Modeler,solid_core,3,4,75.0\n");
}

} // namespace
