// Continuing an existing working file: a kept file is never truncated, a
// tampered one is set aside under a free name and replaced by one fresh file,
// and reset() closes a file being written as closeFile does.
#include "DataLogFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

// Adds two helpers: one makes a working file as left by an earlier run, the other gives the name
// under which a tampered working file is set aside.
class DataLogAppend : public DataLogFixture {
protected:
    // Writes one record and keeps the working file (interval and period differ).
    std::string keptWorkingFile(const std::string& user) {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        record(log, user, 1);
        std::string working = log.currentPath();
        // Passing true keeps the working file under its own name instead of finishing it into a
        // .data file.
        log.closeFile(true);
        // Returns only the name, because the fixture helpers take names relative to dir.
        return fs::path(working).filename().string();
    }
    std::string backupName(const std::string& working, const std::string& suffix = ".make") {
        // The name is the working name, the process id, "-tampered", then the suffix. Later
        // backups of the same process use "-01.make", "-02.make" and so on.
        return working + "-" + std::to_string(::getpid()) + "-tampered" + suffix;
    }
};

// How a run starts writing into the name of a working file that is already there.
enum class Start { FirstWrite, OpenCreateOrTruncate, OpenAppend };

void startWriting(ClockedLog& log, Start start) {
    if (start == Start::FirstWrite) return; // write() opens on its own
    // Auto-open is turned off so that the explicit open below decides the mode.
    log.setAutoOpen(false);
    log.openWriteFile(start == Start::OpenAppend ? DataLog::Append : DataLog::CreateOrTruncate, DateTime(0));
}

} // namespace

TEST_F(DataLogAppend, KeptWorkingFileIsContinuedByTheNextRun) {
    struct Case {
        const char* what;
        Start start;
    };
    const Case cases[] = {
        {"the first write opens the file", Start::FirstWrite},
        {"opened in create-or-truncate mode", Start::OpenCreateOrTruncate},
        {"opened in append mode", Start::OpenAppend},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty directory, so files() sees only what that case left.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string working = keptWorkingFile("first");
        // The kept file is the only one and is not yet finished.
        ASSERT_EQ(files(), std::vector<std::string>{working}) << c.what;
        {
            ClockedLog log;
            prepare(log, "P1D", "PT1H");
            startWriting(log, c.start);
            record(log, "second", 2);
            // Passing false finishes the file: a single .data file holds both records and no .make
            // file is left.
            log.closeFile(false);
        }
        auto finals = files("*.data");
        ASSERT_EQ(finals.size(), 1u) << c.what;
        EXPECT_TRUE(signatureHolds(finals[0])) << c.what;
        auto lines = dataLines(finals[0]);
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0].substr(0, 6), "first|") << c.what;
        EXPECT_EQ(lines[1].substr(0, 7), "second|") << c.what;
        EXPECT_EQ(files("*.make").size(), 0u) << c.what;
    }
}

TEST_F(DataLogAppend, UnsoundWorkingFileIsSetAsideWithOneFreshHeader) {
    struct Case {
        const char* what;
        std::string (*spoil)(const std::string& good);
        Start start;
    };
    // The second case cuts just after the line end before the blank line that precedes the last
    // signature, which leaves the body unsigned. The third keeps only the signature line.
    const Case cases[] = {
        {"a changed byte, appended to",
         [](const std::string& good) {
             std::string text = good;
             // Capitalises the first letter of the record, which breaks the signature.
             text[text.find("original")] = 'O';
             return text;
         },
         Start::OpenAppend},
        {"left unsigned by a crash, opened by the first write",
         [](const std::string& good) { return good.substr(0, good.rfind("\n\n@SIGNATURE: ") + 1); }, Start::FirstWrite},
        {"only a signature line, opened in create-or-truncate mode",
         [](const std::string& good) { return good.substr(good.rfind("@SIGNATURE: ")); }, Start::OpenCreateOrTruncate},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string working = keptWorkingFile("original");
        std::string spoiled = c.spoil(content(working));
        // Written back under the working name, where the next open finds it.
        put(working, spoiled);
        {
            ClockedLog log;
            prepare(log, "P1D", "PT1H");
            startWriting(log, c.start);
            record(log, "fresh", 2);
            log.closeFile(true);
        }
        // The backup holds the spoiled bytes unchanged.
        EXPECT_EQ(content(backupName(working)), spoiled) << c.what;
        std::string fresh = content(working);
        // The fresh file starts with its header at byte 0.
        EXPECT_EQ(fresh.rfind("@META:\n", 0), 0u) << c.what;
        EXPECT_EQ(count(fresh, "@META:"), 1u) << c.what << ": the header is written once";
        EXPECT_EQ(count(fresh, "source.host=testhost"), 1u) << c.what;
        EXPECT_TRUE(signatureHolds(working)) << c.what;
        // Only the new record remains; the original one went with the backup.
        EXPECT_EQ(dataLines(working), std::vector<std::string>{"fresh|2|" + std::to_string(at("2026-03-10T10:00:00Z"))})
            << c.what;
    }
}

