// datalog wrap: plain logs become signed raw data logs that the log parser's
// reader takes back line for line; lines that would break the file are refused.
#include "DataLogToolFixture.h"
#include "SystemBase.h"

#include <fcntl.h>
#include <sys/stat.h>

using NexlorCorelib::DataCommons;
using NexlorCorelib::DataLog;

namespace {

using Wrap = DataLogToolTest;

// The raw lines of a data log as the log parser reads them.
std::vector<std::string> rawLines(DataLog& log) {
    // Raw lines are read until readRaw throws Read_EndOfData; that exception is the only one
    // caught, so any other read error reaches the test.
    std::vector<std::string> lines;
    try {
        for (;;) {
            log.readRaw();
            lines.push_back(log.rawLine());
        }
    } catch (const DataLog::Read_EndOfData&) {
    }
    return lines;
}

TEST_F(Wrap, ReadsBackLineForLineThroughTheRawReader) {
    // Line ends of a Windows host, a carriage return inside a line, the bytes
    // that record data escapes, an empty line, lines that only look like
    // structure, a non-ASCII byte, and a last line without its line end.
    writeFile("quelvo.log", "first line\r\na|b\\c\r\n\r\ninner\rcr\n @META: indented\n@meta: lower case\ncaf\xe9\nlast");
    // The CR of each CRLF is gone from the expected lines, while the lone CR in "inner\rcr" stays,
    // and the unterminated "last" still counts as a line; the two look-alike lines pass because
    // they are indented or in lower case.
    const std::vector<std::string> expected = {"first line", "a|b\\c",   "",         "inner\rcr",
                                               " @META: indented", "@meta: lower case", "caf\xe9", "last"};

    Outcome outcome = run({"wrap", "--host", "lichost.example.org", "--out", "out", "--time", "2010-11-01T00:00:00Z",
                           "quelvo.log"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The output name takes its module and datatype from "quelvo.log" (see source.module and
    // source.datatype below), its time from --time, and ends in a two-digit counter starting at
    // 00.
    EXPECT_EQ(outcome.out, "out/Nexlor-collector.quelvo.log-3497644800000-00.data\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(listing("out"), std::vector<std::string>{"Nexlor-collector.quelvo.log-3497644800000-00.data"});

    // The output is read back through the log parser's own reader rather than the tool, so the
    // format is checked against what consumes it.
    DataLog log;
    log.openFileForReading(path("out/Nexlor-collector.quelvo.log-3497644800000-00.data"));
    EXPECT_FALSE(log.signatureInvalid());
    EXPECT_EQ(log.logType(), DataCommons::Raw);
    const std::map<std::string, std::string> meta = {
        {"log.type", "raw"},
        {"log.version", "2"},
        {"source.application", "collector"},
        {"source.module", "quelvo"},
        {"source.datatype", "log"},
        {"source.host", "lichost.example.org"},
        {"source.timeformat", "1900epoch"},
        {"source.time", "3497644800000"},
        {"source.collection-interval", "0"},
        {"source.rotation-period", "0"},
        {"source.version", "1"},
    };
    for (const auto& [key, value] : meta) {
        ASSERT_TRUE(log.meta().count(key)) << key;
        EXPECT_EQ(log.meta().at(key), value) << key;
    }
    // These four are filled from the machine, so only their presence is checked, not their values.
    for (const char* key : {"source.domain", "source.architecture", "source.os", "source.tz"})
        EXPECT_TRUE(log.meta().count(key)) << key;

    // The file's closing lines (two empty lines and the signature line) are no data.
    EXPECT_EQ(rawLines(log), expected);
}

// Without --host and --time, the host comes from the machine's hostname and the time from the
// file's modification time; --module and --datatype replace the parts of the output name that
// otherwise come from the file name.
TEST_F(Wrap, TakesHostAndTimeFromTheMachineAndTheFile) {
    writeFile("quelvo.log", "one line\n");
    // 2010-11-01T00:00:00Z as the file's modification time.
    struct timespec times[2] = {{1288569600, 0}, {1288569600, 0}};
    // Access and modification time are both set to the same value; flag 0 means a symlink would be
    // followed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path("quelvo.log").c_str(), times, 0), 0);

    Outcome outcome = run({"wrap", "--out", "out", "--module", "quelvo-rec", "--datatype", "events", "quelvo.log"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "out/Nexlor-collector.quelvo-rec.events-3497644800000-00.data\n");

    DataLog log;
    log.openFileForReading(path("out/Nexlor-collector.quelvo-rec.events-3497644800000-00.data"));
    std::string host;
    NexlorCorelib::SystemBase::systemValue("hostname", host);
    EXPECT_EQ(log.getSourceMeta("host"), host);
    EXPECT_EQ(log.getSourceMeta("time"), "3497644800000");
    EXPECT_EQ(rawLines(log).front(), "one line");
}

// Refused lines are named by their 1-based number; a CR before the line end, text right after the
// colon, or a missing final line end does not get a line past the check.
TEST_F(Wrap, RefusesLinesThatLookLikeStructureAndLeavesNothing) {
    struct Case {
        std::string content;
        std::string complaint;
    } cases[] = {
        {"@META:\nrest\n", "line 1 begins with \"@META:\""},
        {"ok\n@DATA:\r\n", "line 2 begins with \"@DATA:\""},
        {"ok\nok\n@SIGNATURE: AES(MD5):00\n", "line 3 begins with \"@SIGNATURE:\""},
        {"ok\n@META:anything after it\n", "line 2 begins with \"@META:\""},
        {"ok\n@SIGNATURE:", "line 2 begins with \"@SIGNATURE:\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile("quelvo.log", c.content);
        Outcome outcome = run({"wrap", "--out", "out", "quelvo.log"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("quelvo.log: " + c.complaint), std::string::npos) << outcome.err;
        // Nothing is left in the output folder, not even a partial file.
        EXPECT_EQ(listing("out"), std::vector<std::string>{});
    }
}

// Each input is judged alone: a refused, a missing and a folder input each get their own error
// while good.log is still wrapped, and the exit code is 1 because some failed; --time is given
// here as a number rather than an ISO time.
TEST_F(Wrap, OneRefusedFileDoesNotStopTheOthers) {
    writeFile("good.log", "fine\n");
    writeFile("bad.log", "fine\n@DATA:\n");
    std::filesystem::create_directories(path("folder.log"));

    Outcome outcome = run({"wrap", "--out", "out", "--time", "3497644800000", "bad.log", "missing.log", "folder.log",
                           "good.log"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "out/Nexlor-collector.quelvo.log-3497644800000-00.data\n");
    EXPECT_NE(outcome.err.find("bad.log: line 2"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("missing.log: cannot read"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("folder.log: cannot read"), std::string::npos) << outcome.err;
    EXPECT_EQ(listing("out"), std::vector<std::string>{"Nexlor-collector.quelvo.log-3497644800000-00.data"});
}

// A second wrap that would produce the same name gets the next counter, 01, and the first file
// keeps its own content.
TEST_F(Wrap, NeverReplacesAFileOfTheSameName) {
    std::string first = wrapped("first\n");
    std::string second = wrapped("second\n");
    EXPECT_EQ(first, "out/Nexlor-collector.quelvo.log-3497644800000-00.data");
    EXPECT_EQ(second, "out/Nexlor-collector.quelvo.log-3497644800000-01.data");
    EXPECT_NE(readFile(first).find("\nfirst\n"), std::string::npos);
    EXPECT_NE(readFile(second).find("\nsecond\n"), std::string::npos);
}

// An empty input still yields a file with a valid signature and zero raw lines.
TEST_F(Wrap, AnEmptyLogBecomesADataLogWithoutData) {
    std::string name = wrapped("");
    DataLog log;
    log.openFileForReading(path(name));
    EXPECT_FALSE(log.signatureInvalid());
    EXPECT_EQ(rawLines(log), std::vector<std::string>{});
}

// wrap does not create the output folder: it fails, and the folder is still absent afterwards.
TEST_F(Wrap, AMissingOutputDirectoryIsAFailure) {
    writeFile("quelvo.log", "line\n");
    Outcome outcome = run({"wrap", "--out", "nowhere", "quelvo.log"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("\"nowhere\" does not exist"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

} // namespace
