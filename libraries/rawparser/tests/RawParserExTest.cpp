/*
 * Runs LineParser and a status-keeping RawParserEx subclass end to end over raw source logs in a
 * scratch source directory, then checks the data logs written to the target directory and the log
 * lines LogSpy caught. Each test first writes a match-objects file (columns, line-parse objects, a
 * date-time format and optional post-processing, temp-vars and required-fields), then the parser
 * configuration and the command line, and only then constructs the parser, because construction
 * reads them and may refuse them. Parsers live in their own blocks, so each run has ended before
 * its output is checked. Several tests construct a second parser to see what one run leaves for
 * the next through its state and status files.
 */
#include "ParserFixture.h"
#include "TestParsers.h"

#include "Failure.h"
#include "ZoneFixture.h"

using namespace ParserTest;
using Nexlor::RawParserEx;
namespace fs = std::filesystem;

namespace {

// Lines "<date> <time> <user> <host>[ <number>]" in UTC, one record each;
// the number is captured under the last key.
std::string lineParse(const std::string& keys) {
    // The keys name the captured groups in order: with "time,user,host,minutes", group 1 (date and
    // time) becomes time and the optional fourth group becomes minutes, which a line without the
    // number leaves unset. The doubled backslashes reach the file as single ones.
    return "line-parse {\n"
           "match1 {\n"
           "key {\ntype=string\nvalue=" + keys + "\n}\n"
           "match-regex {\ntype=string\nvalue=(\\S+ \\S+) (\\w+) (\\w+)(?: (\\d+))?\n}\n"
           "}\n"
           "}\n";
}

// The format names the parts in the order of the six groups, so "2011-03-27 10:00:00" converts; a
// date written with slashes matches no format.
const char* const kDateTimes = "datetime-match {\n"
                               "iso {\n"
                               "format {\ntype=string\nvalue=year,month,day,hour,minute,second\n}\n"
                               "match-regex {\ntype=string\nvalue=(\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+)\n}\n"
                               "}\n"
                               "}\n";

class Records : public ParserFixture {
protected:
    // A UTC system zone makes the times read from lines equal the utc() instants in the
    // expectations.
    void SetUp() override { TestZone::useSystemZone("UTC"); }

    // The default keys capture the trailing number as minutes, which is not among the columns;
    // extra is appended after the date-time format, so each test adds its own post-processing,
    // temp-vars or required-fields.
    void withMatchObjects(const std::string& extra, const std::string& keys = "time,user,host,minutes") {
        matchObjects("columns {\ntype=string\nvalue=time:time|duration:int64|user:string|host:string|label:string\n}\n" +
                     lineParse(keys) + kDateTimes + extra);
        // With a PT1H resolution, uses are cut at the hours, as the durations in later tests show.
        parserConfiguration("PT1H");
    }
};

} // namespace

TEST_F(Records, PostProcessingCreatesAndChangesColumnsAndSkipsFailingOnes) {
    // The expressions run in order on each record. data-process3 divides by zero, is skipped with
    // a warning and leaves minutes as it was for data-process4, so 45 gives "long" and 5 gives
    // "short". minutes is a temp var and is not written.
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=duration = minutes * 60000\n}\n"
                     "data-process2 {\ntype=string\nvalue=user = user + \"@\" + host\n}\n"
                     "data-process3 {\ntype=string\nvalue=minutes /= 0\n}\n"
                     "data-process4 {\ntype=string\nvalue=label = minutes > 30 ? \"long\" : \"short\"\n}\n"
                     "}\n"
                     "temp-vars {\ntype=string\nvalue=minutes:int32\n}\n");
    sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1 45", "2011-03-27 11:00:00 bob ws2 5"});
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
    }
    // duration is minutes * 60000: 45 gives 2700000 and 5 gives 300000; user gets "@" and its host
    // appended.
    std::vector<Record> expected = {
        {{"time", utc(2011, 3, 27, 10, 0)}, {"duration", "2700000"}, {"user", "alice@ws1"}, {"host", "ws1"}, {"label", "long"}},
        {{"time", utc(2011, 3, 27, 11, 0)}, {"duration", "300000"}, {"user", "bob@ws2"}, {"host", "ws2"}, {"label", "short"}},
    };
    EXPECT_EQ(outputRecords(), expected);
    // The warning counts lines from 1 and names the expression as written.
    EXPECT_TRUE(spy.saw(LogLevel::Warning, "Expression \"minutes /= 0\" failed on the record of line 1 of"));
}

