/*
 * Tests for the corelib file helpers: removal with retries, moves that replace links rather than
 * follow them, whole-file writes, opening rules, directory listing, ownership doubts, named
 * process locks, and the plain, text and gzip file classes. Each test runs in the Scratch fixture,
 * which gives it a fresh scratch directory and swaps the platform sleep for a recorder. Retry
 * loops therefore finish at once, and their waits can be compared as plain numbers. Tests that
 * change the umask or environment variables set them just around the call they check and put them
 * back, since both are process-wide.
 */
#include "BasicFile.h"
#include "FileTools.h"
#include "ProcessLock.h"
#include "ZFile.h"
#include "platform/Sleep.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

// Fixture for every test in this file; its helpers resolve names inside the scratch directory, so
// tests pass short relative names.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        // Real sleeping is replaced by a recorder, so retries cost no time and each requested
        // wait, in milliseconds, is appended to waits in call order.
        Platform::setSleepFunction([this](unsigned ms) { waits.push_back(ms); });
    }
    void TearDown() override {
        // Unhooks the recorder, whose lambda captures this fixture, before the fixture is
        // destroyed.
        Platform::setSleepFunction(nullptr);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& content) {
        // Missing parent folders are made first, so a nested name such as tree/a/b.txt needs one
        // call.
        fs::create_directories(fs::path(path(name)).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the content
        // is on disk before the next line runs.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        // Copies the whole file; for a missing file nothing is inserted and the result is an empty
        // string.
        s << in.rdbuf();
        return s.str();
    }

    // Declared before dir because members are initialised in declaration order; the reference
    // below must bind to an already built ScratchDir.
    ScratchDir scratch{"corelib-test"};
    const std::string& dir = scratch.path();
    // Every wait the code under test asked for, in milliseconds and in order.
    std::vector<unsigned> waits;
};

} // namespace

TEST_F(Scratch, RemoveFileTriesTwiceTwentyFiveMillisecondsApart) {
    write("a", "x");
    // The second argument turns retrying on; a file that is there goes at the first try, so no
    // wait is recorded.
    EXPECT_TRUE(FileTools::removeFile(path("a"), false));
    EXPECT_TRUE(waits.empty());
    // The file is already gone, so with retrying on the call records two waits of 25 ms before it
    // gives up with false.
    EXPECT_FALSE(FileTools::removeFile(path("a"), true));
    EXPECT_EQ(waits, (std::vector<unsigned>{25, 25}));
}

TEST_F(Scratch, RemoveDirectoryNeedsRecursiveForContents) {
    write("tree/a/b.txt", "x");
    write("tree/c.txt", "y");
    // Without the recursive flag, a folder that still has content is kept and the call returns
    // false.
    EXPECT_FALSE(FileTools::removeDirectory(path("tree"), false, false));
    EXPECT_TRUE(fs::exists(path("tree")));
    // A trailing slash names the same folder.
    EXPECT_TRUE(FileTools::removeDirectory(path("tree/"), true, false));
    EXPECT_FALSE(fs::exists(path("tree")));
    // With both flags set, a path that no longer exists still gives false.
    EXPECT_FALSE(FileTools::removeDirectory(path("tree"), true, true)) << "not a directory any more";
}

TEST_F(Scratch, MoveFileRespectsOverwriteAndReplacesWhatIsInTheWay) {
    write("src", "new");
    write("dst", "old");
    // With overwrite off, an existing target makes the move fail and leaves both files unchanged.
    EXPECT_FALSE(FileTools::moveFile(path("src"), path("dst"), false));
    EXPECT_EQ(read("dst"), "old");
    // An empty source, a missing source and a folder as source all fail, even with overwrite on.
    EXPECT_FALSE(FileTools::moveFile("", path("dst"), true));
    EXPECT_FALSE(FileTools::moveFile(path("missing"), path("dst"), true));
    fs::create_directories(path("adir"));
    EXPECT_FALSE(FileTools::moveFile(path("adir"), path("x"), true)) << "a directory is no file to move";
    EXPECT_TRUE(FileTools::moveFile(path("src"), path("dst"), true));
    EXPECT_EQ(read("dst"), "new");
    EXPECT_FALSE(fs::exists(path("src")));
    // A folder in the way is never removed to make room.
    write("blocker/inside", "z");
    EXPECT_FALSE(FileTools::moveFile(path("dst"), path("blocker"), true));
    EXPECT_EQ(read("blocker/inside"), "z");
    EXPECT_EQ(read("dst"), "new");
}

