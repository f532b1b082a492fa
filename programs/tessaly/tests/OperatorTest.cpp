// What an administrator meets with a log of their own: its own event words,
// the dry run that tries match objects on sample lines, the configuration
// check, and what a run says about the lines it read.
#include "ProgramFixture.h"

#include <chrono>
#include <fstream>
#include <sstream>

using namespace ProgramTest;

namespace {

// Reads the whole file in binary mode, so line ends stay as written; a file that cannot be opened
// gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits on '\n' only: a final newline adds no empty last element, and a '\r' would stay at the
// end of its line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Example logs are read from the logs folder under EXAMPLES_DIR, beside the example configurations
// the fixtures point at.
std::vector<std::string> exampleLines(const std::string& name) {
    return linesOf(readFile(std::string(EXAMPLES_DIR) + "/logs/" + name));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The second example layout: its own words (CHECKOUT, CHECKIN, RECLAIMED),
// day-first dotted dates, no handles.
class CheckoutLog : public ProgramFixture {
protected:
    // Each test starts from a record-parser configuration with rename handling and the example
    // checkout match objects, so the log's own words apply.
    void SetUp() override { configuration("record", "rename", std::string(EXAMPLES_DIR) + "/checkout-record.conf"); }
    // Sorted because only which uses are written is asserted, not the order they come out in;
    // expectedUses is kept in the same sorted order.
    std::vector<std::string> sortedUses() const {
        std::vector<std::string> all = uses();
        std::sort(all.begin(), all.end());
        return all;
    }
    // Each entry is user, start in UTC and length in minutes; erin's use never ends in the sample,
    // so five uses are expected and none for her.
    const std::vector<std::string> expectedUses = {
        "alice 2011-06-14T07:58:00Z +77",  "alice 2011-06-14T13:02:10Z +243", "bob 2011-06-14T08:03:41Z +221",
        "carol 2011-06-14T08:10:05Z +509", "dave 2011-06-14T09:30:12Z +169"};
};

} // namespace

TEST_F(CheckoutLog, OwnWordsOpenAndEndUses) {
    sourceLog("a.data", exampleLines("checkout-records.log"));
    RunResult result = run("--type record --disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The line counts add up: 11 matched plus 4 unmatched makes the 15 read; 11 matched lines give
    // 5 closed records and erin's open use.
    EXPECT_EQ(sortedUses(), expectedUses);
    // The summary counts the lines: 15 read, 11 matched, 4 matched nothing
    // (start, refusal, heartbeat, stop); erin's use is still open.
    EXPECT_TRUE(contains(result.output, ": 15 line(s) read, 11 matched, 4 matched nothing; 5 record(s) written"))
        << result.output;
}

// Post-processing runs before the logon test: an expression can map a word of
// the log onto the logon word, and ends are still told by a delimiter.
TEST_F(CheckoutLog, PostProcessingMapsAWordBeforeTheLogonTest) {
    // The log's words are OUT and IN; the post-processing expression turns OUT into "logon" and
    // leaves IN alone, so ends are found only by the delimiter regex: a date, a time, then IN.
    std::ofstream(dir() + "/mapped.conf") << R"(root {
  matchobjects {
    columns { type=string
      value=time:time|duration:int64|user:string|host:string|feature:string
    }
    temp-vars { type=string
      value=event_type:string
    }
    line-parse { match1 {
      key { type=string
        value=time,event_type,feature,user,host
      }
      match-regex { type=string
        value=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (OUT|IN) (\S+) (\S+)@(\S+)
      }
    } }
    delimiters { match-regex1 { type=string
      value=\S+ \S+ IN .*
    } }
    datetime-match { iso {
      format { type=string
        value=year,month,day,hour,minute,second
      }
      match-regex { type=string
        value=(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)
      }
    } }
    post-processing { data-process1 { type=string
      value=event_type = event_type == "OUT" ? "logon" : event_type
    } }
  }
}
)";
    // Replaces the fixture's configuration so that the mapped match objects above are used instead
    // of the example ones.
    configuration("record", "rename", dir() + "/mapped.conf");
    sourceLog("a.data", {"2011-06-14 08:00:00 OUT cad alice@ws1", "2011-06-14 09:30:00 IN cad alice@ws1"});
    RunResult result = run("--type record --disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 08:00:00 to 09:30:00 is 90 minutes, written as +90 for alice starting 08:00 UTC.
    EXPECT_EQ(uses(), (std::vector<std::string>{"alice 2011-06-14T08:00:00Z +90"}));
}

// The dry run shows each line and the records a run would write, and leaves
// the source, target and state files alone.
TEST_F(CheckoutLog, DryRunShowsLinesAndRecordsAndTouchesNothing) {
    // A waiting source in the source folder; it must still be there after the dry runs, showing
    // that the dry run consumes nothing.
    sourceLog("waiting.data", {"[14.06.2011 07:00:00] CHECKOUT solid_core (Modeler 5.2) by zed at ws-1"});
    std::string sample = std::string(EXAMPLES_DIR) + "/logs/checkout-records.log";
    // The same sample is given twice, once as a quoted path and once as "-" with the file
    // redirected to standard input, and both must give the same output.
    for (const std::string& input : {"'" + sample + "'", std::string("- < '") + sample + "'"}) {
        // The host zone is set to UTC and the error stream goes to a file; the JSON lines come on
        // standard output and the summary on the error stream.
        RunResult result = run("--type record --test-lines " + input, "UTC", dir() + "/errors");
        ASSERT_EQ(result.exitCode, 0) << result.output << readFile(dir() + "/errors");
        std::vector<std::string> lines = linesOf(result.output);
        // One JSON object per source line (15), then one per record a run would write (5), then
        // one per use left open (erin's, 1): 21 lines.
        ASSERT_EQ(lines.size(), 15u + 5u + 1u) << result.output;
        // An unmatched line is still shown, with its number, its text and an empty list of matched
        // objects.
        EXPECT_EQ(lines[0], "{\"line\":1,\"text\":\"License service 4.1 started on port 27100\",\"matched\":[]}");
        EXPECT_TRUE(contains(lines[1], "\"matched\":[\"match1\"]")) << lines[1];
        EXPECT_TRUE(contains(lines[1], "\"event_type\":\"CHECKOUT\"")) << lines[1];
        // Either name is accepted as the first key of the times object.
        EXPECT_TRUE(contains(lines[1], "\"times\":{\"license_start\"") || contains(lines[1], "\"times\":{\"time\""))
            << lines[1];
        // Times are shown as UTC with milliseconds.
        EXPECT_TRUE(contains(lines[1], "\"time\":\"2011-06-14T07:58:00.000Z\"")) << lines[1];
        EXPECT_TRUE(contains(lines[1], "\"event\":\"logon\"")) << lines[1];
        // The sixth source line is the end of the first use and is reported as an end event.
        EXPECT_TRUE(contains(lines[5], "\"event\":\"end\"")) << lines[5];
        // The records follow the 15 line objects, so the first record is at index 15 and the open
        // use at index 20.
        EXPECT_TRUE(contains(lines[15], "{\"record\":{")) << lines[15];
        EXPECT_TRUE(contains(lines[15], "\"user\":\"alice\"")) << lines[15];
        // Durations are in milliseconds: 4620000 / 60000 gives 77 minutes, alice's first use.
        EXPECT_TRUE(contains(lines[15], "\"duration\":\"4620000\"")) << lines[15];
        EXPECT_TRUE(contains(lines[20], "{\"open\":{")) << lines[20];
        EXPECT_TRUE(contains(lines[20], "\"user\":\"erin\"")) << lines[20];
        // The summary names the match-objects file and counts what was tested; it ends by saying
        // nothing was written.
        EXPECT_TRUE(contains(readFile(dir() + "/errors"),
                             "Tested 15 line(s) with \"" + std::string(EXAMPLES_DIR) +
                                 "/checkout-record.conf\": 11 matched, 4 matched nothing; 5 record(s) a run would "
                                 "write, 1 left open or incomplete, 0 dropped for a missing field; nothing was written"));
    }
    EXPECT_TRUE(std::filesystem::exists(raw() + "waiting.data"));
    // The target folder must be empty: no data, state or lock file is left by the dry run.
    EXPECT_TRUE(std::filesystem::is_empty(data())) << "the target folder got files";
}

TEST_F(CheckoutLog, DryRunNamesALineWhoseDateDoesNotConvert) {
    // 31 February does not exist: the line fits the match regex, but its date cannot be converted.
    std::ofstream(dir() + "/sample.log") << "[31.02.2011 07:58:00] CHECKOUT solid_core (Modeler 5.2) by alice at ws-014\n";
    RunResult result = run("--type record --test-lines sample.log", "UTC", dir() + "/errors");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "\"matched\":[\"match1\"]")) << result.output;
    // The matching object is still named, and the event says why the line was not parsed; no
    // record is derived from it.
    EXPECT_TRUE(contains(result.output, "\"event\":\"not parsed: ")) << result.output;
    EXPECT_FALSE(contains(result.output, "{\"record\"")) << result.output;
}