// Without expressions the record is not passed through the variables, unless
// the debug log shows each column handed back: the same records either way.
TEST_F(Records, WithoutExpressionsTheDebugLogStillShowsTheColumnsHandedBack) {
    // There is no post-processing; the same line is parsed once at Warning and once at Debug
    // level.
    withMatchObjects("");
    ASSERT_TRUE(commandLine({}));
    // The logger's level is process-wide, so it is restored after each run for the tests that
    // follow.
    const int before = NexlorCorelib::Logger::maximumLevel();
    std::vector<std::vector<Record>> written;
    for (int level : {LogLevel::Warning, LogLevel::Debug}) {
        // The source is written again and the target emptied on each round, so both runs parse the
        // same line into an empty target.
        sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1 45"});
        std::filesystem::remove_all(trg());
        std::filesystem::create_directories(trg());
        spy.lines.clear();
        NexlorCorelib::Logger::setMaximumLevel(level);
        {
            LineParser parser(cmd);
            EXPECT_NO_THROW(parser.parseAll());
        }
        NexlorCorelib::Logger::setMaximumLevel(before);
        written.push_back(outputRecords());
        // The debug line about handing "user" back appears only on the Debug run.
        EXPECT_EQ(spy.saw(LogLevel::Debug, "RawParserEx::updateRecord: Updating \"user\" on the record."),
                  level == LogLevel::Debug);
    }
    ASSERT_EQ(written[0].size(), 1u);
    // Going through the variables must not change what is written.
    EXPECT_EQ(written[0], written[1]);
}

// A match-objects file that cannot parse anything would consume every source
// with nothing written: it is refused before a source is touched, naming
// what is wrong.
struct UnusableMatchObjects {
    // name labels the instance, body is the match-objects content after the columns node, and
    // named is a text the construction failure must contain.
    std::string name, body, named;
};

class Unusable : public Records, public ::testing::WithParamInterface<UnusableMatchObjects> {};

TEST_P(Unusable, MatchObjectsAreRefusedAtStart) {
    matchObjects("columns {\ntype=string\nvalue=time:time|user:string|host:string\n}\n" + GetParam().body);
    parserConfiguration("PT1H");
    sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1"});
    ASSERT_TRUE(commandLine({}));
    // Construction alone must fail; TestFailure::of catches the failure and returns its text.
    std::string failure = TestFailure::of([&] { LineParser parser(cmd); });
    EXPECT_NE(failure.find(GetParam().named), std::string::npos) << failure;
    // The refusal happens before any source is handled, so a.data is still in place.
    EXPECT_TRUE(fs::exists(src() + "a.data"));
}

// Four refusals: a misspelt node name, line-parse objects whose ids are all invalid (match0,
// matchx), no line-parse node at all, and a post-processing expression that does not parse.
INSTANTIATE_TEST_SUITE_P(
    Records, Unusable,
    ::testing::Values(
        UnusableMatchObjects{"MisspeltNode", "line_parse {\nmatch1 {\nkey {\ntype=string\nvalue=time\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n}\n",
                             "\"matchobjects.line_parse\" that is not known"},
        UnusableMatchObjects{"OnlyInvalidIds", "line-parse {\nmatch0 {\nkey {\ntype=string\nvalue=time\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n"
                             "matchx {\nkey {\ntype=string\nvalue=time\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n}\n",
                             "no usable line-parse object"},
        UnusableMatchObjects{"NoLineParse", "", "no usable line-parse object"},
        UnusableMatchObjects{"ExpressionThatDoesNotParse", lineParse("time,user,host") +
                                 "post-processing {\ndata-process1 {\ntype=string\nvalue=(1 + 2\n}\n}\n",
                             "Post-processing expression \"(1 + 2\" of"}),
    [](const ::testing::TestParamInfo<UnusableMatchObjects>& info) { return info.param.name; });

