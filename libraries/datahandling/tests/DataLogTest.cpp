/*
 * Tests the data log's write, read, sign, finalise and rotate steps through the fixture's
 * ClockedLog, whose clock member sets the time the log sees. Each test prepares a log in the
 * fixture directory, writes records, then checks the files by name and content. Expected text is
 * rebuilt by hand and signed with the fixture's sign helper, so files can be compared byte for
 * byte. Files are written as .make working files and become .data files, with a two-digit counter,
 * when finalised. Readers check the last @SIGNATURE: line on opening, then give data lines until
 * Read_EndOfData.
 */
#include "DataLogFixture.h"

#include "Failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

using DataLogTest = DataLogFixture;

// Worked example: the value a|b\c is written as a\_b\\c. A bar becomes \_ and a backslash is
// doubled, so no field text can hold a bare separator.
TEST_F(DataLogTest, FileLayoutByteForByte) {
    std::map<std::string, std::string> written;
    {
        ClockedLog log;
        prepare(log);
        record(log, "a|b\\c", 5);
        written = log.meta();
        log.closeFile();
    }
    // The name holds the start of the record's period in seconds, here the day's midnight in UTC,
    // followed by the counter 00.
    std::string stem = "Nexlor-app.module.type-" + std::to_string(at("2026-03-10T00:00:00Z"));
    ASSERT_EQ(files(), std::vector<std::string>{stem + "-00.data"});
    std::string text = content(stem + "-00.data");
    DataLog reader;
    reader.openFileForReading(dir + "/" + stem + "-00.data");
    EXPECT_FALSE(reader.signatureInvalid());
    std::string header = "@META:\n";
    // The header lists the meta in the map's key order, which the file must follow exactly.
    for (const auto& [key, value] : written) header += key + "=" + value + "\n";
    // The empty line between the meta lines and @DATA: is read as an entry with an empty key and
    // an empty value.
    EXPECT_EQ(reader.meta().at(""), "") << "the empty line before @DATA: reads as the empty key";
    // The layout is the meta block, an empty line, @DATA:, the column line, the records, then two
    // empty lines before the signature line that sign adds.
    std::string body = header + "\n@DATA:\nuser:string|count:int64:sum|start:time::*\n" + "a\\_b\\\\c|5|" +
                       std::to_string(at("2026-03-10T10:00:00Z")) + "\n\n\n";
    EXPECT_EQ(text, sign(body));
    // Sorted keys put log.type and log.version next to each other, and a written log is version 2.
    EXPECT_NE(header.find("\nlog.type=nexlor\nlog.version=2\n"), std::string::npos);
    std::string line;
    reader.read(line, true);
    EXPECT_EQ(line, "a\\_b\\\\c|5|" + std::to_string(at("2026-03-10T10:00:00Z")));
    // After the only record, the next read throws instead of returning an empty line.
    EXPECT_THROW(reader.read(line, true), DataLog::Read_EndOfData);
}

TEST_F(DataLogTest, FileWithoutRecordsHasMetaEmptyLinesAndSignature) {
    {
        ClockedLog log;
        prepare(log);
        log.openWriteFile(DataLog::CreateOrTruncate, DateTime(0));
        log.closeFile();
    }
    std::string name = files()[0];
    std::string text = content(name);
    // With no records, no @DATA: block is written at all. The empty lines before the signature are
    // still written.
    EXPECT_EQ(text.find("@DATA:"), std::string::npos);
    EXPECT_NE(text.find("\n\n\n@SIGNATURE: AES(MD5):"), std::string::npos);
    DataLog reader;
    reader.openFileForReading(dir + "/" + name);
    EXPECT_FALSE(reader.signatureInvalid());
    std::string line;
    EXPECT_THROW(reader.read(line, true), DataLog::Read_EndOfData);
}