TEST_F(CheckoutLog, DryRunOfAMissingFileIsRefused) {
    std::filesystem::create_directories(dir() + "/a-folder");
    // A name that does not exist and a name that is a folder are refused the same way, with exit
    // code 2 and the same message.
    for (const std::string name : {"nothing-here.log", "a-folder"}) {
        RunResult result = run("--type record --test-lines " + name);
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_TRUE(contains(result.output, "ERROR: cannot read the lines to test from \"" + name + "\"")) << result.output;
    }
}

// A record that lacks a required field no line gives is dropped by a run: the
// dry run shows it so, with the field it lacks.
TEST_F(CheckoutLog, DryRunShowsTheRecordsARunWouldDrop) {
    std::string conf = readFile(std::string(EXAMPLES_DIR) + "/checkout-record.conf");
    auto at = conf.find("required-fields");
    ASSERT_NE(at, std::string::npos);
    at = conf.find("value=", at);
    // Replaces the required fields from "value=" up to the end of its line with a list that ends
    // in the misspelt "usr", a field no line gives.
    conf.replace(at, conf.find('\n', at) - at, "value=time|duration|usr");
    std::ofstream(dir() + "/misspelt.conf") << conf;
    configuration("record", "rename", dir() + "/misspelt.conf");
    std::string sample = std::string(EXAMPLES_DIR) + "/logs/checkout-records.log";
    RunResult result = run("--type record --test-lines '" + sample + "'", "UTC", dir() + "/errors");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The record appears as a dropped object that names the missing field; no record object is
    // shown for it.
    EXPECT_TRUE(contains(result.output, "{\"dropped\":{")) << result.output;
    EXPECT_TRUE(contains(result.output, "\"lacks\":\"usr\"")) << result.output;
    EXPECT_FALSE(contains(result.output, "{\"record\"")) << result.output;
    // Nothing a run would write, and the dropped count in the summary must not be zero.
    EXPECT_TRUE(contains(readFile(dir() + "/errors"), "0 record(s) a run would write")) << readFile(dir() + "/errors");
    EXPECT_FALSE(contains(readFile(dir() + "/errors"), " 0 dropped for a missing field")) << readFile(dir() + "/errors");
}