TEST_F(Records, RequiredFieldsAndTheTimeoutDecideWhatIsWritten) {
    // Setting license_start to the line's time makes each record a use that the timeout can close;
    // because duration is required, a record without it waits in the pending store.
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=license_start = time\n}\n"
                     "}\n"
                     "required-fields {\ntype=string\nvalue=time|user|duration\n}\n",
                     "time,user,host,duration");
    sourceLog("a.data", {
                            "2011-03-27 10:00:00 alice ws1 1800000", // complete: written
                            "2011-03-27 10:10:00 bob ws2",           // no duration: open until the timeout closes it
                            "2011-03-27 12:30:00 carol ws3",         // no duration, too recent to time out
                        });
    // --timeout PT2H gives 7200000 ms. Bob's use from 10:10 closes at 12:10. Carol's 12:30 start
    // is the time of the last line, so nothing in the file reaches her start plus two hours.
    ASSERT_TRUE(commandLine({"--timeout", "PT2H"}));
    std::vector<std::vector<Record>> written;
    {
        LineParser parser(cmd);
        EXPECT_EQ(parser.timeoutMilliseconds(), 7200000);
        EXPECT_NO_THROW(parser.parseAll());
        // carol waits for her end in the pending store; bob's use was closed at
        // 12:10 (his license start + the timeout) and written in the same flush.
        std::vector<std::string> pending;
        for (const auto& [time, entry] : parser.pendingStore().entries())
            pending.push_back(entry.record.at("user") + "@" + entry.record.at("time"));
        EXPECT_EQ(pending, (std::vector<std::string>{"carol@" + utc(2011, 3, 27, 12, 30)}));
        // Copied out while the parser still exists.
        written = parser.written;
    }
    // One flush, one entry per use for the status accumulation (bob once for his three pieces).
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), 2u);
    EXPECT_EQ(written[0][0].at("user"), "alice");
    EXPECT_EQ(written[0][1].at("user"), "bob");
    std::vector<std::string> users;
    for (const auto& record : outputRecords()) users.push_back(record.at("user") + "+" + record.at("duration"));
    // At PT1H, bob's use from 10:10 to 12:10 is cut at the hours into 50 minutes (3000000), 60
    // minutes (3600000) and 10 minutes (600000); alice's 30 minutes fit within one hour.
    EXPECT_EQ(users, (std::vector<std::string>{"alice+1800000", "bob+3000000", "bob+3600000", "bob+600000"}));
}

TEST_F(Records, AnOpenUseTimesOutByItsOwnTimeoutWithoutAConfiguredOne) {
    // Each record sets its own timeout: 30 minutes for "short" and 0 for the rest. With no
    // --timeout on the command line, "never" stays pending.
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=license_start = time\n}\n"
                     "data-process2 {\ntype=string\nvalue=timeout = user == \"short\" ? 1800000 : 0\n}\n"
                     "}\n"
                     "required-fields {\ntype=string\nvalue=time|user|duration\n}\n",
                     "time,user,host,duration");
    // done carries its duration and is complete; short and never start at 10:00 without one.
    sourceLog("a.data", {"2011-03-27 10:00:00 short ws1", "2011-03-27 10:00:00 never ws2",
                         "2011-03-27 11:00:00 done ws3 600000"});
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
        ASSERT_EQ(parser.pendingStore().size(), 1u);
        EXPECT_EQ(parser.pendingStore().entries().begin()->second.record.at("user"), "never");
    }
    std::vector<std::string> users;
    // short is closed at 10:30, half an hour after its start, which gives one piece of 1800000
    // within the 10:00 hour.
    for (const auto& record : outputRecords()) users.push_back(record.at("user") + "+" + record.at("duration"));
    // The use closed by the timeout is written after the complete records of the same flush.
    EXPECT_EQ(users, (std::vector<std::string>{"done+600000", "short+1800000"}));
}

