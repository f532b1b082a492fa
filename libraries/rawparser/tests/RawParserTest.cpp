/*
 * Tests the raw parser driver through a ReadingParser built from a parsed command line. The areas
 * covered are how options are resolved and checked, which source files are read and what happens
 * to them afterwards, how records are split at resolution boundaries, and how records are written
 * to one data file per calendar day. Each test starts from the Driver fixture and usually builds
 * its own CmdParser. It registers the RawParser options on it, puts "tessaly" in front as the
 * program name, parses, and then constructs a ReadingParser. Failures are compared as the "Name:
 * message" text that TestFailure::of returns.
 */
#include "ParserFixture.h"
#include "TestParsers.h"

#include "Failure.h"
#include "ZoneFixture.h"
#include "platform/Sleep.h"

using namespace ParserTest;
using Nexlor::RawParser;
namespace fs = std::filesystem;

namespace {

// Fixture for every test here: it pins the zone to UTC, swaps out the platform sleep and writes
// the match-objects file before each test. TearDown puts the saved sleep function back so later
// tests see the platform's own.
class Driver : public ParserFixture {
protected:
    void SetUp() override {
        // Output files are cut at local calendar days, so with UTC the utc(...) times land on the
        // days the tests name; the Berlin test switches zones itself.
        TestZone::useSystemZone("UTC");
        // Any wait that goes through the platform sleep returns at once, and the function it
        // replaces is kept for TearDown.
        previousSleep = Platform::setSleepFunction([](unsigned) {});
        matchObjects("columns {\ntype=string\nvalue=time:time|duration:int64|user:string\n}\n");
    }
    void TearDown() override { Platform::setSleepFunction(previousSleep); }

    // Every setting on the command line, with the changes asked for.
    std::vector<std::string> options(const std::map<std::string, std::string>& changes = {}) {
        // Defaults that pass every check; each test breaks only what it needs through changes.
        std::map<std::string, std::string> values = {
            {"srcdir", src()},        {"srcpattern", "*.data"}, {"srcfilehandling", "leave"},
            {"trgdir", trg()},        {"module", "quelvo"},     {"datatype", "usage"},
            {"resolution", "PT1H"},   {"matchobjects", path("match.conf")}};
        // A change either overwrites a default or adds an option that has none here, such as
        // columns.
        for (const auto& [name, value] : changes) values[name] = value;
        std::vector<std::string> args;
        // std::map iterates in key order, so the arguments come out sorted by option name rather
        // than in the order written above.
        for (const auto& [name, value] : values) {
            args.push_back("--" + name);
            args.push_back(value.empty() ? "\"\"" : value); // quotes make an empty value
        }
        return args;
    }

    Platform::SleepFunction previousSleep;
};

} // namespace

// Columns must be given on the command line because no configuration exists to supply them.
TEST_F(Driver, CommandLineWinsAndTheConfigurationIsNotAsked) {
    // Nothing is configured: any question to the configuration would fail.
    ASSERT_TRUE(commandLine(options({{"columns", "time:time|user:string"}})));
    ReadingParser parser(cmd);
    EXPECT_EQ(parser.sourceDir(), src());
    EXPECT_EQ(parser.targetDir(), trg());
    EXPECT_EQ(parser.sourcePattern(), "*.data");
    EXPECT_EQ(parser.module(), "quelvo");
    EXPECT_EQ(parser.dataType(), "usage");
    // PT1H is 60 * 60 * 1000 = 3600000 ms.
    EXPECT_EQ(parser.resolution().milliseconds(), 3600000);
    EXPECT_EQ(parser.columns(), "time:time|user:string");
}

