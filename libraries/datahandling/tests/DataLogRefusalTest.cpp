// What the writer refuses so that a file stays sound: string values that would
// break the line structure, and writing the read-only log version 1.
#include "DataLogFixture.h"

#include "Failure.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {

class DataLogRefusal : public DataLogFixture {
protected:
    void prepareColumns(ClockedLog& log, const std::string& columns) {
        prepare(log);
        ASSERT_TRUE(log.parseColumns(columns));
    }
};

} // namespace

// Each case is either refused, with a failure that names the column, or stored unchanged. Either
// way the run must end in exactly one signed data file that holds one record.
TEST_F(DataLogRefusal, StringsThatWouldBreakTheLinesAreRefusedNamingTheColumn) {
    const std::string two = "user:string|note:string", one = "line:string";
    struct Case {
        std::string columns;
        int index;
        std::string value;
        // Worked example for the stored cases: "@META:" in the first of two columns becomes the
        // line "@META:|". A record line only equals a marker when the value fills the whole line,
        // so the same value in a one-column log is refused.
        std::string refusal; // empty: stored, and read back as `line`
        std::string line;
    };
    const Case cases[] = {
        {two, 0, "two\nlines", "Value for column \"user\" refused: it holds a line feed", ""},
        {two, 1, "ends with a line feed\n", "Value for column \"note\" refused: it holds a line feed", ""},
        {two, 0, "@SIGNATURE: AES(MD5):00", "Value for column \"user\" refused: a record must not begin with \"@SIGNATURE:\"", ""},
        {two, 0, "@SIGNATURE:x", "Value for column \"user\" refused: a record must not begin with \"@SIGNATURE:\"", ""},
        {one, 0, "@META:", "Value for column \"line\" refused: a record must not be \"@META:\" or \"@DATA:\"", ""},
        {one, 0, "@DATA:", "Value for column \"line\" refused: a record must not be \"@META:\" or \"@DATA:\"", ""},
        {two, 1, "@SIGNATURE: inside", "", "|@SIGNATURE: inside"},
        {two, 0, "@META:", "", "@META:|"},
        {one, 0, "@META: and more", "", "@META: and more"},
        {one, 0, "carriage\rreturn", "", "carriage\rreturn"},
    };
    for (const auto& c : cases) {
        // The directory is emptied for each case, so files("*.data") finds only the file this case
        // wrote.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        {
            ClockedLog log;
            prepareColumns(log, c.columns);
            // TestFailure::of gives the thrown failure as "name: text", or "no failure" when
            // nothing was thrown.
            std::string failure = TestFailure::of([&] { log.setString(c.index, c.value); });
            if (!c.refusal.empty()) {
                EXPECT_EQ(failure, "SetField_InvalidValue: " + c.refusal) << c.value;
                // A refused value must leave the field unset, not half stored.
                EXPECT_FALSE(log.isFieldSet(c.index, DataCommons::String)) << c.value;
                // The refused value leaves the file sound for the records after it.
                ASSERT_TRUE(log.setString(c.index, "next"));
            } else {
                EXPECT_EQ(failure, "no failure") << c.value;
            }
            log.write();
            log.closeFile();
        }
        auto finals = files("*.data");
        ASSERT_EQ(finals.size(), 1u) << c.value;
        EXPECT_TRUE(signatureHolds(finals[0])) << c.value;
        // Worked example: after a refusal, "next" is set in the refused column. In the two-column
        // list, index 1 gives "|next" and index 0 gives "next|". The one-column list gives plain
        // "next".
        std::string expected = c.refusal.empty() ? c.line : c.columns == one ? "next" : c.index == 0 ? "next|" : "|next";
        EXPECT_EQ(dataLines(finals[0]), std::vector<std::string>{expected}) << c.value;
    }
}

// Opening a version 1 log for writing throws. The later write tries to open again and wraps that
// same failure as its only inner exception. No file is left behind.
TEST_F(DataLogRefusal, VersionOneIsOnlyRead) {
    ClockedLog log;
    prepare(log);
    log.setLogTypeAndVersion(DataCommons::Nexlor, 1);
    EXPECT_THROW(log.openWriteFile(DataLog::CreateOrTruncate, DateTime(0)), DataLog::OpenWriteFile_OldVersion);
    // Setting a field does not need an open file. Only write needs one.
    ASSERT_TRUE(log.setString(0, "alice"));
    try {
        log.write();
        FAIL() << "a version 1 record was written";
    } catch (const DataLog::UpdateWriteFile_OpenError& e) {
        ASSERT_EQ(e.innerExceptions().size(), 1u);
        EXPECT_EQ(e.innerExceptions()[0].name(), "OpenWriteFile_OldVersion");
    }
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(files(), std::vector<std::string>{});
}
