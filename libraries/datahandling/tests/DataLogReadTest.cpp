// Reading data logs: files that hold nothing signed, lines read as empty,
// the columns of a file appended to after it was closed without records, and
// the signature form taken from the last signature line.
#include "DataLogFixture.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {

using DataLogRead = DataLogFixture;

// The meta block of a version 2 record log; the cases add the blank line and the data block.
const std::string kMeta = "@META:\nlog.type=nexlor\nlog.version=2\n";

// A signature line in the old form: MD5 digest, old DES cipher, lowercase, and without the cipher
// header that sign() writes.
std::string oldSignature(const std::string& body) {
    Crypto::Signature old(Crypto::DigestMd5, false);
    old.update(body);
    return "@SIGNATURE: " + StringTools::toLower(old.finalise(Crypto::CipherOldDes, false)) + "\n";
}

} // namespace

// The signature check fails whenever nothing is signed, whether the file is empty or holds only
// signature lines.
TEST_F(DataLogRead, FilesWithNothingSignedFailTheSignatureCheck) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"no byte", ""},
        {"only a signature line", "@SIGNATURE: AES(MD5):00\n"},
        {"only signature lines", "@SIGNATURE: AES(MD5):00\n@SIGNATURE: 0123\n"},
    };
    for (const auto& c : cases) {
        put("case.data", c.text);
        DataLog reader;
        // Opening throws and leaves the reader closed, even for an empty file.
        EXPECT_THROW(reader.openFileForReading(dir + "/case.data"), DataLog::OpenReadFile_InvalidSignature) << c.what;
        EXPECT_FALSE(reader.isOpen()) << c.what;
    }
}

TEST_F(DataLogRead, LinesBeginningWithTheSignatureMarkerReadAsEmpty) {
    put("marks.data", sign(kMeta + "\n@DATA:\nuser:string\n@SIGNATURE:no blank\n@SIGNATURE:\nalice\n\n\n"));
    DataLog reader;
    reader.openFileForReading(dir + "/marks.data");
    EXPECT_FALSE(reader.signatureInvalid()) << "lines without the blank are signed like any other";
    std::string line;
    // The two marker lines read as empty. Then come alice, the two closing empty lines, and the
    // signature line, which also begins with the marker.
    for (const char* expected : {"", "", "alice", "", "", ""}) {
        reader.readLine(line, false);
        EXPECT_EQ(line, expected);
    }
    // The file ends after the signature line.
    EXPECT_THROW(reader.readLine(line, false), DataLog::ReadLine_AtEndOfFile);
}

TEST_F(DataLogRead, ColumnsOfAFileAppendedToAfterAnEmptyStartAreRead) {
    std::string working;
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        // Opened and closed with no record, so the working file holds no data lines.
        log.openWriteFile(DataLog::CreateOrTruncate, DateTime(0));
        // This kept working file is appended to by each case below.
        working = log.currentPath();
        log.closeFile(true);
    }
    struct Case {
        const char* what;
        std::string host; // a host that differs starts a further meta block
    };
    for (const auto& c : {Case{"with a further meta block", "otherhost"}, Case{"without one", "testhost"}}) {
        std::string empty = std::filesystem::path(working).filename().string();
        // Saved here and put back at the end of each case, so both cases append to the same file
        // without records.
        std::string kept = content(empty);
        {
            ClockedLog log;
            prepare(log, "P1D", "PT1H");
            log.setMeta("host", c.host);
            log.setAutoOpen(false);
            log.openWriteFile(DataLog::Append, DateTime(0));
            record(log, "alice", 7);
            log.closeFile(true);
        }
        DataLog reader;
        reader.openFileForReading(working);
        EXPECT_FALSE(reader.signatureInvalid()) << c.what;
        // There are three columns, although the records arrive only through the append.
        ASSERT_EQ(reader.columns().size(), 3u) << c.what;
        EXPECT_EQ(reader.columns()[1].name, "count") << c.what;
        EXPECT_EQ(reader.meta().at("source.host"), c.host) << c.what;
        std::string line;
        reader.read(line, true);
        EXPECT_EQ(line, "alice|7|" + std::to_string(at("2026-03-10T10:00:00Z"))) << c.what;
        EXPECT_THROW(reader.read(line, true), DataLog::Read_EndOfData) << c.what;
        put(empty, kept);
    }
}