TEST_F(Driver, MissingOptionsComeFromTheConfiguration) {
    // Sets a configured resolution and source handling; only module comes from the command line,
    // and it must win over the configured value.
    parserConfiguration("PT15M", "rename");
    ASSERT_TRUE(commandLine({"--module", "other"}));
    ReadingParser parser(cmd);
    EXPECT_EQ(parser.sourceDir(), src());
    EXPECT_EQ(parser.module(), "other");
    EXPECT_EQ(parser.dataType(), "usage");
    EXPECT_EQ(parser.sourceHandling(), RawParser::Rename);
    // PT15M is 15 * 60 * 1000 = 900000 ms, taken from the configuration.
    EXPECT_EQ(parser.resolution().milliseconds(), 900000);
    EXPECT_EQ(parser.columns(), "time:time|duration:int64|user:string");
}

// Each case breaks the check under test together with the one after it, so the expected message
// shows which check runs first. For example, the first case gives both a bad source and a bad
// target, but only the source is named.
TEST_F(Driver, ChecksComeInOrderWithTheirMessages) {
    struct Case {
        std::map<std::string, std::string> changes;
        std::string failure;
    };
    std::string noDir = path("nosuch");
    const std::vector<Case> cases = {
        {{{"srcdir", noDir}, {"trgdir", noDir}},
         "Configure_InvalidSourceDir: Source directory \"" + noDir + "\" does not exist or is not accessible"},
        {{{"trgdir", noDir}, {"srcpattern", ""}},
         "Configure_InvalidTargetDir: Target directory \"" + noDir + "\" does not exist or is not accessible"},
        {{{"srcpattern", ""}, {"module", ""}}, "Configure_EmptyValue: Parameter \"source pattern\" must have a value"},
        {{{"module", ""}, {"datatype", ""}}, "Configure_EmptyValue: Parameter \"target module\" must have a value"},
        {{{"datatype", ""}, {"resolution", "PT-1H"}}, "Configure_EmptyValue: Parameter \"target data type\" must have a value"},
        {{{"resolution", "PT-1H"}, {"columns", ""}},
         "Configure_InvalidResolution: Parameter \"target resolution\" should be positive timespan"},
        {{{"resolution", "1h"}},
         "Configure_InvalidResolution: Option --resolution is \"1h\", which is no span: write it as an ISO-8601 "
         "duration such as PT1H"},
        {{{"resolution", "P1M"}},
         "Configure_InvalidResolution: Parameter \"target resolution\" is \"P1M\": months and years have no fixed "
         "length; write days, hours, minutes or seconds, such as PT1H or P1D"},
        {{{"columns", ""}}, "Configure_EmptyValue: Parameter \"target columns\" must have a value"},
        {{{"matchobjects", noDir}}, "Configure_FileNotFound: Parameter \"match objects\" must be an existing file."},
    };
    for (const auto& c : cases) {
        // A new CmdParser per case keeps options parsed for one case out of the next.
        CmdParser fresh;
        fresh.setup("tessaly", true, false, true);
        RawParser::registerOptions(fresh);
        std::vector<std::string> args = options(c.changes);
        args.insert(args.begin(), "tessaly");
        std::string message;
        // Parsing must succeed; every failure expected here comes from the ReadingParser
        // constructor, not from the command-line parser.
        ASSERT_TRUE(fresh.parse(args, message)) << message;
        // Constructing the parser is what runs the checks, so the lambda only builds it and
        // TestFailure::of returns the text of what was thrown.
        EXPECT_EQ(TestFailure::of([&] { ReadingParser parser(fresh); }), c.failure);
    }
}

// A zero span passes the resolution check that refuses PT-1H above.
TEST_F(Driver, ZeroResolutionIsAccepted) {
    ASSERT_TRUE(commandLine(options({{"resolution", "PT0S"}})));
    ReadingParser parser(cmd);
    EXPECT_EQ(parser.resolution().milliseconds(), 0);
}