namespace {

// A sound match-objects file; each case of the check breaks it in one place.
const char* const kSoundMatchObjects = R"(root {
  matchobjects {
    columns { type=string
      value=time:time|duration:int64|user:string|host:string|feature:string
    }
    temp-vars { type=string
      value=event_type:string
    }
    line-parse {
      match1 {
        key { type=string
          value=time,event_type,feature,user,host
        }
        match-regex { type=string
          value=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (logon|logoff) (\S+) (\S+)@(\S+)
        }
      }
    }
    delimiters { match-regex1 { type=string
      value=\S+ \S+ logoff .*
    } }
    datetime-match { iso {
      format { type=string
        value=year,month,day,hour,minute,second
      }
      match-regex { type=string
        value=(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)
      }
    } }
    post-processing { data-process1 { type=string
      value=user = user + "@" + host
    } }
  }
}
)";

// Replaces the first occurrence only; a `from` that does not occur leaves the text sound, which
// the callers' exit-code checks would then catch.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Runs the configuration check on a match-objects file written just before each run.
class Check : public ProgramFixture {
protected:
    // The configuration names mo.conf, which check() overwrites before every run, so each case
    // starts from its own file.
    void SetUp() override { configuration("record", "rename", dir() + "/mo.conf"); }
    // By default status logging is switched off, so the status logger's files are not checked;
    // passing "" switches it back on.
    RunResult check(const std::string& matchObjects, const std::string& more = "--disable-statlogging") {
        std::ofstream(dir() + "/mo.conf") << matchObjects;
        return run("--type record --check " + more);
    }
};

} // namespace