// Links planted where a file is moved or a folder removed: the link is
// replaced or removed itself, never what it points to.
TEST_F(Scratch, LinksAreNeverFollowedByMovesAndRemovals) {
    write("victim/keep", "precious");
    write("victim-file", "precious");
    write("src", "new");
    fs::create_directory_symlink(path("victim"), path("to-dir"));
    // The target is a link to a folder; with overwrite on, the link itself is replaced by the
    // moved file, and nothing is moved into the linked folder.
    EXPECT_TRUE(FileTools::moveFile(path("src"), path("to-dir"), true));
    EXPECT_EQ(read("to-dir"), "new") << "the link itself is replaced by the file";
    EXPECT_EQ(read("victim/keep"), "precious");

    fs::create_symlink(path("victim-file"), path("to-file"));
    write("src", "other");
    EXPECT_TRUE(FileTools::moveFile(path("src"), path("to-file"), true));
    // to-file was a link to a file; afterwards it is a plain file, and the file it pointed to
    // keeps its content.
    EXPECT_FALSE(fs::is_symlink(path("to-file")));
    EXPECT_EQ(read("victim-file"), "precious");

    // Removing a link to a folder removes the link; removing a folder that
    // holds a link to another removes the link in it, not the other's content.
    fs::create_directory_symlink(path("victim"), path("link-dir"));
    EXPECT_TRUE(FileTools::removeDirectory(path("link-dir"), true, true));
    // symlink_status looks at the link itself; exists on the plain path would follow the link to
    // victim, which must still be there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("link-dir"))));
    write("tree/sub/a", "x");
    fs::create_directory_symlink(path("victim"), path("tree/sub/inner"));
    // tree holds a link to victim two levels down; the recursive removal deletes that link but
    // leaves victim/keep untouched.
    EXPECT_TRUE(FileTools::removeDirectory(path("tree"), true, true));
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_EQ(read("victim/keep"), "precious");
}

// A whole-file write goes through a new file of a name of its own with the
// mode asked for, whatever the umask and whatever lies under the old
// temporary name.
TEST_F(Scratch, WholeFileWritesMakeTheirOwnFileWithTheirMode) {
    write("victim", "root only");
    // A link sits at state.tmp, pointing at victim.
    fs::create_symlink(path("victim"), path("state.tmp"));
    // With umask 0, the file mode comes only from what writeWholeFile asks for; the old mask is
    // restored before any assertion can return early.
    mode_t before = ::umask(0);
    bool written = FileTools::writeWholeFile(path("state"), "content");
    ::umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(read("state"), "content");
    EXPECT_EQ(read("victim"), "root only");
    EXPECT_EQ(fs::status(path("state")).permissions() & fs::perms::all, fs::perms(0640));
    // Nothing is left beside it.
    std::set<std::string> files;
    // Collects the names matching state*; folders are not wanted, so nullptr is passed for them.
    FileTools::listDirectory(dir, "state*", nullptr, &files);
    EXPECT_EQ(files, (std::set<std::string>{"state"}));
}

// Files opened to write never go through a link and are created 0640 at
// most; files opened to read must be regular files (a pipe does not block).
TEST_F(Scratch, OpeningFilesFollowsTheFileRules) {
    write("victim", "keep");
    fs::create_symlink(path("victim"), path("link"));
    BasicFile file;
    // Write and Append both refuse to open through the link, so victim keeps its content.
    EXPECT_FALSE(file.open(path("link"), BasicFile::Mode::Write));
    EXPECT_FALSE(file.open(path("link"), BasicFile::Mode::Append));
    EXPECT_EQ(read("victim"), "keep");
    mode_t before = ::umask(0);
    // With umask 0, the 0640 checked below comes from open itself.
    bool opened = file.open(path("new"), BasicFile::Mode::Write);
    ::umask(before);
    ASSERT_TRUE(opened);
    file.close();
    EXPECT_EQ(fs::status(path("new")).permissions() & fs::perms::all, fs::perms(0640));
    // The test stops at once if the pipe cannot be made, since the read check on it would then
    // prove nothing.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(file.open(path("pipe"), BasicFile::Mode::Read));
    fs::create_directories(path("folder"));
    // A folder is not a regular file either, so opening it to read fails too.
    EXPECT_FALSE(file.open(path("folder"), BasicFile::Mode::Read));
    EXPECT_TRUE(file.open(path("link"), BasicFile::Mode::Read)) << "reading through a link is allowed";
}