TEST_F(Records, OpenUsesOfAnEarlierRunTimeOutAndOnesPastTheEndOfTimeStayOpen) {
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=license_start = user == \"far\" ? \"9223372036854775000\" : time\n}\n"
                     "}\n"
                     "required-fields {\ntype=string\nvalue=time|user|duration\n}\n",
                     "time,user,host,duration");
    // Because sources are deleted, the second run sees only b.data and can know bob and far only
    // from what the first run saved.
    parserConfiguration("PT1H", "delete"); // each source is parsed once
    sourceLog("a.data", {"2011-03-27 10:00:00 bob ws2", "2011-03-27 10:00:00 far ws3"});
    ASSERT_TRUE(commandLine({"--timeout", "PT2H"}));
    {
        LineParser first(cmd);
        EXPECT_NO_THROW(first.parseAll());
        // Neither use has a duration, and the only line time is their own start, so both are still
        // open after the first run.
        EXPECT_EQ(first.pendingStore().size(), 2u);
    }
    // The next run takes both open uses over from the state; a line past
    // bob's start + the timeout closes his use, while far's would end past
    // the last instant there is and never does.
    sourceLog("b.data", {"2011-03-27 12:30:00 carol ws1 600000"});
    {
        LineParser next(cmd);
        EXPECT_NO_THROW(next.parseAll());
        ASSERT_EQ(next.pendingStore().size(), 1u);
        EXPECT_EQ(next.pendingStore().entries().begin()->second.record.at("user"), "far");
    }
    std::vector<std::string> users;
    for (const auto& record : outputRecords()) users.push_back(record.at("user") + "+" + record.at("duration"));
    // Carol's complete record comes first. Bob's use from 10:00 to 12:00 is two full hours at
    // PT1H, giving two pieces of 3600000.
    EXPECT_EQ(users, (std::vector<std::string>{"carol+600000", "bob+3600000", "bob+3600000"}));
}

TEST_F(Records, CompleteRecordsWithoutADurationAreWrittenAlsoWhenManyWaitForTheFlush) {
    // Required fields without "duration": every record is complete as it is
    // stored, and more of them wait for the end-of-file flush than are kept in memory.
    withMatchObjects("required-fields {\ntype=string\nvalue=time|user\n}\n");
    std::vector<std::string> lines;
    // 5000 lines one second apart from 10:00:00, rolling into hour 11 at i = 3600; minutes and
    // seconds are not zero-padded, which the (\d+) groups of the date-time format accept.
    for (int i = 0; i < 5000; ++i)
        lines.push_back("2011-03-27 " + std::to_string(10 + i / 3600) + ":" + std::to_string(i / 60 % 60) + ":" +
                        std::to_string(i % 60) + " u" + std::to_string(i) + " ws1");
    sourceLog("a.data", lines);
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
        // Complete records leave nothing pending.
        EXPECT_TRUE(parser.pendingStore().entries().empty());
    }
    std::vector<Record> records = outputRecords();
    // All lines are written, and the first and last keep the order of the lines.
    ASSERT_EQ(records.size(), 5000u);
    EXPECT_EQ(records.front().at("user"), "u0");
    EXPECT_EQ(records.back().at("user"), "u4999");
}

TEST_F(Records, IncompleteRecordsAreNamedInOrderAlsoWhenManyWaitForTheFlush) {
    // Every thousandth line lacks the required "minutes": nothing can complete
    // it, and it is named at the end of the file, before and after records
    // are set aside.
    withMatchObjects("required-fields {\ntype=string\nvalue=time|user|minutes\n}\n");
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i)
        lines.push_back("2011-03-27 " + std::to_string(10 + i / 3600) + ":" + std::to_string(i / 60 % 60) + ":" +
                        std::to_string(i % 60) + " u" + std::to_string(i) + " ws1" + (i % 1000 == 999 ? "" : " 5"));
    sourceLog("a.data", lines);
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
        EXPECT_TRUE(parser.pendingStore().entries().empty());
    }
    // 5000 lines less the five incomplete ones.
    EXPECT_EQ(outputRecords().size(), 4995u);
    std::vector<std::string> named;
    for (const auto& line : spy.lines)
        if (line.find("can never be written") != std::string::npos) named.push_back(line);
    // In the store's order, which is that of the lines here.
    ASSERT_EQ(named.size(), 5u);
    for (std::size_t i = 0; i < named.size(); ++i)
        EXPECT_NE(named[i].find("line " + std::to_string((i + 1) * 1000) + " of"), std::string::npos) << named[i];
}