// Each backup takes the first free numbered name.
TEST_F(DataLogAppend, TamperedBackupNeverReplacesAnEarlierOne) {
    std::string working = keptWorkingFile("original");
    std::string tampered = content(working);
    tampered[tampered.find("original")] = 'O';
    put(working, tampered);
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        // Backups of this process from earlier in the run.
        put(backupName(working), "first backup");
        put(backupName(working, "-01.make"), "second backup");
        log.setAutoOpen(false);
        log.openWriteFile(DataLog::Append, DateTime(0));
        // Closed without a record, which keeps the fresh working file.
        log.closeFile(true);
    }
    EXPECT_EQ(content(backupName(working)), "first backup");
    EXPECT_EQ(content(backupName(working, "-01.make")), "second backup");
    EXPECT_EQ(content(backupName(working, "-02.make")), tampered);
    // Backups end in ".make", so the next run's start finalises them.
    ClockedLog next;
    // Two days later, the start of this run finishes the leftover .make files into .data files.
    next.clock = at("2026-03-12T10:00:00Z");
    next.setLogTypeAndVersion(DataCommons::Nexlor);
    next.setSourceMeta("app", "module", "type", TimeSpan("P1D"), TimeSpan("P1D"));
    next.setMeta("time", std::to_string(at("2026-03-12T00:00:00Z")));
    ASSERT_TRUE(next.makeReadyToOpenWriteFile(dir, "Nexlor", true, true));
    EXPECT_EQ(files("*.make"), std::vector<std::string>{});
    // All three backups are now finished.
    EXPECT_EQ(files("*-tampered*.data").size(), 3u);
}

TEST_F(DataLogAppend, ContinuedFileThatLostItsLastLineEndStaysSound) {
    std::string working = keptWorkingFile("first");
    std::string text = content(working);
    ASSERT_EQ(text.back(), '\n');
    // Drops the final line end of the last signature line.
    text.pop_back();
    put(working, text);
    ASSERT_TRUE(signatureHolds(working)) << "the last line reads the same without its line end";
    {
        ClockedLog log;
        prepare(log, "P1D", "PT1H");
        // A host that differs makes the append start a further meta block.
        log.setMeta("host", "otherhost");
        log.setAutoOpen(false);
        log.openWriteFile(DataLog::Append, DateTime(0));
        record(log, "second", 2);
        log.closeFile(true);
    }
    std::string continued = content(working);
    // The new block begins on a line of its own, so the missing line end was restored before it.
    EXPECT_NE(continued.find("\n@META:\nsource.host=otherhost\n"), std::string::npos);
    EXPECT_TRUE(signatureHolds(working));
    EXPECT_EQ(dataLines(working).size(), 2u);
}

TEST_F(DataLogAppend, ResetClosesAFileBeingWrittenWithItsSignature) {
    {
        ClockedLog log;
        prepare(log);
        record(log, "before reset", 1);
        log.reset();
        EXPECT_FALSE(log.isOpen());
    }
    // No working file remains; there is one signed .data file with the single record.
    EXPECT_EQ(files("*.make"), std::vector<std::string>{});
    auto finals = files("*.data");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_TRUE(signatureHolds(finals[0]));
    EXPECT_EQ(dataLines(finals[0]).size(), 1u);
}
