// datalog dump: records with their column names as CSV or JSON lines, fields
// unescaped; raw lines as the column "line"; files with a bad signature only
// with --force.
#include "DataLogToolFixture.h"

#include "RecordWriter.h"

namespace {

using Dump = DataLogToolTest;

bool JsonWriterIsNumber(const std::string& text) { return Nexlor::DataLogTool::JsonWriter::isNumber(text); }
using NexlorCorelib::DataLog;
using NexlorCorelib::TimeSpan;

// Values that each need care in one format or the other: the field separator,
// a double quote, a comma, backslashes, UTF-8, a Latin-1 byte, a tab and an
// empty field.
const std::vector<DataLogToolTest::Row> kRows = {
    {"alice", "cad|pro", 3, 3982212000000ULL},
    {"say \"hi\"", "a,b", -1, 1},
    {"C:\\dir\\", "caf\xc3\xa9", 0, 2},
    {"\xe9t\xe9", "tab\there", 7, 3},
    {"", "", 8, 4},
};

TEST_F(Dump, PrintsRecordsWithTheirColumnNames) {
    std::string name = recordLog(kRows);
    // What the file holds: the writer's escapes.
    EXPECT_NE(readFile(name).find("\nalice|cad\\_pro|3|3982212000000\n"), std::string::npos);
    EXPECT_NE(readFile(name).find("\nC:\\\\dir\\\\|caf\xc3\xa9|0|2\n"), std::string::npos);

    struct Case {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{},
         "user,feature,count,start\n"
         "alice,cad|pro,3,3982212000000\n"
         "\"say \"\"hi\"\"\",\"a,b\",-1,1\n"
         "C:\\dir\\,caf\xc3\xa9,0,2\n"
         "\xe9t\xe9,tab\there,7,3\n"
         ",,8,4\n"},
        {{"--format", "csv"}, ""}, // the same as the default
        {{"--format", "json"},
         "{\"user\":\"alice\",\"feature\":\"cad|pro\",\"count\":3,\"start\":3982212000000}\n"
         "{\"user\":\"say \\\"hi\\\"\",\"feature\":\"a,b\",\"count\":-1,\"start\":1}\n"
         "{\"user\":\"C:\\\\dir\\\\\",\"feature\":\"caf\xc3\xa9\",\"count\":0,\"start\":2}\n"
         "{\"user\":\"\\u00e9t\\u00e9\",\"feature\":\"tab\\there\",\"count\":7,\"start\":3}\n"
         "{\"user\":\"\",\"feature\":\"\",\"count\":8,\"start\":4}\n"},
    };
    cases[1].expected = cases[0].expected;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dump"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(name);
        Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, c.expected);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(Dump, PrintsRawLinesAsTheColumnLine) {
    // Empty lines are data, also the last one; the file's closing lines are not.
    std::string name = wrapped("a|b\\c\r\n\nsay \"hi\"\nlast\n\n");
    Outcome csv = run({"dump", name});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "line\na|b\\c\n\"\"\n\"say \"\"hi\"\"\"\nlast\n\"\"\n");
    Outcome json = run({"dump", "--format=json", name});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"line\":\"a|b\\\\c\"}\n{\"line\":\"\"}\n{\"line\":\"say \\\"hi\\\"\"}\n{\"line\":\"last\"}\n"
                        "{\"line\":\"\"}\n");
}

TEST_F(Dump, PrintsEveryBlockOfAContinuedFile) {
    // A working file kept open for the collection interval and continued by a later run.
    {
        DataLog first;
        begin(first, kColumns, TimeSpan(3600000));
        put(first, {kRows[0]});
        first.closeFile(true);
    }
    DataLog second;
    begin(second, kColumns, TimeSpan(3600000));
    put(second, {kRows[1]});
    std::string name = DataLog::finalPath(second.currentPath()).substr(dir.path().size() + 1);
    second.closeFile(false);
    ASSERT_EQ(run({"verify", name}).exitCode, 0);

    Outcome outcome = run({"dump", name});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "user,feature,count,start\nalice,cad|pro,3,3982212000000\n\"say \"\"hi\"\"\",\"a,b\",-1,1\n");
}

TEST_F(Dump, ColumnsThatChangeWithinAFileFitJsonButNotCsv) {
    {
        DataLog first;
        begin(first, kColumns, TimeSpan(3600000));
        put(first, {kRows[0]});
        first.closeFile(true);
    }
    DataLog second;
    begin(second, "user:string", TimeSpan(3600000));
    ASSERT_TRUE(second.setString(0, "bob"));
    second.write();
    std::string name = DataLog::finalPath(second.currentPath()).substr(dir.path().size() + 1);
    second.closeFile(false);

    Outcome json = run({"dump", "--format", "json", name});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"user\":\"alice\",\"feature\":\"cad|pro\",\"count\":3,\"start\":3982212000000}\n"
                        "{\"user\":\"bob\"}\n");
    Outcome csv = run({"dump", name});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_EQ(csv.out, "user,feature,count,start\nalice,cad|pro,3,3982212000000\n");
    EXPECT_NE(csv.err.find("the columns differ from those of the lines before"), std::string::npos) << csv.err;
}