// c.log does not match *.data and d.data is a directory, so neither is listed. b.data is written
// first but listed after a.data.
TEST_F(Driver, SourceFilesAreTheMatchingFilesInNameOrder) {
    sourceLog("b.data", {"x"});
    sourceLog("a.data", {"x", "y"});
    sourceLog("c.log", {"x"});
    fs::create_directories(src() + "d.data");
    ASSERT_TRUE(commandLine(options()));
    ReadingParser parser(cmd);
    EXPECT_EQ(std::vector<std::string>(parser.sourceFiles().begin(), parser.sourceFiles().end()),
              (std::vector<std::string>{"a.data", "b.data"}));
    // a.data gives two lines and b.data one.
    EXPECT_NO_THROW(parser.parseAll());
    // Both files read to their ends (their closing lines are no data).
    EXPECT_EQ(parser.lines, 2 + 1);
}

// With no matching file at all, parseAll throws Parse_NoMoreSources instead of returning normally.
TEST_F(Driver, EmptySourceDirectoryEndsAtOnce) {
    ASSERT_TRUE(commandLine(options()));
    ReadingParser parser(cmd);
    EXPECT_THROW(parser.parseAll(), RawParser::Parse_NoMoreSources);
}

// An older a.data.parsed already exists in each case. With leave it stays beside the source,
// delete removes the source, and rename replaces the older file with the source.
TEST_F(Driver, SourceFilesAreLeftDeletedOrRenamed) {
    struct Case {
        std::string handling;
        std::vector<std::string> left;
    };
    for (const auto& c : {Case{"leave", {"a.data", "a.data.parsed"}}, Case{"delete", {"a.data.parsed"}},
                          Case{"rename", {"a.data.parsed"}}}) {
        // The source directory is rebuilt for each case so files left by the previous handling do
        // not count.
        fs::remove_all(src());
        fs::create_directories(src());
        sourceLog("a.data", {"x"});
        std::ofstream(src() + "a.data.parsed") << "an earlier one";
        CmdParser fresh;
        fresh.setup("tessaly", true, false, true);
        RawParser::registerOptions(fresh);
        std::vector<std::string> args = options({{"srcfilehandling", c.handling}});
        args.insert(args.begin(), "tessaly");
        std::string message;
        ASSERT_TRUE(fresh.parse(args, message));
        ReadingParser parser(fresh);
        EXPECT_NO_THROW(parser.parseAll()) << c.handling;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(src())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.left) << c.handling;
        if (c.handling == "rename") {
            // The earlier text is 14 bytes, so a size over 100 shows the renamed source replaced
            // it.
            EXPECT_GT(fs::file_size(src() + "a.data.parsed"), 100u);
        }
    }
}

// Both sources are parsed in full before handling fails for each of them. The failures come out as
// one error that lists the paths comma-separated in name order.
TEST_F(Driver, HandlingFailuresAreCollectedIntoOneMessage) {
    for (const char* handling : {"delete", "rename"}) {
        fs::remove_all(src());
        fs::create_directories(src());
        // The target holds the state and lock files, so it is cleared too, and the next handling
        // starts without what this one recorded.
        fs::remove_all(trg());
        fs::create_directories(trg());
        sourceLog("a.data", {"x"});
        sourceLog("b.data", {"x"});
        // The guard keeps both files from being removed or renamed for its lifetime. Where the
        // platform cannot do that, the test is skipped.
        Undeletable guard({src() + "a.data", src() + "b.data"});
        if (!guard.active()) GTEST_SKIP() << "no way to make a file undeletable here";
        CmdParser fresh;
        fresh.setup("tessaly", true, false, true);
        RawParser::registerOptions(fresh);
        std::vector<std::string> args = options({{"srcfilehandling", handling}});
        args.insert(args.begin(), "tessaly");
        std::string message;
        ASSERT_TRUE(fresh.parse(args, message));
        std::string verb = std::string(handling) == "delete" ? "Delete" : "Rename";
        std::string expected = "Parse_FailedTo" + verb + "Source: Failed to " + handling +
                               " the following source file(s): " + src() + "a.data, " + src() + "b.data";
        {
            ReadingParser parser(fresh);
            EXPECT_EQ(TestFailure::of([&] { parser.parseAll(); }), expected);
            // Two lines, one from each source, are read before the handling error is thrown.
            EXPECT_EQ(parser.lines, 2);
        }
        // A later run does not parse them again; it tries the handling once more.
        ReadingParser again(fresh);
        // Zero lines shows the sources are known as parsed, yet the same handling error is raised
        // again.
        EXPECT_EQ(TestFailure::of([&] { again.parseAll(); }), expected);
        EXPECT_EQ(again.lines, 0);
    }
}