// The timeout is an age limit for uses that never end: a use that carries its
// own length is written whole, however long it is, at every resolution.
TEST_F(Records, TimeoutLeavesUsesWithTheirOwnLengthWhole) {
    // Both uses last 150 minutes and carry their duration. Short's own timeout is 30 minutes and
    // long's is two hours, with --timeout PT2H as well.
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=license_start = time\n}\n"
                     "data-process2 {\ntype=string\nvalue=duration = minutes * 60000\n}\n"
                     "data-process3 {\ntype=string\nvalue=timeout = user == \"short\" ? 1800000 : 7200000\n}\n"
                     "}\n");
    sourceLog("a.data", {"2011-03-27 10:00:00 long ws1 150", "2011-03-27 10:00:00 short ws1 150"});
    ASSERT_TRUE(commandLine({"--timeout", "PT2H"}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
    }
    std::vector<std::string> pieces;
    for (const auto& record : outputRecords()) pieces.push_back(record.at("user") + "+" + record.at("duration"));
    // Both uses are written whole at 150 minutes: two full hours and a 30-minute third piece each,
    // the two users alternating hour by hour.
    EXPECT_EQ(pieces, (std::vector<std::string>{"long+3600000", "short+3600000", "long+3600000", "short+3600000",
                                                "long+1800000", "short+1800000"}));
}

TEST_F(Records, BadRecordsAreDroppedWithTheirPlaceAndParsingGoesOn) {
    withMatchObjects("post-processing {\n"
                     "data-process1 {\ntype=string\nvalue=duration = minutes * 60000\n}\n"
                     "data-process2 {\ntype=string\nvalue=time = user == \"zero\" ? 0 : time\n}\n"
                     "}\n");
    sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1 5", "2011-03-27 10:00:00 zero ws1 5",
                         "2011/03/27 10:00:00 baddate ws1 5", "2011-03-27 11:00:00 bob ws1 5"});
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
    }
    std::vector<std::string> users;
    for (const auto& record : outputRecords()) users.push_back(record.at("user"));
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "bob"}));
    // The unconvertible date is logged at Fatal, yet parsing goes on to bob; the zero start is
    // logged as invalid and its record as not written, each with its line.
    EXPECT_TRUE(spy.saw(LogLevel::Fatal, "Line 3 of \"" + src() + "a.data\" could not be parsed by match1"));
    EXPECT_TRUE(spy.saw(LogLevel::Error, "Start time value of \"0\" is invalid"));
    EXPECT_TRUE(spy.saw(LogLevel::Error, "The record of line 2 of \"" + src() + "a.data\" was not written"));
}

TEST_F(Records, ExpressionThatGivesUpSkipsTheLineOnly) {
    matchObjects("columns {\ntype=string\nvalue=time:time|user:string\n}\n"
                 "line-parse {\n"
                 "match1 {\nkey {\ntype=string\nvalue=user\n}\nmatch-regex {\ntype=string\nvalue=((?:a+)+)b\n}\n}\n"
                 "match2 {\nkey {\ntype=string\nvalue=time,user\n}\nmatch-regex {\ntype=string\nvalue=(\\d+) (\\w+)\n}\n}\n"
                 "}\n");
    parserConfiguration("PT0S");
    sourceLog("a.data", {std::string(3000, 'a') + "bx", "3497644800000 alice"});
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
    }
    ASSERT_EQ(outputRecords().size(), 1u);
    EXPECT_EQ(outputRecords()[0].at("user"), "alice");
    EXPECT_TRUE(spy.saw(LogLevel::Warning, "Line 1 of \"" + src() + "a.data\" skipped by match1"));
}