TEST_F(DataLogTest, AnyChangeOfTheSignedContentOrTheSignatureIsFound) {
    {
        ClockedLog log;
        prepare(log);
        record(log, "alice", 1);
        record(log, "bob", 2);
        log.closeFile();
    }
    std::string name = files()[0];
    const std::string good = content(name);
    ASSERT_TRUE(signatureHolds(name));
    // The final signature line is kept so that one case can put it back as the last line.
    std::string signatureLine = good.substr(good.rfind("@SIGNATURE: "));
    struct Case {
        const char* what;
        std::string text;
        bool holds;
    };
    // Each copy of the good file differs from it in exactly one way.
    std::string changedByte = good, added = good, lessEmpty = good, changedSignature = good, withCr = good;
    changedByte[changedByte.find("alice")] = 'A';
    added.insert(added.find("bob"), "x");
    // One of the two newlines before the signature line is removed.
    lessEmpty.erase(lessEmpty.rfind("\n\n@SIGNATURE"), 1);
    // The space goes just before the final line feed, so only the signature text itself changes.
    changedSignature.insert(changedSignature.size() - 1, " ");
    // A carriage return after "alice" is a changed byte too: it is not stripped as a line ending.
    withCr.insert(withCr.find("alice") + 5, "\r");
    // The last two cases show that only the last signature line is compared, and that earlier
    // signature lines are left out of the signed text.
    const Case cases[] = {
        {"unchanged", good, true},
        {"a byte changed", changedByte, false},
        {"a byte added", added, false},
        {"one of the empty lines removed", lessEmpty, false},
        {"text after the signature changed", changedSignature, false},
        {"a carriage return added", withCr, false},
        {"a second, wrong signature line", good + "@SIGNATURE: AES(MD5):00\n", false},
        {"the right signature line again last", good + "@SIGNATURE: garbage\n" + signatureLine, true},
        {"no signature line", good.substr(0, good.rfind("@SIGNATURE: ")), false},
    };
    for (const auto& c : cases) {
        put("case.data", c.text);
        EXPECT_EQ(signatureHolds("case.data"), c.holds) << c.what;
    }
}

// The old form has no header: it is the digest without the private initial words, enciphered with
// CipherOldDes, as 32 lower-case hex digits.
TEST_F(DataLogTest, OldSignatureFormAndForeignHeaders) {
    std::string body = "@META:\nlog.type=nexlor\nlog.version=2\n\n@DATA:\nuser:string\nalice\n\n\n";
    Crypto::Signature old(Crypto::DigestMd5, false);
    old.update(body);
    std::string oldText = StringTools::toLower(old.finalise(Crypto::CipherOldDes, false));
    EXPECT_EQ(oldText.size(), 32u);
    put("old.data", body + "@SIGNATURE: " + oldText + "\n");
    EXPECT_TRUE(signatureHolds("old.data"));
    put("upper.data", body + "@SIGNATURE: " + StringTools::toUpper(oldText) + "\n");
    // The verifier compares lower-case text only.
    EXPECT_FALSE(signatureHolds("upper.data")) << "the old form is lower case";
    std::string aes = sign(body);
    std::string des = aes;
    // Only the name in the header is changed. The hex is still the AES one, and it is not
    // accepted.
    des.replace(des.find("AES(MD5)"), 8, "DES(MD5)");
    put("des.data", des);
    EXPECT_FALSE(signatureHolds("des.data")) << "any header is compared as AES(MD5)";
}

TEST_F(DataLogTest, VersionOneFilesUseTheBrokenBarAndMetaLinesAreTrimmed) {
    // Worked example: meta lines such as " log.version = 1 " are trimmed to the key log.version
    // and the value 1. Columns are split at the \xA6 byte instead of a bar.
    std::string body = std::string("@META:\n log.version = 1 \nlog.type=nexlor\n source.version=4\n\n@DATA:\n") +
                       "user:string\xA6" "count:int64:sum\n" + "alice\xA6" "3\n\n\n";
    put("v1.data", sign(body));
    DataLog reader;
    reader.openFileForReading(dir + "/v1.data");
    EXPECT_FALSE(reader.signatureInvalid());
    EXPECT_EQ(reader.logVersion(), 1u);
    EXPECT_EQ(reader.sourceVersion(), 4u);
    EXPECT_EQ(reader.meta().at("log.version"), "1");
    ASSERT_EQ(reader.columns().size(), 2u);
    EXPECT_EQ(reader.columns()[1].name, "count");
}

