/*
 * Checks DataCommons. It covers parsing a columns definition and writing it back, and the text of
 * each parse failure. It also covers the meta keys behind the log and source versions and the name
 * lead built from application, module and datatype. The remaining checks are the source meta taken
 * from the host and the time zone, and the refusal of meta entries that would break the file
 * header.
 */
#include "DataCommons.h"
#include "ZoneFixture.h"

#include "Failure.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace NexlorCorelib;

namespace {
// Commons of record data.
struct Records : DataCommons {
    // Sets the Nexlor log type; without it, parsing and copying columns throw.
    Records() { setLogTypeAndVersion(DataCommons::Nexlor); }
};
} // namespace

TEST(Columns, ParseAndWriteTheDefinition) {
    Records commons;
    // Each column reads name:type[:sum[:key]]. "start:time::*" has an empty sum and is the only
    // key column, hence keyColumns {2}.
    ASSERT_TRUE(commons.parseColumns("user:string|count:int64:sum|start:time::*"));
    ASSERT_EQ(commons.columns().size(), 3u);
    EXPECT_EQ(commons.columns()[1].sum, DataCommons::Sum);
    EXPECT_EQ(commons.columns()[2].type, DataCommons::Time);
    EXPECT_EQ(commons.columns()[2].sum, DataCommons::SumNone);
    EXPECT_EQ(commons.keyColumns(), std::set<int>{2});
    EXPECT_EQ(commons.columnIndex("count"), 1);
    EXPECT_EQ(commons.columnIndex("nope"), -1);
    EXPECT_EQ(commons.columnsDefinition(), "user:string|count:int64:sum|start:time::*");
    // A trailing empty field is dropped when the definition is written back: "x:double:" comes out
    // as "x:double".
    ASSERT_TRUE(commons.parseColumns("user:string:sum:*|x:double:"));
    EXPECT_EQ(commons.columnsDefinition(), "user:string:sum:*|x:double");
}

TEST(Columns, EveryFailureNamesItsCause) {
    struct Case {
        std::string text, inner;
    };
    // getText(true) on the inner exception gives the exception name, a colon and the message.
    const Case cases[] = {
        {"user", "ParseColumns_BadString: Invalid columns definition string: \"user\""},
        {"user:text", "ParseColumns_InvalidType: Invalid column type \"text\""},
        {"a:string|b:int32:total", "ParseColumns_InvalidSum: Invalid sum type \"total\""},
    };
    for (const auto& c : cases) {
        Records commons;
        try {
            commons.parseColumns(c.text);
            FAIL() << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "Exception") << "a failing piece travels inside a base exception";
            ASSERT_EQ(e.innerExceptions().size(), 1u);
            EXPECT_EQ(e.innerExceptions()[0].getText(true), c.inner);
        }
    }
    // Without the Nexlor log type, both parsing and copying columns are refused.
    DataCommons notRecords;
    EXPECT_EQ(TestFailure::of([&] { notRecords.parseColumns("a:string"); }),
              "ParseColumns_BadLogType: The meta key \"log.type\" must be set to \"nexlor\" before column parsing");
    EXPECT_THROW(notRecords.copyColumns({}, {}), DataCommons::CopyColumns_BadLogType);
}