TEST_F(Records, InvalidMatchIdsAreReportedAndIgnored) {
    // match0 and matchx have invalid ids and match2 has no match-regex; match3 is still usable, so
    // construction succeeds and only logs.
    matchObjects("columns {\ntype=string\nvalue=time:time|user:string\n}\n"
                 "line-parse {\n"
                 "match0 {\nkey {\ntype=string\nvalue=user\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n"
                 "matchx {\nkey {\ntype=string\nvalue=user\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n"
                 "match2 {\nkey {\ntype=string\nvalue=user\n}\n}\n"
                 "match3 {\nkey {\ntype=string\nvalue=user\n}\nmatch-regex {\ntype=string\nvalue=(.*)\n}\n}\n"
                 "}\n");
    parserConfiguration("PT0S");
    ASSERT_TRUE(commandLine({}));
    LineParser parser(cmd);
    // Invalid ids are logged as errors; the missing regex is only a warning that names the node.
    EXPECT_TRUE(spy.saw(LogLevel::Error, "Invalid ID \"matchobjects.match0\"."));
    EXPECT_TRUE(spy.saw(LogLevel::Error, "Invalid ID \"matchobjects.matchx\"."));
    EXPECT_TRUE(spy.saw(LogLevel::Warning, "match2.match-regex"));
}

TEST_F(Records, BadExpressionInTheMatchObjectsFailsInitialisation) {
    // An unclosed group makes the constructor fail with MatchObject's own bad-expression text.
    matchObjects("columns {\ntype=string\nvalue=time:time\n}\n"
                 "line-parse {\nmatch1 {\nkey {\ntype=string\nvalue=a\n}\nmatch-regex {\ntype=string\nvalue=(a\n}\n}\n}\n");
    parserConfiguration("PT0S");
    ASSERT_TRUE(commandLine({}));
    std::string failure = TestFailure::of([&] { LineParser parser(cmd); });
    EXPECT_NE(failure.find("MatchObject_BadExpression: Bad regex: \"(a\""), std::string::npos) << failure;
}

TEST_F(Records, HostComesFromTheSourceMetaElseTheLocalHost) {
    withMatchObjects("");
    // a.data carries host lic-srv in its meta and b.data an empty host, so b falls back to the
    // local host name with a warning.
    sourceLog("a.data", {}, "lic-srv");
    sourceLog("b.data", {}, "");
    ASSERT_TRUE(commandLine({}));
    // This parseLines reads no lines; it only records the host of each source in the order the
    // sources are parsed.
    struct HostParser : LineParser {
        using LineParser::LineParser;
        std::vector<std::string> hosts;
        void parseLines() override { hosts.push_back(getRawDataMetaHost()); }
    } parser(cmd);
    EXPECT_NO_THROW(parser.parseAll());
    ASSERT_EQ(parser.hosts.size(), 2u);
    EXPECT_EQ(parser.hosts[0], "lic-srv");
    EXPECT_NE(parser.hosts[1], "lic-srv");
    // The fallback is a real name and differs from the meta host here.
    EXPECT_FALSE(parser.hosts[1].empty());
    EXPECT_TRUE(spy.saw(LogLevel::Warning, "Unable to get host information from the source log file"));
}