TEST_F(DataLogTest, FieldsKeepTheirColumnTypes) {
    ClockedLog log;
    prepare(log);
    // Each setter must match the column's type exactly. Column 1 is int64, so both a double and an
    // int32 are refused. Index 7 is past the three columns.
    EXPECT_FALSE(log.setDouble(1, 2.5)) << "a double into an int64 column";
    EXPECT_FALSE(log.setString(7, "x"));
    EXPECT_TRUE(log.setInt64(1, 9));
    EXPECT_FALSE(log.setInt32(1, 3));
    EXPECT_TRUE(log.isFieldSet(1, DataCommons::Int64));
    std::string line;
    ASSERT_TRUE(log.buildRecordLine(line));
    // Columns 0 and 2 were never set, so the line is "|9|".
    EXPECT_EQ(line, "|9|") << "unset fields stay empty";
    log.clearField(1);
    EXPECT_FALSE(log.isFieldSet(1, DataCommons::Int64));
}

TEST_F(DataLogTest, TwoRunsInOnePeriodGiveCountersWithoutOverwriting) {
    for (int run = 0; run < 2; ++run) {
        ClockedLog log;
        prepare(log);
        // Both runs fall in the same day's period, so the second run takes counter 01 rather than
        // overwriting 00.
        record(log, "run" + std::to_string(run), run);
        log.closeFile();
    }
    std::string stem = "Nexlor-app.module.type-" + std::to_string(at("2026-03-10T00:00:00Z"));
    EXPECT_EQ(files(), (std::vector<std::string>{stem + "-00.data", stem + "-01.data"}));
    EXPECT_NE(content(stem + "-00.data").find("run0"), std::string::npos);
    EXPECT_NE(content(stem + "-01.data").find("run1"), std::string::npos);
}

// prepare finalises leftover .make files with this application's prefix, except the one for the
// current period. A leftover whose plain .data name is taken gets counter -00 instead. Files with
// another prefix are left alone.
TEST_F(DataLogTest, OldWorkingFilesAreFinalisedButNotTheCurrentOne) {
    std::string current = "Nexlor-app.module.type-" + std::to_string(at("2026-03-10T00:00:00Z")) + ".make";
    put("Nexlor-app.module.type-111.make", "crashed run");
    put("Nexlor-app.module.type-222.make", "crashed twice");
    put("Nexlor-app.module.type-222.data", "finalised earlier");
    put(current, "in progress");
    put("Nexlor-other-333.make", "another application");
    ClockedLog log;
    prepare(log);
    // Worked example: 111.make becomes 111.data because that name is free. 222.make becomes
    // 222-00.data because 222.data already exists.
    EXPECT_EQ(files(), (std::vector<std::string>{"Nexlor-app.module.type-111.data", "Nexlor-app.module.type-222-00.data",
                                                 "Nexlor-app.module.type-222.data", current, "Nexlor-other-333.make"}));
    EXPECT_EQ(content("Nexlor-app.module.type-222.data"), "finalised earlier");
}

// With a one-day period and a one-hour interval, closeFile(true) leaves the working file in place.
// A second log can then append to it.
TEST_F(DataLogTest, AppendingContinuesTheSignatureOverTheWholeFile) {
    std::string working;
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        record(log, "first", 1);
        working = log.currentPath();
        log.closeFile(true);
    }
    ASSERT_TRUE(fs::exists(working)) << "interval and period differ: the working file stays";
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        log.setMeta("host", "otherhost");
        log.setAutoOpen(false);
        // Append continues the existing working file. The second closeFile(false) finalises it
        // into a .data file.
        log.openWriteFile(DataLog::Append, DateTime(0));
        record(log, "second", 2);
        log.closeFile(false);
    }
    std::string name = files("*.data")[0];
    std::string text = content(name);
    // Each meta, data and signature marker holds one '@' and the records hold none, so 6 means two
    // blocks of each kind.
    EXPECT_EQ(std::count(text.begin(), text.end(), '@'), 6) << "two meta blocks, two data blocks, two signatures";
    // The appended meta block holds only the entries that differ from the first block, here the
    // changed host.
    EXPECT_NE(text.find("@META:\nsource.host=otherhost\n"), std::string::npos) << "only what differs is written again";
    DataLog reader;
    reader.openFileForReading(dir + "/" + name);
    // The second signature covers everything before it, including the first block and its
    // signature line.
    EXPECT_FALSE(reader.signatureInvalid()) << "the appended file verifies as a whole";
    std::string line;
    reader.read(line, true);
    EXPECT_EQ(line.substr(0, 6), "first|");
    reader.read(line, true);
    EXPECT_EQ(line.substr(0, 7), "second|");
    // The reader takes the latest value of a meta key.
    EXPECT_EQ(reader.meta().at("source.host"), "otherhost");
}