// A target that is the source itself (the same file under another spelling or
// a hard link to it) is already where it should be: nothing is removed.
TEST_F(Scratch, MovingAFileOntoItselfKeepsIt) {
    write("sub/keep", "precious");
    // The hard link shares the file's data, so both names show the same content and either can be
    // checked.
    fs::create_hard_link(path("sub/keep"), path("sub/link"));
    struct Case {
        const char* what;
        std::string target;
    };
    const Case cases[] = {
        {"the same path", path("sub/keep")},
        {"through ./", path("sub/./keep")},
        {"through ../", path("sub/../sub/keep")},
        {"a hard link", path("sub/link")},
    };
    for (const auto& c : cases) {
        // With overwrite off, each spelling counts as an existing target and the move is refused.
        EXPECT_FALSE(FileTools::moveFile(path("sub/keep"), c.target, false)) << c.what << ": the target exists";
        // With overwrite on, the move succeeds, yet the content under both names stays, so nothing
        // was deleted on the way.
        EXPECT_TRUE(FileTools::moveFile(path("sub/keep"), c.target, true)) << c.what;
        EXPECT_EQ(read("sub/keep"), "precious") << c.what;
        EXPECT_EQ(read("sub/link"), "precious") << c.what;
    }
    // No case needed a retry wait.
    EXPECT_TRUE(waits.empty());
}