// Every piece keeps the record's other columns, such as user; only time and duration change.
TEST_F(Driver, RecordsAreSplitAtResolutionBoundaries) {
    ASSERT_TRUE(commandLine(options()));
    ReadingParser parser(cmd);
    auto split = [&](const std::string& time, const std::string& duration) {
        std::vector<std::string> pieces;
        for (const auto& piece : parser.splitRecord({{"time", time}, {"duration", duration}, {"user", "u"}})) {
            EXPECT_EQ(piece.at("user"), "u");
            pieces.push_back(piece.at("time") + "+" + piece.at("duration"));
        }
        return pieces;
    };
    // Half past midnight plus 1800000 ms (30 min) crosses 01:00, giving 600000 before it and
    // 1200000 after. Two hours from 01:00 give two one-hour pieces. A zero duration, or none at
    // all, leaves one piece.
    std::string t0050 = utc(2011, 3, 27, 0, 50), t0100 = utc(2011, 3, 27, 1, 0), t0200 = utc(2011, 3, 27, 2, 0);
    EXPECT_EQ(split(t0050, "1800000"), (std::vector<std::string>{t0050 + "+600000", t0100 + "+1200000"}));
    EXPECT_EQ(split(t0100, "7200000"), (std::vector<std::string>{t0100 + "+3600000", t0200 + "+3600000"}));
    EXPECT_EQ(split(t0050, "0"), (std::vector<std::string>{t0050 + "+0"}));
    EXPECT_EQ(parser.splitRecord({{"time", t0050}}).size(), 1u);
    // A start of 0 is refused as a start time.
    EXPECT_THROW(split("0", "1800000"), RawParser::Invalid_StartTime);
    EXPECT_THROW(split(t0050, "-1"), RawParser::Invalid_Duration);
    // Start and length are whole numbers of milliseconds; nothing is read up
    // to its first sign that is no digit.
    for (const char* duration : {"1:30:00.500", "90m", "12,345,000", "90.5e3", "-60000", "+5", " 5", ""})
        EXPECT_THROW(split(t0050, duration), RawParser::Invalid_Duration) << duration;
    // Calendar texts, negative or exponent forms and empty text are all refused as start times;
    // only the millisecond number form is taken.
    for (const char* time : {"2011-03-27T10:00:00", "14.05.2024 23:40:00", "-5", "1e12", ""})
        EXPECT_THROW(split(time, "60000"), RawParser::Invalid_StartTime) << time;
    // A use too long to split into pieces is refused, not split for ever.
    EXPECT_THROW(split(t0050, "9000000000000000000"), RawParser::Invalid_Duration);
}

// With a zero resolution, a 30-minute use that crosses 01:00 stays one record.
TEST_F(Driver, ZeroResolutionWritesRecordsUnsplit) {
    ASSERT_TRUE(commandLine(options({{"resolution", "PT0S"}})));
    ReadingParser parser(cmd);
    EXPECT_EQ(parser.splitRecord({{"time", utc(2011, 3, 27, 0, 50)}, {"duration", "1800000"}}).size(), 1u);
    // Unsplit, the texts are held to the same rule.
    EXPECT_THROW(parser.splitRecord({{"time", utc(2011, 3, 27, 0, 50)}, {"duration", "-60000"}}),
                 RawParser::Invalid_Duration);
    // With both texts unusable, the duration is the one reported.
    EXPECT_THROW(parser.splitRecord({{"time", "2011"}, {"duration", "90m"}}), RawParser::Invalid_Duration);
    // Here the duration is valid, so the refusal names the start time.
    EXPECT_THROW(parser.splitRecord({{"time", "14.05.2024 23:40:00"}, {"duration", "0"}}), RawParser::Invalid_StartTime);
}