// Appending to a working file whose signature fails moves it aside under the working path plus the
// process id and "-tampered.make". A fresh file is then started in its place.
TEST_F(DataLogTest, TamperedFileIsSetAsideWhenAppending) {
    std::string working;
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        record(log, "original", 1);
        working = log.currentPath();
        log.closeFile(true);
    }
    std::string tampered = content(fs::path(working).filename().string());
    // Changing the O leaves "riginal" in the text. The fresh file's check at the end therefore
    // searches for "riginal" so that it does not depend on that letter's case.
    tampered[tampered.find("original")] = 'O';
    put(fs::path(working).filename().string(), tampered);
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        log.setAutoOpen(false);
        log.openWriteFile(DataLog::Append, DateTime(0));
        record(log, "fresh", 2);
        log.closeFile(true);
    }
    std::string backup = working + "-" + std::to_string(::getpid()) + "-tampered.make";
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_EQ(content(fs::path(backup).filename().string()), tampered);
    std::string fresh = content(fs::path(working).filename().string());
    // The fresh file starts with its own meta block, not with appended content.
    EXPECT_EQ(fresh.rfind("@META:\n", 0), 0u);
    EXPECT_EQ(fresh.find("riginal"), std::string::npos);
}

// Periods are cut at local midnight, not UTC midnight. In this zone, 23:00 UTC is the local
// midnight that starts the second day.
TEST_F(DataLogTest, RotationAfterLocalMidnightStartsAtMidnight) {
    TestZone::useSystemZone("Europe/Oslo");
    ClockedLog log;
    prepare(log);
    log.clock = at("2026-03-10T10:00:00Z");
    record(log, "day one", 1);
    log.clock = at("2026-03-10T23:30:00Z"); // 00:30 on the 11th in Oslo
    record(log, "day two", 2);
    log.closeFile();
    std::uint64_t midnight = at("2026-03-10T23:00:00Z"); // 00:00 on the 11th in Oslo
    auto finals = files("*.data");
    ASSERT_EQ(finals.size(), 2u);
    std::string second = "Nexlor-app.module.type-" + std::to_string(midnight) + "-00.data";
    ASSERT_TRUE(fs::exists(dir + "/" + second)) << finals[0] << " " << finals[1];
    // The second file's name and its source.time both use that local midnight, not the time of the
    // first record in it.
    EXPECT_NE(content(second).find("source.time=" + std::to_string(midnight) + "\n"), std::string::npos);
    EXPECT_NE(content(second).find("day two"), std::string::npos);
    EXPECT_EQ(content(second).find("day one"), std::string::npos);
    // The zone is set back so later tests run in UTC.
    TestZone::useSystemZone("UTC");
}

TEST_F(DataLogTest, SizeRotationCountsTheBytesWritten) {
    ClockedLog log;
    prepare(log);
    log.setRotationMode(DataLog::BySize);
    // 600 bytes is far less than twelve records plus the header, so the log must rotate at least
    // once.
    log.setSizeLimit(600);
    for (int i = 0; i < 12; ++i) record(log, "user" + std::to_string(i), i);
    EXPECT_GT(log.bytesWritten(), 0u);
    log.closeFile();
    EXPECT_GE(files("*.data").size(), 2u);
}

TEST_F(DataLogTest, KeepWorkingOnlyWhenIntervalDiffersFromPeriod) {
    struct Case {
        std::string interval;
        bool keeps;
    };
    // Only an interval that differs from the period keeps a working file on closeFile(true). When
    // they are equal, the file is finalised.
    for (const auto& c : {Case{"PT1H", true}, Case{"P1D", false}}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ClockedLog log;
        prepare(log, "P1D", c.interval);
        record(log, "x", 1);
        log.closeFile(true);
        EXPECT_EQ(files("*.make").size(), c.keeps ? 1u : 0u) << c.interval;
        EXPECT_EQ(files("*.data").size(), c.keeps ? 0u : 1u) << c.interval;
    }
}