TEST_F(Check, SoundFilesPass) {
    RunResult result = check(kSoundMatchObjects);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "no problem found")) << result.output;
}

TEST_F(Check, EachBrokenPlaceIsNamed) {
    struct Case {
        const char* from;
        const char* to;
        const char* expected;
    };
    // Every message about the match objects is prefixed with the file's path and ": ", then the
    // dotted path of the entry.
    const std::string mo = dir() + "/mo.conf: ";
    // Each case breaks the sound file in one place: a misspelt entry name, a regex missing a
    // parenthesis, a key naming 2 of 5 groups, a wrong date part or column type, an unparseable
    // expression, a wrong value type, and an end word that is also the logon word.
    for (const auto& c : std::vector<Case>{
             {"line-parse {", "lineparse {", "matchobjects.lineparse: unknown entry: did you mean \"line-parse\"?"},
             {"(\\S+)@(\\S+)\n", "(\\S+@(\\S+)\n", "matchobjects.line-parse.match1.match-regex: the expression does not compile"},
             {"value=time,event_type,feature,user,host", "value=time,event_type",
              "matchobjects.line-parse.match1.match-regex: the expression has 5 groups but only 2 name(s) are given"},
             {"value=year,month,day,hour", "value=year,month,day,hours",
              "matchobjects.datetime-match.iso.format: \"hours\" is no date-time part: did you mean \"hour\"?"},
             {"user + \"@\" + host", "user + + * host", "matchobjects.post-processing.data-process1: the expression does not parse"},
             {"user:string|host", "user:strng|host", "matchobjects.columns: \"strng\" of \"user\" is no column type: did you mean \"string\"?"},
             {"match-regex1 {", "match-regx1 {", "matchobjects.delimiters.match-regx1: not read"},
             {"match1 {", "matchone {", "matchobjects.line-parse.matchone: not read"},
             {"key { type=string", "keys { type=string", "matchobjects.line-parse.match1.keys: unknown entry: did you mean \"key\"?"},
             {"temp-vars { type=string", "temp-vars { type=int", "matchobjects.temp-vars: "},
             {"    post-processing {", "    event-words { end { type=string\n      value=logoff|logon\n    } }\n    post-processing {",
              "matchobjects.event-words.end: the word \"logon\" both opens and ends a use"},
         }) {
        // Any one broken place must give exit code 2 and its own message.
        RunResult result = check(replaced(kSoundMatchObjects, c.from, c.to));
        EXPECT_EQ(result.exitCode, 2) << c.to;
        EXPECT_TRUE(contains(result.output, mo + c.expected)) << c.to << "\n" << result.output;
    }
}