TEST_F(DataLogRead, ALaterDataBlockBringsItsOwnColumns) {
    std::string first = kMeta + "\n@DATA:\nuser:string\nalice\n\n\n";
    std::string signedFirst = sign(first);
    std::string second = "@META:\nsource.host=other\n\n@DATA:\nuser:string|count:int32\nbob|3\n\n\n";
    Crypto::Signature whole;
    whole.update(first);
    whole.update(second);
    // Signature lines are left out of what is signed: the final signature covers first and second
    // joined, without the first signature line.
    put("two.data", signedFirst + second + "@SIGNATURE: " + whole.finalise(Crypto::CipherAes, true) + "\n");
    DataLog reader;
    reader.openFileForReading(dir + "/two.data");
    EXPECT_FALSE(reader.signatureInvalid());
    // Only the first block's column is known until a record of the second block is read.
    EXPECT_EQ(reader.columns().size(), 1u);
    std::string line;
    reader.read(line, true);
    EXPECT_EQ(line, "alice");
    reader.read(line, true);
    EXPECT_EQ(line, "bob|3");
    EXPECT_EQ(reader.columns().size(), 2u) << "the records of the second block follow its columns line";
}

TEST_F(DataLogRead, RawDataBlocksHaveNoColumnsLine) {
    std::string first = sign("@META:\nlog.type=raw\nlog.version=2\n\n@DATA:\nfirst raw line\n\n\n");
    // The second block follows the first signature and is never signed; this test checks only the
    // lines.
    put("raw.data", first + "@META:\nsource.host=other\n\n@DATA:\nsecond raw line\n\n\n");
    DataLog reader;
    reader.openFileForReading(dir + "/raw.data");
    std::vector<std::string> lines;
    try {
        for (;;) {
            reader.readRaw();
            // Empty lines are skipped here; the next test covers them.
            if (!reader.rawLine().empty()) lines.push_back(reader.rawLine());
        }
    } catch (const DataLog::Read_EndOfData&) {
    }
    // Lines from both blocks, in order.
    EXPECT_EQ(lines, (std::vector<std::string>{"first raw line", "second raw line"}));
}

TEST_F(DataLogRead, RawEmptyLinesAreDataButTheClosingLinesAreNot) {
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::string> lines;
    };
    // The two empty lines that close a data block are not data. For example, "a\n\n\n" plus the
    // closing two gives a and two empty lines.
    const std::vector<Case> cases = {
        {"empty lines among the data", "a\n\n\nb\n\n", {"a", "", "", "b", ""}},
        {"data ending in two empty lines", "a\n\n\n", {"a", "", ""}},
        {"no data", "", {}},
    };
    for (const auto& c : cases) {
        put("raw.data", sign("@META:\nlog.type=raw\nlog.version=2\n\n@DATA:\n" + c.data + "\n\n"));
        DataLog reader;
        reader.openFileForReading(dir + "/raw.data");
        EXPECT_FALSE(reader.signatureInvalid()) << c.what;
        std::vector<std::string> lines;
        try {
            for (;;) {
                reader.readRaw();
                lines.push_back(reader.rawLine());
            }
        } catch (const DataLog::Read_EndOfData&) {
        }
        // With no data, no line is read at all.
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(DataLogRead, TheLastSignatureLineDecidesTheForm) {
    std::string body = kMeta + "\n@DATA:\nuser:string\nalice\n\n\n";
    // Only the signature line of sign(body).
    std::string headed = sign(body).substr(body.size());
    // The same body, signed in the old form.
    std::string old = oldSignature(body);
    // Long enough that the last signature line is looked for across several reads from the end.
    std::string longBody = kMeta + "\n@DATA:\nuser:string\n";
    for (int i = 0; i < 20000; ++i) longBody += "user" + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool holds;
    };
    // Each text holds both forms, and only the last signature line counts. Any line after it fails
    // the check, a missing final line end does not, and the marker must begin a line: after "x"
    // the line is not a signature.
    const Case cases[] = {
        {"old form last", body + headed + old, true},
        {"headed form last", body + old + headed, true},
        {"old form last, but wrong", body + headed + "@SIGNATURE: 0123\n", false},
        {"headed form last, but wrong", body + old + "@SIGNATURE: AES(MD5):00\n", false},
        {"lines after the last signature", body + headed + "late\n", false},
        {"many lines after the last signature", sign(longBody) + longBody, false},
        {"last line without a line end", body + headed.substr(0, headed.size() - 1), true},
        {"long file", sign(longBody), true},
        {"long file, old form", longBody + oldSignature(longBody), true},
        {"signature marker not at a line start", body + "x" + headed, false},
    };
    for (const auto& c : cases) {
        put("case.data", c.text);
        EXPECT_EQ(signatureHolds("case.data"), c.holds) << c.what;
    }
}