// emit feeds these records to the parser in place of parsed source lines. A record without time,
// and one whose duration is not a whole number, are each reported in failures and skipped, and
// parseAll still completes.
TEST_F(Driver, RecordsGoToTheDataLogOfTheirDay) {
    sourceLog("a.data", {"x"});
    ASSERT_TRUE(commandLine(options()));
    ReadingParser parser(cmd);
    parser.emit = {
        {{"time", utc(2011, 3, 27, 10, 0)}, {"duration", "60000"}, {"user", "a|b"}, {"other", "x"}},
        {{"time", utc(2011, 3, 28, 0, 0)}, {"user", "c"}},
        {{"time", utc(2011, 3, 27, 23, 59)}, {"duration", ""}, {"user", "d"}},
        {{"user", "e"}},
        {{"time", utc(2011, 3, 27, 1, 0)}, {"duration", "1.5"}},
        {{"time", utc(2011, 3, 27, 2, 0)}, {"user", "f"}},
    };
    EXPECT_NO_THROW(parser.parseAll());
    // Field no 1 is duration, counting from time as 0 in the configured columns.
    EXPECT_EQ(parser.failures, (std::vector<std::string>{
                                   "Output_FailedToWrite: Failed to get record's timestamp.",
                                   "Output_FailedToAddField: INTERNAL ERROR: Failed to add field no 1 = 1.5"}));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(trg())) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    std::string first27 = utc(2011, 3, 27, 10, 0), first28 = utc(2011, 3, 28, 0, 0);
    // One file a day, named by its first record's time: the day's file takes
    // its records also when they come back after another day's.
    EXPECT_EQ(files, (std::vector<std::string>{".tessaly-tessaly.quelvo.usage.state", ".tessaly.lock",
                                               "Nexlor-tessaly.quelvo.usage-" + first27 + "-00.data",
                                               "Nexlor-tessaly.quelvo.usage-" + first28 + "-00.data"}));
    // The column "other" is dropped, "|" in a value is written as "\_", and an empty duration is
    // left out. Day 27's file holds its records in the order they were emitted, 02:00 after 23:59.
    std::vector<Record> expected = {
        {{"time", utc(2011, 3, 27, 10, 0)}, {"duration", "60000"}, {"user", "a\\_b"}},
        {{"time", utc(2011, 3, 27, 23, 59)}, {"user", "d"}},
        {{"time", utc(2011, 3, 27, 2, 0)}, {"user", "f"}},
        {{"time", utc(2011, 3, 28, 0, 0)}, {"user", "c"}},
    };
    EXPECT_EQ(outputRecords(), expected);
}