namespace {

// A parser whose status usage is kept, as the tool runs it.
class StatusParser : public RawParserEx {
public:
    explicit StatusParser(CmdParser& cmd) : RawParserEx("tessaly", cmd, "") {
        configure();
        initLicenseStatusMeta("tessaly");
        statusLogger().setAgeLimit(0); // the uses of 2011 are listed
        prepareStatusLogging();
        initialize();
    }

protected:
    // Each match result of a line is parsed, post-processed and stored as current_. current_ is
    // cleared after every result, stored or not, so values of one result do not carry into the
    // next.
    void parseLines() override {
        std::string line;
        while (readLine(line)) {
            for (const auto& result : matchLine(line)) {
                if (parseData(result)) {
                    postProcess();
                    storeRecord(current_);
                }
                clearCurrent();
            }
        }
    }
};

class Usage : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        matchObjects("columns {\ntype=string\nvalue=time:time|duration:int64|user:string|host:string\n}\n" +
                     lineParse("time,user,host,minutes") + kDateTimes +
                     "post-processing {\ndata-process1 {\ntype=string\nvalue=duration = minutes * 60000\n}\n}\n"
                     "temp-vars {\ntype=string\nvalue=minutes:int32\n}\n");
        // Usage tests rename their sources and pass, through --confdir, a scratch configuration
        // directory with a lookout working directory and a scheduler job file.
        parserConfiguration("PT1H", "rename");
        std::filesystem::create_directories(path("conf/scheduler"));
        std::filesystem::create_directories(path("lookout"));
        std::ofstream(path("conf/lookout.conf")) << "lookout(String) = \"\" { working-dir(DirName) = \"" << path("lookout")
                                                 << "\" {} }\n";
        // A log-file collection job with a PT15M trigger; the two keywords registered below point
        // into this file's nodes.
        std::ofstream(path("conf/scheduler/client-parser-.oconf"))
            << "root {\n scheduler {\n jobs {\n logfilecollection- {\n scheduling {\n start-triggers {\n trigger#1 {\n"
               " period {\n type=timespan\n value=PT15M\n}\n}\n}\n}\n operations {\n operation {\n type=string\n"
               " value=collect\n}\n}\n}\n}\n}\n}\n";
        agent.registerKeyword("job-schedule", "scheduler.jobs.logfilecollection-.scheduling.start-triggers.trigger#1");
        agent.registerKeyword("rawcollector", "scheduler.jobs.logfilecollection-.operations.operation");
        ASSERT_TRUE(commandLine({"--confdir", path("conf")}));
    }
    // Flattens the status logger's products and their features into the users of their entries, in
    // the logger's order.
    static std::vector<std::string> users(StatusParser& parser) {
        std::vector<std::string> out;
        for (const auto& [name, product] : parser.statusLogger().products())
            for (const auto& feature : product.features)
                for (const auto& entry : feature.entries) out.push_back(entry.user);
        return out;
    }
};

} // namespace

// killed parses a.data but never calls logLicenseStatus; the next run must still list alice from
// what the first run committed.
TEST_F(Usage, CommittedUsageSurvivesARunThatEndsBeforeSavingIt) {
    sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1 5"});
    {
        StatusParser killed(cmd);
        EXPECT_NO_THROW(killed.parseAll());
        // The run ends here, as if killed: its usage is never saved.
    }
    sourceLog("b.data", {"2011-03-27 11:00:00 bob ws2 5"});
    {
        StatusParser next(cmd);
        EXPECT_NO_THROW(next.parseAll());
        EXPECT_EQ(users(next), (std::vector<std::string>{"alice", "bob"}));
        next.logLicenseStatus();
    }
    // Once saved, nothing is added twice.
    StatusParser third(cmd);
    // Rename handling has moved a and b aside, so the third run finds no source, yet it still
    // reads both users from what was saved.
    EXPECT_THROW(third.parseAll(), Nexlor::RawParser::Parse_NoMoreSources);
    EXPECT_EQ(users(third), (std::vector<std::string>{"alice", "bob"}));
}

