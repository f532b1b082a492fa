/*
 * Tests the retrying moves, the deletes, the path splitting and the directory listing of
 * FileOperations. Waits go through Platform's replaceable sleep, so FakeSleep records them instead
 * of sleeping. At a chosen wait it can change the tree so a later attempt succeeds. Each test
 * works in its own TempDir.
 */
#include "FileOperations.h"
#include "platform/Sleep.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

using namespace Nexlor;
using TestSupport::exists;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {
// Records the waits instead of sleeping; runs an action on a chosen wait.
struct FakeSleep {
    // Wait lengths in milliseconds, in call order. actOnWait is the 1-based number of the wait
    // that runs action; -1 means none.
    std::vector<unsigned> waits;
    int actOnWait = -1;
    std::function<void()> action;
    FakeSleep() {
        Platform::setSleepFunction([this](unsigned ms) {
            waits.push_back(ms);
            if (static_cast<int>(waits.size()) == actOnWait && action) action();
        });
    }
    // Restores the real wait; otherwise later tests would call a lambda holding this destroyed
    // object.
    ~FakeSleep() { Platform::setSleepFunction(nullptr); }
};
} // namespace

TEST(MoveFile, SucceedsOnTheSixthAttemptAfterFiveWaitsOfTwoSeconds) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.data", "payload");
    FakeSleep sleep;
    // Attempts 1 to 5 fail because "later" is missing. The fifth wait creates it, so attempt 6
    // succeeds after five waits of 2000 ms.
    sleep.actOnWait = 5;
    sleep.action = [&] { std::filesystem::create_directory(dir / "later"); };
    EXPECT_TRUE(moveFile(dir / "a.data", dir / "later/a.send", true));
    EXPECT_EQ(sleep.waits, std::vector<unsigned>(5, 2000));
    EXPECT_EQ(readFile(dir / "later/a.send"), "payload");
}

TEST(MoveFile, GivesUpAfterSixAttemptsAndKeepsTheSystemError) {
    TestSupport::TempDir dir;
    writeFile(dir / "a", "x");
    FakeSleep sleep;
    // Six failed attempts have five waits between them. The source stays in place, and
    // lastMoveError keeps ENOENT from the last attempt.
    EXPECT_FALSE(moveFile(dir / "a", dir / "no/such/dir/a", true));
    EXPECT_EQ(sleep.waits.size(), 5u);
    EXPECT_EQ(lastMoveError(), ENOENT);
    EXPECT_TRUE(exists(dir / "a"));
}

TEST(MoveFile, ReplaceDecidesWhatHappensToAnExistingTarget) {
    TestSupport::TempDir dir;
    FakeSleep sleep;
    writeFile(dir / "from", "new");
    writeFile(dir / "to", "old");
    // Without replace an existing target makes the move fail and both files keep their content.
    EXPECT_FALSE(moveFile(dir / "from", dir / "to", false));
    EXPECT_EQ(readFile(dir / "to"), "old");
    EXPECT_TRUE(moveFile(dir / "from", dir / "to", true));
    EXPECT_EQ(readFile(dir / "to"), "new");
    EXPECT_FALSE(exists(dir / "from"));
}

TEST(DeleteFile, ForceDecidesAboutReadOnlyFiles) {
    TestSupport::TempDir dir;
    writeFile(dir / "ro", "x");
    ::chmod((dir / "ro").c_str(), 0444);
    // A read-only file is refused without force and removed with it; deleting a file that is gone
    // returns false.
    EXPECT_FALSE(deleteFile(dir / "ro", false));
    EXPECT_TRUE(exists(dir / "ro"));
    EXPECT_TRUE(deleteFile(dir / "ro", true));
    EXPECT_FALSE(exists(dir / "ro"));
    EXPECT_FALSE(deleteFile(dir / "ro", true)) << "nothing to delete";
    writeFile(dir / "rw", "x");
    EXPECT_TRUE(deleteFile(dir / "rw", false));
}

TEST(PathPieces, ExtensionIsTheTextAfterTheLastDotOfTheName) {
    struct Case {
        std::string path, extension, without;
    };
    // Only a dot after the last slash starts an extension, so "/d.ir/noext" has none. A trailing
    // dot gives an empty extension but is still removed.
    const Case cases[] = {
        {"/d/x.data", "data", "/d/x"},
        {"/d/x.send.problem", "problem", "/d/x.send"},
        {"/d/data.gz", "gz", "/d/data"},
        {"/d.ir/noext", "", "/d.ir/noext"},
        {"x.", "", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(withoutExtension(c.path), c.without) << c.path;
    }
}

TEST(ListDirectory, MatchesTheWildcardAndReportsKinds) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.send", "");
    writeFile(dir / "b.send.failsend", "");
    writeFile(dir / "c.data", "");
    std::filesystem::create_directory(dir / "d.send");
    auto found = listDirectory(dir.path(), "*.send");
    std::map<std::string, bool> regular;
    for (const auto& e : found) regular[e.name] = e.isRegular;
    // "b.send.failsend" does not end in ".send", and the directory "d.send" matches with isRegular
    // false. fileExists accepts a trailing slash, and fileSize of a missing file is 0.
    EXPECT_EQ(regular, (std::map<std::string, bool>{{"a.send", true}, {"d.send", false}}));
    EXPECT_TRUE(fileExists(dir.path() + "/"));
    EXPECT_EQ(fileSize(dir / "missing"), 0u);
}

TEST(ListDirectory, LeadingDotAndCaseAreSignificant) {
    TestSupport::TempDir dir;
    for (const char* name : {"a.send", ".hidden.send", "B.SEND", "c.Send"}) writeFile(dir / name, "");
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    // Matching is case-sensitive and "*" does not match a leading dot; names come sorted by byte
    // value, so "B.SEND" precedes "a.send".
    const Case cases[] = {
        {"*.send", {"a.send"}},
        {"*", {"B.SEND", "a.send", "c.Send"}},
        {".*", {".hidden.send"}},
        {"*.SEND", {"B.SEND"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& e : listDirectory(dir.path(), c.pattern)) names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}