TEST_F(DataLogTest, ErrorsOfTheLifeCycle) {
    ClockedLog log;
    prepare(log);
    log.openWriteFile(DataLog::CreateOrTruncate, DateTime(0));
    std::string path = log.currentPath();
    // A second open while a file is open throws instead of replacing the file.
    EXPECT_THROW(log.openWriteFile(DataLog::CreateOrTruncate, DateTime(0)), DataLog::OpenWriteFile_HaveFileAlready);
    log.closeFile(true);
    // Closing again after the file is closed throws CloseFile_NoFile.
    EXPECT_THROW(log.closeFile(), DataLog::CloseFile_NoFile);
    put("Nexlor-app.module.type-5.make", "exists");
    // The working name for time 5 already exists, and Create does not truncate, so the open fails.
    EXPECT_THROW(log.openWriteFile(DataLog::Create, DateTime(5)), DataLog::OpenWriteFile_FileError);
    EXPECT_EQ(TestFailure::of([&] { log.openFileForReading(dir + "/none.data"); }),
              "OpenReadFile_FileNotFound: Attempting to open non-existing file \"" + dir + "/none.data\"");
    std::string line;
    EXPECT_THROW(log.readLine(line, false), DataLog::ReadLine_NoFile);
    put("not-a-dir", "");
    DataLog other;
    // A save directory below a regular file cannot be made.
    EXPECT_THROW(other.makeReadyToOpenWriteFile(dir + "/not-a-dir/sub", "Nexlor", true, false), DataLog::MakeReady_BadSaveDir);
    DataLog raw;
    raw.setLogTypeAndVersion(DataCommons::Raw);
    // A Raw log does not write records through write().
    EXPECT_THROW(raw.write(), DataLog::Write_TypeNotRecord);
    put("nometa.data", sign("no meta here\n"));
    DataLog reader;
    // A file with a valid signature but no meta block still fails to open, and the reader stays
    // closed.
    EXPECT_THROW(reader.openFileForReading(dir + "/nometa.data"), DataLog::OpenReadFile_FailedToReadMeta);
    EXPECT_FALSE(reader.isOpen());
}

// The file must be far larger than one piece handed to the file, so the write path crosses many
// piece boundaries.
TEST_F(DataLogTest, LargeFileIsWrittenInPiecesByteForByte) {
    // Far more than one piece handed to the file, and more than one write-behind step.
    const int records = 250000;
    std::map<std::string, std::string> written;
    {
        ClockedLog log;
        prepare(log);
        // Worked example: i % 7 bars are added to the user value, so record 3 gets "|||". Each bar
        // must come out as \_.
        for (int i = 0; i < records; ++i) record(log, "user" + std::to_string(i % 1000) + std::string(i % 7, '|'), i);
        written = log.meta();
        log.closeFile();
    }
    std::string body = "@META:\n";
    for (const auto& [key, value] : written) body += key + "=" + value + "\n";
    body += "\n@DATA:\nuser:string|count:int64:sum|start:time::*\n";
    std::string time = std::to_string(at("2026-03-10T10:00:00Z"));
    std::string escapedBars;
    for (int i = 0; i < records; ++i) {
        escapedBars.clear();
        for (int bar = 0; bar < i % 7; ++bar) escapedBars += "\\_";
        body += "user" + std::to_string(i % 1000) + escapedBars + "|" + std::to_string(i) + "|" + time + "\n";
    }
    body += "\n\n";
    auto finals = files("*.data");
    ASSERT_EQ(finals.size(), 1u);
    std::string text = content(finals[0]);
    // The check on 8 MiB proves the test really crossed many pieces.
    ASSERT_GT(text.size(), 8u * 1024 * 1024);
    EXPECT_TRUE(text == sign(body)) << "the file differs from the lines written";
    EXPECT_TRUE(signatureHolds(finals[0]));
    auto lines = dataLines(finals[0]);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(records));
    // Worked example: 249999 % 1000 is 999 and 249999 % 7 is 1, which gives user999 followed by
    // one \_.
    EXPECT_EQ(lines.back(), "user999\\_|249999|" + time); // 249999 % 7 is 1
}