// The check reads the configuration entries a run reads, as the run reads them.
TEST_F(Check, EntriesOfTheConfigurationAreCheckedAsARunReadsThem) {
    // The fixture's configuration file, restored after every case by writing a changed copy.
    const std::string sound = readFile(dir() + "/conf/tessaly.conf");
    struct Case {
        const char* from;
        const char* to;
        const char* expected; // empty: no problem
    };
    // Cases with an empty expectation are entries that must be accepted; a month span is refused
    // because a month has no fixed length, and a negative span is refused.
    for (const auto& c : std::vector<Case>{
             {"  matchobjects(FileName)", "  timeout(TimeSpan) = \"PT30M\" {}\n  disable-statlogging(Bool) = \"true\" {}\n"
                                          "  status-window(TimeSpan) = \"P1D\" {}\n  matchobjects(FileName)", ""},
             {"resolution(TimeSpan) = \"0s\" {}", "resolution(TimeSpan) = \"0s\" {} longest-use(TimeSpan) = \"P30D\" {}", ""},
             {"resolution(TimeSpan) = \"0s\"", "resolution(TimeSpan) = \"P1M\"", "tessaly.target.resolution: months and years"},
             {"resolution(TimeSpan) = \"0s\"", "resolution(TimeSpan) = \"-PT1H\"", "tessaly.target.resolution: "},
             {"resolution(TimeSpan) = \"0s\" {}", "resolution(TimeSpan) = \"0s\" {} longest-use(TimeSpan) = \"P1M\" {}",
              "tessaly.target.longest-use: months and years"},
             {"  matchobjects(FileName)", "  timeout(TimeSpan) = \"P2M\" {}\n  matchobjects(FileName)", "tessaly.timeout: months and years"},
         }) {
        std::ofstream(dir() + "/conf/tessaly.conf") << replaced(sound, c.from, c.to);
        RunResult result = check(kSoundMatchObjects);
        // Looks at the first character: an empty expectation means exit 0, any other means exit 2.
        EXPECT_EQ(result.exitCode, *c.expected ? 2 : 0) << c.to << "\n" << result.output;
        if (*c.expected) {
            EXPECT_TRUE(contains(result.output, c.expected)) << c.to << "\n" << result.output;
        }
    }
    // A target folder that others may write in is refused by a run, so by the check.
    std::ofstream(dir() + "/conf/tessaly.conf") << sound;
    // perms::all gives mode 0777, which lets group and others write in the target folder.
    std::filesystem::permissions(data(), std::filesystem::perms::all);
    RunResult open = check(kSoundMatchObjects);
    EXPECT_EQ(open.exitCode, 2);
    EXPECT_TRUE(contains(open.output, "may be written by accounts other than its owner (mode 0777)")) << open.output;
}

TEST_F(Check, EveryProblemIsReportedInOneGo) {
    // Two breaks in the match objects and two in the configuration: a resolution that is no time
    // span and an unknown entry "sorce". Together with the missing target folder, all must be
    // reported by one check.
    std::string broken = replaced(replaced(kSoundMatchObjects, "line-parse {", "line_parse {"), "match-regex1 {", "regex1 {");
    std::string conf = readFile(dir() + "/conf/tessaly.conf");
    conf = replaced(conf, "resolution(TimeSpan) = \"0s\"", "resolution(TimeSpan) = \"hourly\"");
    conf = replaced(conf, "tessaly(String) = \"\" {\n", "tessaly(String) = \"\" {\n  sorce(String) = \"\" {}\n");
    std::ofstream(dir() + "/conf/tessaly.conf") << conf;
    std::filesystem::remove_all(data());
    // The empty extra argument leaves status logging on.
    RunResult result = check(broken, "");
    EXPECT_EQ(result.exitCode, 2);
    // Besides the named entries, the check reports what follows from them: with line_parse unread
    // there is no line-parse object, and with regex1 unread there is no delimiter. data() ends in
    // '/', which the substr drops.
    for (const std::string& expected : std::vector<std::string>{"matchobjects.line_parse: unknown entry: did you mean \"line-parse\"?", "matchobjects.delimiters.regex1: not read",
          "tessaly.target.resolution: ", "tessaly.sorce: unknown entry: did you mean \"source\"?",
          "tessaly.target.dir: the folder \"" + data().substr(0, data().size() - 1) + "\" does not exist",
          "no usable line-parse object", "no delimiter object and no end word"})
        EXPECT_TRUE(contains(result.output, expected)) << expected << "\n" << result.output;
    // The status logger's files are checked only when status logging is on.
    std::filesystem::remove(dir() + "/conf/lookout.conf");
    // Without lookout.conf, the check complains only when status logging is on.
    EXPECT_TRUE(contains(check(kSoundMatchObjects, "").output, "/conf/lookout.conf: status logging"));
    EXPECT_FALSE(contains(check(kSoundMatchObjects).output, "lookout.conf"));
}

