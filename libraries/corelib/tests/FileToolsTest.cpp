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

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setSleepFunction([this](unsigned ms) { waits.push_back(ms); });
    }
    void TearDown() override {
        Platform::setSleepFunction(nullptr);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& content) {
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ScratchDir scratch{"corelib-test"};
    const std::string& dir = scratch.path();
    std::vector<unsigned> waits;
};

} // namespace

TEST_F(Scratch, RemoveFileTriesTwiceTwentyFiveMillisecondsApart) {
    write("a", "x");
    EXPECT_TRUE(FileTools::removeFile(path("a"), false));
    EXPECT_TRUE(waits.empty());
    EXPECT_FALSE(FileTools::removeFile(path("a"), true));
    EXPECT_EQ(waits, (std::vector<unsigned>{25, 25}));
}

TEST_F(Scratch, RemoveDirectoryNeedsRecursiveForContents) {
    write("tree/a/b.txt", "x");
    write("tree/c.txt", "y");
    EXPECT_FALSE(FileTools::removeDirectory(path("tree"), false, false));
    EXPECT_TRUE(fs::exists(path("tree")));
    EXPECT_TRUE(FileTools::removeDirectory(path("tree/"), true, false));
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_FALSE(FileTools::removeDirectory(path("tree"), true, true)) << "not a directory any more";
}

TEST_F(Scratch, MoveFileRespectsOverwriteAndReplacesWhatIsInTheWay) {
    write("src", "new");
    write("dst", "old");
    EXPECT_FALSE(FileTools::moveFile(path("src"), path("dst"), false));
    EXPECT_EQ(read("dst"), "old");
    EXPECT_FALSE(FileTools::moveFile("", path("dst"), true));
    EXPECT_FALSE(FileTools::moveFile(path("missing"), path("dst"), true));
    fs::create_directories(path("adir"));
    EXPECT_FALSE(FileTools::moveFile(path("adir"), path("x"), true)) << "a directory is no file to move";
    EXPECT_TRUE(FileTools::moveFile(path("src"), path("dst"), true));
    EXPECT_EQ(read("dst"), "new");
    EXPECT_FALSE(fs::exists(path("src")));
    write("blocker/inside", "z");
    EXPECT_TRUE(FileTools::moveFile(path("dst"), path("blocker"), true)) << "a directory target is removed";
    EXPECT_EQ(read("blocker"), "new");
}

// A target that is the source itself (the same file under another spelling or
// a hard link to it) is already where it should be: nothing is removed.
TEST_F(Scratch, MovingAFileOntoItselfKeepsIt) {
    write("sub/keep", "precious");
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
        EXPECT_FALSE(FileTools::moveFile(path("sub/keep"), c.target, false)) << c.what << ": the target exists";
        EXPECT_TRUE(FileTools::moveFile(path("sub/keep"), c.target, true)) << c.what;
        EXPECT_EQ(read("sub/keep"), "precious") << c.what;
        EXPECT_EQ(read("sub/link"), "precious") << c.what;
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(Scratch, MoveFileCopiesAcrossFileSystems) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
    std::string pattern = "/dev/shm/corelib-move-XXXXXX";
    std::string other = ::mkdtemp(pattern.data());
    write("big", std::string(10000, 'b'));
    bool moved = FileTools::moveFile(path("big"), other + "/big", false, 4096);
    std::ifstream in(other + "/big", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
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
    ASSERT_TRUE(FileTools::listDirectory(dir, "*.log", &dirs, &files));
    EXPECT_EQ(files, (std::set<std::string>{"a.log", "b.log"}));
    EXPECT_EQ(dirs, (std::set<std::string>{"d.log"}));
    EXPECT_TRUE(FileTools::listDirectory(dir, "*", nullptr, &files));
    EXPECT_FALSE(FileTools::listDirectory(path("nothing"), "*", &dirs, &files));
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
    ASSERT_TRUE(first.take(100));
    EXPECT_EQ(first.holdCount(), 1);
    EXPECT_TRUE(first.take(100)) << "the holder takes it again";
    EXPECT_EQ(first.holdCount(), 2);
    EXPECT_TRUE(waits.empty());

    ProcessLock second("tessaly_Single");
    EXPECT_EQ(second.takeOnce(), ProcessLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.take(100));
    EXPECT_EQ(waits, std::vector<unsigned>(8, 13));
    first.release();
    EXPECT_FALSE(second.take(1)) << "still held once";
    first.release();
    EXPECT_TRUE(second.take(1));
    EXPECT_EQ(ProcessLock("").takeOnce(), ProcessLock::Result::Error);
    ::unsetenv("NEXLOR_LOCK_DIR");
}

TEST_F(Scratch, FilesReadWriteAndSkipCarriageReturnsInTextMode) {
    File file(true);
    ASSERT_TRUE(file.open(path("t.txt"), BasicFile::Mode::ReadWriteTruncate));
    EXPECT_TRUE(file.writeText("one\r\ntwo\n"));
    ASSERT_TRUE(file.seek(0));
    std::string line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, "one");
    EXPECT_TRUE(file.putChar('!')) << "a write after a read";
    ASSERT_TRUE(file.close());
    EXPECT_EQ(read("t.txt"), "one\r\n!wo\n");

    write("nul.txt", std::string("a\0b\nc", 5));
    File binary(false);
    ASSERT_TRUE(binary.open(path("nul.txt"), BasicFile::Mode::Read));
    ASSERT_TRUE(binary.readLine(line));
    EXPECT_EQ(line, std::string("a\0b", 3)) << "a NUL byte is part of its line";
    ASSERT_TRUE(binary.readLine(line));
    EXPECT_EQ(line, "c");
    EXPECT_FALSE(binary.readLine(line));

    BasicFile plain;
    ASSERT_TRUE(plain.open(path("t.txt"), BasicFile::Mode::Read));
    EXPECT_EQ(plain.size(), 9u);
    char buffer[32];
    EXPECT_EQ(plain.read(buffer, sizeof buffer), 9u);
    EXPECT_TRUE(plain.eof());

    ZFile packed(true);
    ASSERT_TRUE(packed.open(path("z.gz"), ZFile::Mode::Write));
    EXPECT_TRUE(packed.writeText("alpha\r\nbeta\n"));
    ASSERT_TRUE(packed.close());
    ASSERT_TRUE(packed.open(path("z.gz"), ZFile::Mode::Read));
    std::vector<std::string> lines;
    while (packed.readLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(packed.eof());
}