TEST_F(Scratch, MoveFileCopiesAcrossFileSystems) {
    // /dev/shm stands in as a second file system when it is a folder there; otherwise the test is
    // skipped.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
    std::string pattern = "/dev/shm/corelib-move-XXXXXX";
    // mkdtemp replaces the X characters inside pattern's own buffer and makes that folder.
    std::string other = ::mkdtemp(pattern.data());
    write("big", std::string(10000, 'b'));
    // The file holds 10000 bytes against a fourth argument of 4096, so bytes past the first 4096
    // must reach the target too.
    bool moved = FileTools::moveFile(path("big"), other + "/big", false, 4096);
    std::ifstream in(other + "/big", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The second folder is removed before the checks, so a failed expectation does not leave it
    // behind.
    fs::remove_all(other);
    EXPECT_TRUE(moved);
    EXPECT_EQ(s.str(), std::string(10000, 'b'));
    EXPECT_FALSE(fs::exists(path("big")));
}

TEST_F(Scratch, ListDirectorySortsNamesIntoDirectoriesAndFiles) {
    write("a.log", "");
    write("b.log", "");
    write("c.txt", "");
    fs::create_directories(path("d.log"));
    std::set<std::string> dirs, files;
    // Entries matching *.log are sorted by kind: a.log and b.log into files, d.log into dirs;
    // c.txt does not match.
    ASSERT_TRUE(FileTools::listDirectory(dir, "*.log", &dirs, &files));
    EXPECT_EQ(files, (std::set<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(dirs, (std::set<std::string>{"d.log"}));
    // With nullptr for dirs, folders are not collected; files still holds the names from above, so
    // only the return value is checked here.
    EXPECT_TRUE(FileTools::listDirectory(dir, "*", nullptr, &files));
    // A folder that does not exist makes the listing fail.
    EXPECT_FALSE(FileTools::listDirectory(path("nothing"), "*", &dirs, &files));
    // Links (also dangling ones and links to files) and pipes are neither:
    // one of them does not spoil the listing.
    fs::create_symlink("/nonexistent", path("dangling.log"));
    fs::create_symlink(path("a.log"), path("linked.log"));
    ASSERT_EQ(::mkfifo(path("pipe.log").c_str(), 0600), 0);
    std::set<std::string> others;
    // Cleared because earlier calls filled them and the checks below compare whole sets.
    dirs.clear();
    files.clear();
    // A fifth set gathers entries that are neither folders nor regular files.
    ASSERT_TRUE(FileTools::listDirectory(dir, "*.log", &dirs, &files, &others));
    EXPECT_EQ(files, (std::set<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(others, (std::set<std::string>{"dangling.log", "linked.log", "pipe.log"}));
}

// Why a file or folder could hold what another account planted.
TEST_F(Scratch, DoubtsAboutFilesAndFolders) {
    write("own", "");
    write("open", "");
    // Modes are set explicitly, so the umask of the test run does not decide them.
    fs::permissions(path("own"), fs::perms(0640));
    fs::permissions(path("open"), fs::perms(0666));
    fs::create_symlink(path("own"), path("link"));
    // An empty string means nothing casts doubt on the file.
    EXPECT_EQ(FileTools::ownershipDoubt(path("own")), "");
    EXPECT_EQ(FileTools::ownershipDoubt(path("open")), "may be written by other accounts (mode 0666)");
    EXPECT_EQ(FileTools::ownershipDoubt(path("link")), "is a symbolic link");
    fs::create_directories(path("shared"));
    fs::permissions(path("shared"), fs::perms(0775));
    // 0775 lets the group write in the folder, which counts as a doubt.
    EXPECT_EQ(FileTools::folderDoubt(path("shared")), "may be written by accounts other than its owner (mode 0775)");
    fs::permissions(path("shared"), fs::perms(01777));
    EXPECT_EQ(FileTools::folderDoubt(path("shared")), "") << "sticky: others cannot replace what is not theirs";
    fs::permissions(path("shared"), fs::perms(0755));
    EXPECT_EQ(FileTools::folderDoubt(path("shared/")), "");
    // The ownership checks below need root to chown; other accounts end the test here, and it
    // passes.
    if (::geteuid() != 0) return;
    // Hands the file to user and group 65534, an account other than the one running the test.
    ASSERT_EQ(::chown(path("own").c_str(), 65534, 65534), 0);
    EXPECT_EQ(FileTools::ownershipDoubt(path("own")), "belongs to another account (user 65534)");
    ASSERT_EQ(::chown(path("shared").c_str(), 65534, 65534), 0);
    EXPECT_EQ(FileTools::folderDoubt(path("shared")), "belongs to another account (user 65534)");
}

TEST_F(Scratch, CreateDirectoryBuildsEveryComponent) {
    EXPECT_TRUE(FileTools::createDirectory(path("x/y/z/")));
    EXPECT_TRUE(FileTools::isDirectory(path("x/y/z")));
    EXPECT_TRUE(FileTools::createDirectory(path("x\\y")));
    write("file", "");
    EXPECT_FALSE(FileTools::createDirectory(path("file/sub"))) << "a prefix that is a file";
    EXPECT_FALSE(FileTools::isDirectory(""));
    EXPECT_EQ(FileTools::normalisePath("a\\b/c"), "a/b/c");
}

TEST_F(Scratch, ProcessLockTriesEightTimesWithinOneHundredMilliseconds) {
    ::setenv("NEXLOR_LOCK_DIR", dir.c_str(), 1);
    ProcessLock first("tessaly_Single");
    // The holder's count starts at one after the first take.
    ASSERT_TRUE(first.take(100));
    EXPECT_EQ(first.holdCount(), 1);
    // Taking again from the same object only raises the count, without waiting.
    EXPECT_TRUE(first.take(100)) << "the holder takes it again";
    EXPECT_EQ(first.holdCount(), 2);
    EXPECT_TRUE(waits.empty());

    ProcessLock second("tessaly_Single");
    // A second object with the same name tries once and reports HeldElsewhere.
    EXPECT_EQ(second.takeOnce(), ProcessLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.take(100));
    // take(100) fails after eight recorded waits of 13 ms each; none was really slept, thanks to
    // the fixture's recorder.
    EXPECT_EQ(waits, std::vector<unsigned>(8, 13));
    first.release();
    // first took the lock twice, so one release still leaves it held: it must be released as often
    // as it was taken.
    EXPECT_FALSE(second.take(1)) << "still held once";
    first.release();
    EXPECT_TRUE(second.take(1));
    // An empty lock name gives Error.
    EXPECT_EQ(ProcessLock("").takeOnce(), ProcessLock::Result::Error);
    ::unsetenv("NEXLOR_LOCK_DIR");
}

// Without a lock folder set, locks live in a folder no other account may
// write in: one that others may write is passed over, so that nobody can take
// the lock first and hold every run off.
TEST_F(Scratch, LocksLiveInAPrivateFolder) {
    // pathOf would prefer /run/nexlor when it exists, so the checks below could not hold.
    if (fs::exists("/run/nexlor")) GTEST_SKIP() << "/run/nexlor is there and would be taken first";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The current value is saved so it can be restored before the checks.
    std::string saved = runtime ? runtime : "";
    ::unsetenv("NEXLOR_LOCK_DIR");
    fs::create_directories(path("runtime"));
    ::setenv("XDG_RUNTIME_DIR", path("runtime").c_str(), 1);
    // With the runtime folder at 0700, the lock path lies inside it.
    fs::permissions(path("runtime"), fs::perms(0700));
    std::string privateOne = Platform::NamedLock::pathOf("Tessaly_Single");
    // Once others may write in the runtime folder, pathOf passes it over for /tmp/nexlor-<euid>.
    fs::permissions(path("runtime"), fs::perms(0777));
    std::string openOne = Platform::NamedLock::pathOf("Tessaly_Single");
    ProcessLock lock("Tessaly_Single");
    // Taken while XDG_RUNTIME_DIR still names the open folder, so the lock goes under /tmp.
    bool taken = lock.take(1);
    // The environment is put back before the expectations, since a failing EXPECT would not stop
    // the test.
    if (runtime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(privateOne, path("runtime") + "/Tessaly_Single.lock");
    EXPECT_EQ(openOne, "/tmp/nexlor-" + std::to_string(::geteuid()) + "/Tessaly_Single.lock");
    EXPECT_TRUE(taken);
    // The fallback folder itself is left at 0700.
    EXPECT_EQ(fs::status(fs::path(openOne).parent_path()).permissions() & fs::perms::all, fs::perms(0700));
}

TEST_F(Scratch, FilesReadWriteAndSkipCarriageReturnsInTextMode) {
    File file(true);
    ASSERT_TRUE(file.open(path("t.txt"), BasicFile::Mode::ReadWriteTruncate));
    // On disk the text keeps its \r\n, as the read at the end of the test shows; only readLine
    // drops the \r.
    EXPECT_TRUE(file.writeText("one\r\ntwo\n"));
    ASSERT_TRUE(file.seek(0));
    std::string line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, "one");
    // After "one\r\n" the position is byte 5, so the character written there replaces the t of
    // two.
    EXPECT_TRUE(file.putChar('!')) << "a write after a read";
    ASSERT_TRUE(file.close());
    EXPECT_EQ(read("t.txt"), "one\r\n!wo\n");

    write("nul.txt", std::string("a\0b\nc", 5));
    // File(false) reads without text handling; a NUL byte stays inside its line, and readLine
    // returns false at the end.
    File binary(false);
    ASSERT_TRUE(binary.open(path("nul.txt"), BasicFile::Mode::Read));
    ASSERT_TRUE(binary.readLine(line));
    EXPECT_EQ(line, std::string("a\0b", 3)) << "a NUL byte is part of its line";
    ASSERT_TRUE(binary.readLine(line));
    EXPECT_EQ(line, "c");
    EXPECT_FALSE(binary.readLine(line));

    BasicFile plain;
    ASSERT_TRUE(plain.open(path("t.txt"), BasicFile::Mode::Read));
    // The file holds "one\r\n!wo\n": o, n, e, \r, \n, !, w, o, \n make 9 bytes.
    EXPECT_EQ(plain.size(), 9u);
    char buffer[32];
    // Asking for 32 bytes gives back the 9 there are, and the file then reports end of file.
    EXPECT_EQ(plain.read(buffer, sizeof buffer), 9u);
    EXPECT_TRUE(plain.eof());

    // ZFile in text mode writes gzip data; reading back yields the lines without their \r.
    ZFile packed(true);
    ASSERT_TRUE(packed.open(path("z.gz"), ZFile::Mode::Write));
    EXPECT_TRUE(packed.writeText("alpha\r\nbeta\n"));
    ASSERT_TRUE(packed.close());
    // The same object is reopened to read after close.
    ASSERT_TRUE(packed.open(path("z.gz"), ZFile::Mode::Read));
    std::vector<std::string> lines;
    while (packed.readLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(packed.eof());
}