// What a run says about what it did, and what it refuses.
TEST_F(CheckoutLog, UnmatchedLinesAreKeptAndASourceMatchingNothingIsNamed) {
    sourceLog("a.data", exampleLines("checkout-records.log"));
    sourceLog("b.data", {"nothing here matches", "nor here"});
    // The unmatched lines of every source are collected in unmatched.txt; the error stream goes to
    // a separate file.
    RunResult result = run("--type record --disable-statlogging --unmatched unmatched.txt", "UTC", dir() + "/errors");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The unmatched lines keep their order, the 4 of a.data first and then the 2 of b.data.
    EXPECT_EQ(readFile(dir() + "/unmatched.txt"),
              "License service 4.1 started on port 27100\n"
              "[14.06.2011 08:12:30] REJECTED mesh_pro (Modeler 5.2) by dave at ws-040: no free license\n"
              "[14.06.2011 10:00:00] heartbeat: 3 of 10 licenses in use\n"
              "License service stopping\nnothing here matches\nnor here\n");
    std::string errors = readFile(dir() + "/errors");
    // Only a source where no line matched is named; a.data matched some lines, so it is not
    // mentioned.
    EXPECT_TRUE(contains(errors, "WARNING: none of the 2 line(s) of \"" + raw() + "b.data\" matched an object of"))
        << errors;
    EXPECT_FALSE(contains(errors, "a.data")) << errors;
    // 15 + 2 lines read; 4 + 2 matched nothing.
    EXPECT_TRUE(contains(result.output, "17 line(s) read, 11 matched, 6 matched nothing")) << result.output;
    // What the console says is in the log file too.
    std::string log = readFile(dir() + "/log/Tessaly.log");
    EXPECT_TRUE(contains(log, "none of the 2 line(s) of \"" + raw() + "b.data\" matched")) << log;
}

TEST_F(CheckoutLog, SlipsAreNamedPlainly) {
    // A source without the data-log form is refused with exit 2 and a hint to wrap it; it is
    // removed afterwards so the later runs do not meet it.
    std::ofstream(raw() + "notes.data") << "a plain log\n";
    RunResult plain = run("--type record --disable-statlogging");
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_TRUE(contains(plain.output, "ERROR: \"" + raw() + "notes.data\" is not a data log: wrap it with `datalog wrap`\n"))
        << plain.output;
    std::filesystem::remove(raw() + "notes.data");

    // A missing configuration file and a misspelt debug level each end the run with exit 2 and a
    // message that names them.
    RunResult missing = run("-c missing.conf --type record");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(contains(missing.output, "missing.conf\" was not found")) << missing.output;

    RunResult level = run("--debug verbos --type record");
    EXPECT_EQ(level.exitCode, 2);
    EXPECT_TRUE(contains(level.output, "Unknown debug level \"verbos\"")) << level.output;

    // A missing entry is named as it is written in the files, and no
    // internal text reaches the console.
    std::ofstream(dir() + "/empty-mo.conf") << "root {\n  matchobjects {\n  }\n}\n";
    // A matchobjects section with nothing in it: the missing columns entry must be named in its
    // dotted form, and the messages must show none of the internal texts listed below.
    configuration("record", "rename", dir() + "/empty-mo.conf");
    RunResult empty = run("--type record --disable-statlogging");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(contains(empty.output, "\"matchobjects.columns\"")) << empty.output;
    for (const char* internal : {"%matchobjects%", "Container for above exceptions", "<NO MESSAGE>"})
        EXPECT_FALSE(contains(empty.output, internal)) << empty.output;
}

namespace {

class RecordLogZone : public ProgramFixture {
protected:
    // The configuration names the zone of the log's wall clocks.
    void zone(const std::string& name) {
        // Writes a fresh record configuration, then inserts the zone entry right before
        // file-handling.
        configuration("record");
        std::string conf = readFile(dir() + "/conf/tessaly.conf");
        conf = replaced(conf, "file-handling(String)", "zone(String) = \"" + name + "\" {} file-handling(String)");
        std::ofstream(dir() + "/conf/tessaly.conf") << conf;
    }
    static std::string logon(const std::string& time, const std::string& who) {
        return time + " logon  Modeler/solid_core v5.2 " + who + " auth=A1 count=1";
    }
    static std::string logoff(const std::string& time, const std::string& who) {
        return time + " logoff Modeler/solid_core v5.2 " + who + " auth=A1";
    }
};

} // namespace