TEST_F(Dump, AnInvalidSignatureNeedsForce) {
    std::string name = recordLog({kRows[0], {"bob", "cad", 1, 5}});
    // Tampered: a count changed, and a record given a field too many.
    change(name, "|3|", "|4|");
    change(name, "bob|cad|", "bob|cad|extra|");

    Outcome refused = run({"dump", name});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(name + ": signature mismatch"), std::string::npos) << refused.err;

    Outcome forced = run({"dump", "--force", name});
    EXPECT_EQ(forced.out, "user,feature,count,start\nalice,cad|pro,4,3982212000000\n");
    EXPECT_NE(forced.err.find("signature mismatch"), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("has 5 fields for 4 columns"), std::string::npos) << forced.err;
    EXPECT_EQ(forced.exitCode, 1);
}

TEST_F(Dump, ForceDumpsAValidFileWithAChangedByte) {
    std::string name = recordLog({kRows[0]});
    change(name, "alice", "alicf");
    Outcome forced = run({"dump", "--force", "--format", "json", name});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out, "{\"user\":\"alicf\",\"feature\":\"cad|pro\",\"count\":3,\"start\":3982212000000}\n");
}

TEST_F(Dump, WhatIsNoDataLogIsAFailure) {
    writeFile("plain.txt", "user,feature\n");
    for (bool force : {false, true}) {
        Outcome outcome = force ? run({"dump", "--force", "plain.txt"}) : run({"dump", "plain.txt"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("plain.txt: not a data log"), std::string::npos) << outcome.err;
    }
}

} // namespace

// Times as ISO 8601, in CSV and in JSON (where they are then texts, and none is null as without --iso).
TEST_F(Dump, IsoTimesReadAsUtc) {
    std::string name = recordLog({{"alice", "cad", 3, 3517113480000ULL}, {"bob", "cad", 1, 0}});
    Outcome csv = run({"dump", "--iso", name});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "user,feature,count,start\nalice,cad,3,2011-06-14T07:58:00.000Z\nbob,cad,1,\n");
    Outcome json = run({"dump", "--iso", "--format", "json", name});
    EXPECT_EQ(json.out, "{\"user\":\"alice\",\"feature\":\"cad\",\"count\":3,\"start\":\"2011-06-14T07:58:00.000Z\"}\n"
                        "{\"user\":\"bob\",\"feature\":\"cad\",\"count\":1,\"start\":null}\n");
}

TEST_F(Dump, JsonNumbersAreNumbersOnlyWhenTheyAreValid) {
    for (const char* number : {"0", "-12", "1.5", "2e10", "-0.25E-3"}) EXPECT_TRUE(JsonWriterIsNumber(number)) << number;
    for (const char* text : {"", ".5", "01", "1.", "nan", "inf", "0x10", "1e", "+1", "1 "})
        EXPECT_FALSE(JsonWriterIsNumber(text)) << text;
}

// Several files and folders in one go (a folder stands for its *.data
// files), and the meta blocks instead of the records.
TEST_F(Dump, SeveralFilesFoldersAndTheMeta) {
    std::string first = recordLog({kRows[0]});
    std::filesystem::create_directories(path("more"));
    std::string raw = wrapped("one line\n");
    std::filesystem::rename(path(raw), path("more/" + std::filesystem::path(raw).filename().string()));
    writeFile("more/notes.txt", "not taken\n");
    writeFile("more/.hidden.data", "not taken\n");
    Outcome json = run({"dump", "--format", "json", first, "more"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"user\":\"alice\",\"feature\":\"cad|pro\",\"count\":3,\"start\":3982212000000}\n"
                        "{\"line\":\"one line\"}\n");
    // CSV has one header: files of other columns need JSON.
    Outcome csv = run({"dump", first, "more"});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_NE(csv.err.find("the columns differ"), std::string::npos) << csv.err;

    Outcome meta = run({"dump", "--meta", "more"});
    EXPECT_EQ(meta.exitCode, 0) << meta.err;
    EXPECT_NE(meta.out.find("log.type=raw\n"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("source.host=lichost\n"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("source.tz="), std::string::npos) << meta.out;
    EXPECT_EQ(meta.out.find("one line"), std::string::npos) << meta.out;
    // The empty line that ends a meta block is no entry.
    EXPECT_EQ(meta.out.find("\n=\n"), std::string::npos) << meta.out;
    Outcome metaJson = run({"dump", "--meta", "--format", "json", first});
    EXPECT_EQ(metaJson.out.rfind("{\"file\":\"" + first + "\",\"meta\":{", 0), 0u) << metaJson.out;
    EXPECT_NE(metaJson.out.find("\"log.type\":\"nexlor\""), std::string::npos) << metaJson.out;
    EXPECT_EQ(metaJson.out.find("\"\":"), std::string::npos) << metaJson.out;

    Outcome empty = run({"dump", "out/none"});
    std::filesystem::create_directories(path("nothing"));
    Outcome emptyFolder = run({"dump", "nothing"});
    EXPECT_EQ(emptyFolder.exitCode, 0);
    EXPECT_NE(emptyFolder.err.find("no data log (*.data) in this folder"), std::string::npos) << emptyFolder.err;
    EXPECT_EQ(empty.exitCode, 1);
}