// The target columns need not be in name order; a record's columns are found
// for each of them whatever else the record holds, and of two values a column
// cannot take, the first in column order is named.
TEST_F(Driver, ColumnsOutOfNameOrderGetTheirValues) {
    sourceLog("a.data", {"x"});
    // The columns are in an order that is not by name: user is 0, time 1, duration 2, count 3 and
    // zone 4.
    ASSERT_TRUE(commandLine(options({{"columns", "user:string|time:time|duration:int64|count:int32|zone:string"}})));
    ReadingParser parser(cmd);
    std::string t = utc(2011, 3, 27, 10, 0);
    // The first record carries columns that are not configured, which are dropped. The second
    // lacks user and duration. The third has two bad values.
    parser.emit = {
        {{"aaa", "1"}, {"time", t}, {"duration", "60000"}, {"user", "u1"}, {"zzz", "2"}, {"count", "7"}},
        {{"time", t}, {"zone", "z"}, {"count", "-3"}},
        {{"time", t}, {"user", "u3"}, {"duration", "bad"}, {"count", "worse"}},
    };
    EXPECT_NO_THROW(parser.parseAll());
    // Only duration, field no 2, is named for the third record, though count is bad as well, and
    // that record is not written.
    EXPECT_EQ(parser.failures, (std::vector<std::string>{
                                   "Output_FailedToAddField: INTERNAL ERROR: Failed to add field no 2 = bad"}));
    std::vector<Record> expected = {
        {{"user", "u1"}, {"time", t}, {"duration", "60000"}, {"count", "7"}},
        {{"time", t}, {"count", "-3"}, {"zone", "z"}},
    };
    EXPECT_EQ(outputRecords(), expected);
}

// A floating-point column takes finite decimal numbers only, as the integer
// columns take no number beyond their range.
TEST_F(Driver, DoubleColumnsTakeFiniteDecimalNumbersOnly) {
    sourceLog("a.data", {"x"});
    ASSERT_TRUE(commandLine(options({{"columns", "time:time|load:double"}})));
    ReadingParser parser(cmd);
    std::string t = utc(2011, 3, 27, 10, 0);
    // Signed, fractional and exponent decimals are taken.
    const char* numbers[] = {"1.5", "-2", "+3", "1e3", "0.25"};
    // Not-a-number, infinities, hex, a value beyond double range, trailing text and a comma
    // decimal are refused. The empty text is simply left out.
    const char* others[] = {"nan", "inf", "infinity", "-inf", "0x10", "1e999", "1.5x", "", "1,5"};
    for (const char* text : numbers) parser.emit.push_back({{"time", t}, {"load", text}});
    for (const char* text : others) parser.emit.push_back({{"time", t}, {"load", text}});
    EXPECT_NO_THROW(parser.parseAll());
    std::vector<std::string> refused;
    // The empty text gives no failure, so it is skipped when the expected messages are built.
    for (const char* text : others)
        if (*text) refused.push_back(std::string("Output_FailedToAddField: INTERNAL ERROR: Failed to add field no 1 = ") + text);
    EXPECT_EQ(parser.failures, refused);
    std::vector<std::string> written;
    // The record with the empty load is still written, with time only, so records are counted by
    // whether they hold load.
    for (const auto& record : outputRecords())
        if (record.count("load")) written.push_back(record.at("load"));
    // Each of the five accepted numbers is written; no refused one is.
    EXPECT_EQ(written.size(), std::size(numbers));
}

TEST_F(Driver, RecordsOfManyDaysAtOnceKeepTheirOrderInEachDaysFile) {
    // Records that go round twelve days three times: more days than files are
    // kept open, so days are closed and continued on the way.
    sourceLog("a.data", {"x"});
    ASSERT_TRUE(commandLine(options()));
    std::vector<Record> expected;
    {
        ReadingParser parser(cmd);
        // Records are emitted round by round across the twelve days.
        for (int round = 0; round < 3; ++round)
            for (int day = 1; day <= 12; ++day)
                parser.emit.push_back({{"time", utc(2011, 3, day, 10 + round, 0)}, {"user", "r" + std::to_string(round)}});
        // The expected output is grouped day by day, each day's rounds in emitted order, with one
        // output file per day.
        for (int day = 1; day <= 12; ++day)
            for (int round = 0; round < 3; ++round)
                expected.push_back({{"time", utc(2011, 3, day, 10 + round, 0)}, {"user", "r" + std::to_string(round)}});
        EXPECT_NO_THROW(parser.parseAll());
        EXPECT_TRUE(parser.failures.empty());
        EXPECT_EQ(parser.totals().outputFiles, 12u);
    }
    EXPECT_EQ(outputRecords(), expected);
}