// A log written in New York, parsed on a host whose zone is UTC: its wall
// clocks are read in New York's zone, daylight saving included.
TEST_F(RecordLogZone, NewYorkLogParsedInUtc) {
    // January is EST, UTC-5: 08:00 reads as 13:00Z. July is EDT, UTC-4: 08:00 reads as 12:00Z, for
    // 90 minutes. 01:30 EST is 06:30Z and 03:30 EDT is 07:30Z, so carol's use is 60 minutes.
    zone("America/New_York");
    sourceLog("a.data", {logon("2011-01-10 08:00:00", "alice@ws1"), logoff("2011-01-10 09:00:00", "alice@ws1"),
                         logon("2011-07-10 08:00:00", "bob@ws2"), logoff("2011-07-10 09:30:00", "bob@ws2"),
                         // the night the clocks go forward: 01:30 EST to 03:30 EDT is one hour
                         logon("2011-03-13 01:30:00", "carol@ws3"), logoff("2011-03-13 03:30:00", "carol@ws3")});
    RunResult result = run("--type record --disable-statlogging", "UTC");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> all = uses();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"alice 2011-01-10T13:00:00Z +60", "bob 2011-07-10T12:00:00Z +90",
                                             "carol 2011-03-13T06:30:00Z +60"}));
}

TEST_F(RecordLogZone, UnknownZoneIsRefusedAtStart) {
    // A misspelt zone name must stop the run at the start, before any source is touched.
    zone("America/New_Yrok");
    sourceLog("a.data", {logon("2011-01-10 08:00:00", "alice@ws1")});
    RunResult result = run("--type record --disable-statlogging");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.output, "The zone \"America/New_Yrok\" of \"tessaly.source.zone\" is not known"))
        << result.output;
    EXPECT_TRUE(std::filesystem::exists(raw() + "a.data"));
    // The check names the same entry under its dotted path.
    EXPECT_TRUE(contains(run("--type record --check --disable-statlogging").output,
                         "tessaly.source.zone: \"America/New_Yrok\" is no zone name"));
}