// A commit writes what it adds: the parser state does not grow with the uses
// of the run, and the status journal grows by the uses of the one source.
TEST_F(Usage, ACommitWritesOnlyTheUsesItAdds) {
    // Twenty uses per source, user10 to user29 at minutes 10 to 29 of hour "1" followed by the
    // hour argument; hour 0 gives 10:10:00 for user10.
    auto uses = [](int hour) {
        std::vector<std::string> lines;
        for (int i = 0; i < 20; ++i)
            lines.push_back("2011-03-27 1" + std::to_string(hour) + ":" + std::to_string(10 + i) + ":00 user" +
                            std::to_string(10 + i) + " ws" + std::to_string(10 + i) + " 5");
        return lines;
    };
    // Sizes of the .state and .status-journal files in the target, taken as 0 when a file is not
    // there.
    auto sizes = [this] {
        std::pair<std::uintmax_t, std::uintmax_t> out;
        for (const auto& entry : std::filesystem::directory_iterator(trg())) {
            std::string name = entry.path().filename().string();
            if (name.ends_with(".state")) out.first = entry.file_size();
            if (name.ends_with(".status-journal")) out.second = entry.file_size();
        }
        return out;
    };
    std::vector<std::pair<std::uintmax_t, std::uintmax_t>> after;
    for (int source = 0; source < 3; ++source) {
        sourceLog(std::string(1, char('a' + source)) + ".data", uses(source));
        StatusParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
        after.push_back(sizes()); // the run ends here, before the usage is saved
    }
    EXPECT_GT(after[0].second, 0u);
    for (int source = 1; source < 3; ++source) {
        EXPECT_EQ(after[source].first, after[0].first) << source;
        // After source n, counting from 0, the journal is n + 1 times its first size (three times
        // after the third source), while the state keeps its size.
        EXPECT_EQ(after[source].second, (source + 1) * after[0].second) << source;
    }
    StatusParser last(cmd);
    EXPECT_THROW(last.parseAll(), Nexlor::RawParser::Parse_NoMoreSources);
    // Three sources of 20 uses each make 60 entries read back.
    EXPECT_EQ(users(last).size(), 60u);
}

TEST_F(Records, SourceThatFailsPartWayLeavesNothingBehind) {
    matchObjects("columns {\ntype=string\nvalue=time:time|duration:int64|user:string|host:string\n}\n" +
                 lineParse("time,user,host,minutes") + kDateTimes +
                 "post-processing {\ndata-process1 {\ntype=string\nvalue=duration = minutes * 60000\n}\n}\n"
                 "temp-vars {\ntype=string\nvalue=minutes:int32\n}\n");
    parserConfiguration("PT1H", "rename");
    sourceLog("a.data", {"2011-03-27 10:00:00 alice ws1 5"});
    // b holds a record, then a block that is no raw data: its reading fails after the record.
    sourceLog("b.data", {"2011-03-27 11:00:00 bob ws2 5"});
    {
        std::ifstream in(src() + "b.data");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Cuts off the signature, appends a block whose meta and data are no raw data, and signs
        // the whole text again, so the file fails only when that block is read, after bob's
        // record.
        text = text.substr(0, text.rfind("@SIGNATURE: ")) + "@META:\nlog.type=nexlor\n\n@DATA:\nuser:string\nx\n";
        NexlorCorelib::Crypto::Signature signature;
        signature.update(text);
        std::ofstream(src() + "b.data") << text << "@SIGNATURE: " << signature.finalise(NexlorCorelib::Crypto::CipherAes, true)
                                         << "\n";
    }
    sourceLog("c.data", {"2011-03-27 12:00:00 carol ws3 5"});
    ASSERT_TRUE(commandLine({}));
    {
        LineParser parser(cmd);
        // Nothing is carried from file to file here, so c is still parsed.
        EXPECT_THROW(parser.parseAll(), Nexlor::RawParser::Get_ReadError);
    }
    std::vector<std::string> users;
    for (const auto& record : outputRecords()) users.push_back(record.at("user"));
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "carol"})) << "bob's record of the failed source is not written";
    // Rename handling moved a and c aside, but the failed b stays in the source directory for the
    // next run.
    EXPECT_TRUE(std::filesystem::exists(src() + "b.data"));
    // Once b is readable, bob is written once and nothing twice.
    sourceLog("b.data", {"2011-03-27 11:00:00 bob ws2 5"});
    {
        LineParser parser(cmd);
        EXPECT_NO_THROW(parser.parseAll());
    }
    users.clear();
    for (const auto& record : outputRecords()) users.push_back(record.at("user"));
    // Sorted, because only which users were written, once each, is checked across the two runs.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "bob", "carol"}));
}