// The journal never names a finished working file: a later source that writes
// a working file of the same name and then fails leaves nothing that a later
// run would take for committed output.
TEST_F(Driver, FailedSourceAfterOneLeftUnhandledLeavesNothingBehind) {
    sourceLog("a.data", {"x"});
    sourceLog("b.data", {"x"});
    // Only a.data resists renaming, and b.data is made to fail while it is parsed.
    Undeletable guard({src() + "a.data"});
    if (!guard.active()) GTEST_SKIP() << "no way to make a file undeletable here";
    ASSERT_TRUE(commandLine(options({{"srcfilehandling", "rename"}})));
    std::string t = utc(2011, 3, 27, 8, 0);
    Record a{{"time", t}, {"user", "a"}}, b1{{"time", t}, {"user", "b1"}}, b2{{"time", utc(2011, 3, 27, 9, 0)}, {"user", "b2"}};
    {
        ReadingParser parser(cmd);
        parser.emitFor = {{"a.data", {a}}, {"b.data", {b1, b2}}};
        parser.failing = {"b.data"};
        // The single error names both the source whose handling failed and the source that failed
        // to parse.
        std::string failure = TestFailure::of([&] { parser.parseAll(); });
        EXPECT_NE(failure.find("a.data"), std::string::npos) << failure;
        EXPECT_NE(failure.find("b.data"), std::string::npos) << failure;
        // What the failed source wrote is not counted as written.
        EXPECT_EQ(parser.totals().records, 1u);
        // Only a.data counts as a parsed source, with its one record.
        EXPECT_EQ(parser.totals().sourceFiles, 1u);
    }
    // The second run sets no failing source, so b.data is parsed this time. a.data is not read
    // again, and its renaming is tried once more and fails again.
    ReadingParser again(cmd);
    again.emitFor = {{"a.data", {a}}, {"b.data", {b1, b2}}};
    EXPECT_NE(TestFailure::of([&] { again.parseAll(); }).find("a.data"), std::string::npos);
    // The output holds a's record once and b's two records once each, with nothing left from the
    // failed first attempt at b.data.
    EXPECT_EQ(outputRecords(), (std::vector<Record>{a, b1, b2}));
}

TEST_F(Driver, DaysOfTheLocalCalendarDecideTheFileAlsoWhenTheClockChanges) {
    // Berlin, 2011-03-27 has 23 hours: it starts at 23:00 and ends at 22:00 UTC.
    TestZone::useSystemZone("Europe/Berlin");
    sourceLog("a.data", {"x"});
    ASSERT_TRUE(commandLine(options()));
    // Times are built in a zero-offset zone, so the hours given are UTC.
    auto record = [](int day, int hour, const char* user) {
        std::uint64_t time = DateTime(2011, 3, day, hour, 30, 0, 0, TestZone::fixed(0)).value(); // UTC
        return Record{{"time", std::to_string(time)}, {"user", user}};
    };
    // 26th 23:30 UTC is 00:30 on the 27th in Berlin. 27th 22:30 UTC is 00:30 on the 28th, and 27th
    // 21:30 UTC is 23:30 on the 27th. 26th 22:30 UTC is 23:30 on the 26th. That makes three local
    // days and so three files.
    Record day27Early = record(26, 23, "27-early"), day28 = record(27, 22, "28"), day27Late = record(27, 21, "27-late"),
           day26 = record(26, 22, "26");
    {
        ReadingParser parser(cmd);
        parser.emit = {day27Early, day28, day27Late, day26};
        EXPECT_NO_THROW(parser.parseAll());
        EXPECT_EQ(parser.totals().outputFiles, 3u);
    }
    // Day 26's file comes first, then the 27th's two records in emitted order, then the 28th's.
    EXPECT_EQ(outputRecords(), (std::vector<Record>{day26, day27Early, day27Late, day28}));
}