TEST(Meta, VersionsFollowTheirKeysAndNamesLeadTheFile) {
    DataCommons commons;
    // A version of 0 stores log.version as 2.
    commons.setLogTypeAndVersion(DataCommons::Raw, 0);
    EXPECT_EQ(commons.getLogMeta("type"), "raw");
    EXPECT_EQ(commons.getLogMeta("version"), "2");
    EXPECT_EQ(commons.logType(), DataCommons::Raw);
    // With the "log" prefix the entry goes to log.version. The two-argument form is read back by
    // sourceVersion.
    commons.setMeta("log", "version", "1");
    commons.setMeta("version", "7");
    EXPECT_EQ(commons.logVersion(), 1u);
    EXPECT_EQ(commons.sourceVersion(), 7u);
    EXPECT_EQ(DataCommons::separatorOf(1), static_cast<char>(166));
    struct Case {
        std::string application, module, datatype, lead;
    };
    // A part equal to the one before it is left out: app, mod, mod gives app.mod.
    for (const auto& c : {Case{"app", "app", "app", "app"}, Case{"app", "mod", "type", "app.mod.type"},
                          Case{"app", "app", "type", "app.type"}, Case{"app", "mod", "mod", "app.mod"}}) {
        commons.setMeta("application", c.application);
        commons.setMeta("module", c.module);
        commons.setMeta("datatype", c.datatype);
        EXPECT_EQ(commons.nameLead(), c.lead);
    }
}

TEST(Meta, SourceMetaComesFromTheHostAndTheZone) {
    // The UTC zone makes tz read +00:00.
    TestZone::useSystemZone("UTC");
    Records commons;
    // Interval P1D and period PT1H are stored in milliseconds as 86400000 and 3600000; 3 is the
    // source version.
    commons.setSourceMeta("tessaly", "quelvo", "usage", TimeSpan("P1D"), TimeSpan("PT1H"), 3);
    // The buffer is zeroed and one byte is held back, so a truncated host name still ends in a
    // null byte.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(commons.getSourceMeta("host"), host);
    EXPECT_EQ(commons.getSourceMeta("tz"), "+00:00");
    EXPECT_EQ(commons.getSourceMeta("timeformat"), "1900epoch");
    EXPECT_EQ(commons.getSourceMeta("collection-interval"), "86400000");
    EXPECT_EQ(commons.getSourceMeta("rotation-period"), "3600000");
    EXPECT_EQ(commons.sourceVersion(), 3u);
    EXPECT_EQ(commons.rotationPeriod().milliseconds(), 3600000);
    EXPECT_NEAR(static_cast<double>(commons.sourceTime().value()), static_cast<double>(DateTime::now().value()), 60000);
    EXPECT_EQ(commons.startTime().value() % 3600000, 0u) << "floored to the hour";
    std::vector<std::string> keys;
    // meta() iterates in key order.
    for (const auto& [key, value] : commons.meta()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(Meta, EntriesThatWouldBreakTheHeaderAreRefused) {
    const std::string badKey = "a key must hold no line feed or \"=\" and must not begin with \"@\"";
    const std::string badValue = "a value must hold no line feed";
    struct Case {
        std::string prefix, name, value;
        std::string refusal; // empty: stored
    };
    // A line feed in a value could add header lines, as the first case tries. Keys beginning with
    // "@" could pass for markers. Meanwhile "=", "@META:" and a carriage return inside a value are
    // stored, and so is an empty value.
    const Case cases[] = {
        {"source", "license-server", "lic1\nsource.host=forged", badValue},
        {"source", "note", "ends with a line feed\n", badValue},
        {"source", "two\nlines", "x", badKey},
        {"source", "a=b", "x", badKey},
        {"@SIGNATURE: AES(MD5)", "x", "y", badKey},
        {"@DATA:", "x", "y", badKey},
        {"source", "note", "a=b @META: \r", ""},
        {"source", "note", "", ""},
    };
    for (const auto& c : cases) {
        Records commons;
        std::string failure = TestFailure::of([&] { commons.setMeta(c.prefix, c.name, c.value); });
        // Entries are kept under prefix.name.
        std::string key = c.prefix + "." + c.name;
        if (!c.refusal.empty()) {
            EXPECT_EQ(failure, "SetMeta_InvalidText: Meta entry \"" + key + "\" refused: " + c.refusal) << key;
            // A refused entry leaves nothing behind.
            EXPECT_FALSE(commons.hasMeta(c.prefix, c.name)) << key;
        } else {
            EXPECT_EQ(failure, "no failure") << key;
            EXPECT_EQ(commons.meta().at(key), c.value) << key;
        }
    }
}