namespace {

// Fixture for retention, which removes old parsed sources and rotated logs only when configured.
class Retained : public ProgramFixture {
protected:
    void SetUp() override { configuration("record"); }
    // Adds the retention entries (old format) to the configuration.
    void retention(const std::string& entries) {
        std::string conf = readFile(dir() + "/conf/tessaly.conf");
        // Inserts a retention section holding the given entries before the matchobjects entry.
        conf = replaced(conf, "  matchobjects(FileName)", "  retention(String) = \"\" { " + entries + " }\n  matchobjects(FileName)");
        std::ofstream(dir() + "/conf/tessaly.conf") << conf;
    }
    // A file changed `days` ago.
    void file(const std::string& path, int days) {
        std::ofstream(path) << "x\n";
        // Backdates the change time by whole days.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
    }
    std::vector<std::string> names(const std::string& folder) const {
        std::vector<std::string> found;
        // The names in the folder in sorted order, so they can be compared with a sorted expected
        // list.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
};

} // namespace

TEST_F(Retained, OldParsedSourcesAndRotatedLogsGoOnlyWhenConfigured) {
    // Parsed sources s1 to s4 are 10, 20, 30 and 40 days old; the notes file is 100 days old but
    // does not fit the source pattern, so it is never removed.
    for (int i = 1; i <= 4; ++i) file(raw() + "s" + std::to_string(i) + ".data.parsed", i * 10);
    file(raw() + "notes.txt.parsed", 100); // not of the source pattern
    file(dir() + "/log/Tessaly-3500000000000.log", 40);
    file(dir() + "/log/Tessaly-3600000000000.log", 1);
    // Off by default: nothing is removed.
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    // Four parsed sources plus the notes file, all left in place.
    EXPECT_EQ(names(raw()).size(), 5u);

    struct Case {
        std::string entries;
        std::vector<std::string> parsedLeft;
        bool oldLogLeft;
    };
    // A count of 3 keeps the three newest, s1 to s3. An age of 15 days keeps only s1, which is 10
    // days old. A count of 1 keeps s1, and a log age of 30 days removes the 40-day log but keeps
    // the 1-day one.
    for (const auto& c : std::vector<Case>{
             {"parsed-count(Integer) = \"3\" {}", {"s1.data.parsed", "s2.data.parsed", "s3.data.parsed"}, true},
             {"parsed-age(TimeSpan) = \"15d\" {}", {"s1.data.parsed"}, true},
             {"parsed-count(Integer) = \"1\" {} log-age(TimeSpan) = \"30d\" {}", {"s1.data.parsed"}, false},
         }) {
        // The configuration is rebuilt each time, so only the case's own retention entries apply.
        configuration("record");
        retention(c.entries);
        RunResult result = run("--type record --disable-statlogging");
        ASSERT_EQ(result.exitCode, 0) << c.entries << result.output;
        std::vector<std::string> left = c.parsedLeft;
        left.push_back("notes.txt.parsed");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(names(raw()), left) << c.entries;
        EXPECT_EQ(std::filesystem::exists(dir() + "/log/Tessaly-3500000000000.log"), c.oldLogLeft) << c.entries;
        // The 1-day-old rotated log is younger than every configured limit and is kept in each
        // case.
        EXPECT_TRUE(std::filesystem::exists(dir() + "/log/Tessaly-3600000000000.log")) << c.entries;
    }
    // A count that is no number reads as 0 and would remove every file; a month
    // in the older notation is no minute.
    for (const char* entries : {"parsed-count(Integer) = \"-1\" {}", "parsed-count(Integer) = \"0\" {}",
                                "log-count(Integer) = \"abc\" {}", "parsed-age(TimeSpan) = \"P1M\" {}",
                                "log-age(TimeSpan) = \"-P1D\" {}"}) {
        configuration("record");
        retention(entries);
        // A fresh 1-day-old parsed file that must survive, showing the bad entry refused the run
        // before any removal.
        file(raw() + "kept.data.parsed", 1);
        RunResult refused = run("--type record --disable-statlogging");
        EXPECT_EQ(refused.exitCode, 2) << entries;
        EXPECT_TRUE(contains(refused.output, "tessaly.retention.")) << entries << refused.output;
        EXPECT_TRUE(std::filesystem::exists(raw() + "kept.data.parsed")) << entries;
    }
}

// A configuration that names its parser type needs no --type (what the
// template service relies on); --type still wins.
TEST_F(CheckoutLog, TheConfigurationNamesTheParserType) {
    std::string conf = readFile(dir() + "/conf/tessaly.conf");
    std::ofstream(dir() + "/conf/tessaly.conf")
        << replaced(conf, "  matchobjects(FileName)", "  type(String) = \"record\" {}\n  matchobjects(FileName)");
    sourceLog("a.data", exampleLines("checkout-records.log"));
    // No --type is given; the type entry in the configuration selects the record parser, and the
    // uses match those of an explicit --type.
    RunResult result = run("--disable-statlogging");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(sortedUses(), expectedUses);
    // --type wins: the check of this file as an event configuration does not
    // ask for an end (a record log's), the record check does.
    std::ofstream(dir() + "/no-end.conf") << replaced(readFile(std::string(EXAMPLES_DIR) + "/checkout-record.conf"),
                                                      "value=CHECKIN|RECLAIMED", "value=");
    configuration("record", "rename", dir() + "/no-end.conf");
    // The configuration was rebuilt by the call above, so the type entry is inserted again.
    conf = readFile(dir() + "/conf/tessaly.conf");
    std::ofstream(dir() + "/conf/tessaly.conf")
        << replaced(conf, "  matchobjects(FileName)", "  type(String) = \"record\" {}\n  matchobjects(FileName)");
    RunResult recordCheck = run("--check --disable-statlogging");
    // With the configured record type, the check asks for an end; with --type event it does not,
    // which shows the option overrides the entry.
    EXPECT_TRUE(contains(recordCheck.output, "no delimiter object and no end word")) << recordCheck.output;
    EXPECT_FALSE(contains(run("--check --type event --disable-statlogging").output, "no delimiter object"));
}
