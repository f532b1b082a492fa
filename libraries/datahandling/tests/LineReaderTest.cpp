// Lines read through the buffer must be the lines of the file whatever the
// buffer's size: across refills, longer than the buffer, and at the end.
#include "LineReader.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace NexlorCorelib;

namespace {

// One line as the reader gives it: its text without the line feed, and whether a line feed ended
// it.
struct Line {
    std::string text;
    bool terminated;
    bool operator==(const Line&) const = default;
};

// Reads the whole file with a reader of the given buffer size. It then checks that next keeps
// returning false once the end is reached.
std::vector<Line> readAll(const std::string& path, std::size_t bufferSize) {
    File file(false);
    EXPECT_TRUE(file.open(path, BasicFile::Mode::Read));
    LineReader reader(bufferSize);
    reader.attach(&file);
    std::vector<Line> lines;
    std::string_view line;
    bool terminated;
    while (reader.next(line, terminated)) lines.push_back({std::string(line), terminated});
    EXPECT_FALSE(reader.next(line, terminated)) << "the end stays the end";
    return lines;
}

} // namespace

// Buffer sizes of 1, 2, 3 and 7 force refills inside lines. 64 is shorter than the long line, and
// 4096 holds the whole file at once.
TEST(LineReader, LinesAreTheSameForEveryBufferSize) {
    ScratchDir scratch{"lines"};
    std::string longLine(1000, 'x');
    struct Case {
        const char* what;
        std::string content;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"one line", "abc\n", {{"abc", true}}},
        {"last line without a line feed", "abc\ndef", {{"abc", true}, {"def", false}}},
        {"empty lines", "\n\na\n\n", {{"", true}, {"", true}, {"a", true}, {"", true}}},
        {"carriage returns stay", "a\r\n\r\n", {{"a\r", true}, {"\r", true}}},
        {"a line longer than the buffer", "a\n" + longLine + "\nb", {{"a", true}, {longLine, true}, {"b", false}}},
        {"zero bytes inside", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}},
    };
    for (const auto& c : cases) {
        std::string path = scratch.path() + "/case.txt";
        std::ofstream(path, std::ios::binary) << c.content;
        for (std::size_t size : {1u, 2u, 3u, 7u, 64u, 4096u}) EXPECT_EQ(readAll(path, size), c.lines) << c.what << ", buffer " << size;
    }
}

// attach starts at the file's current position. Worked example: seek(6) skips the 6 bytes
// "first\n", so the first line read is "second".
TEST(LineReader, ReadsFromWhereTheFileStandsAndAfterBeingAttachedAgain) {
    ScratchDir scratch{"lines"};
    std::string path = scratch.path() + "/case.txt";
    std::ofstream(path, std::ios::binary) << "first\nsecond\nthird\n";
    File file(false);
    ASSERT_TRUE(file.open(path, BasicFile::Mode::Read));
    ASSERT_TRUE(file.seek(6));
    LineReader reader(4);
    reader.attach(&file);
    std::string_view line;
    bool terminated;
    ASSERT_TRUE(reader.next(line, terminated));
    EXPECT_EQ(line, "second");
    ASSERT_TRUE(file.seek(0));
    // Attaching again after seek(0) must drop the bytes already buffered from the old position.
    reader.attach(&file);
    ASSERT_TRUE(reader.next(line, terminated));
    EXPECT_EQ(line, "first") << "nothing of the earlier buffer is left";
    reader.detach();
    // After detach, next returns false because there is no file.
    EXPECT_FALSE(reader.next(line, terminated));
}

// next returns false both at the end of the file and on a read error. failed() is what tells the
// two apart.
TEST(LineReader, AReadErrorIsNoEndOfTheFile) {
    ScratchDir scratch{"lines"};
    std::ofstream(scratch.path() + "/case.txt") << "first\n";
    for (bool failing : {false, true}) {
        File file(false);
        // Reading a file opened only to append to fails, as a disk error would.
        ASSERT_TRUE(file.open(scratch.path() + "/case.txt", failing ? BasicFile::Mode::Append : BasicFile::Mode::Read));
        LineReader reader(4);
        reader.attach(&file);
        std::string_view line;
        bool terminated;
        if (!failing) {
            // A readable file first gives its one line, so the false that follows is the true end.
            ASSERT_TRUE(reader.next(line, terminated));
        }
        EXPECT_FALSE(reader.next(line, terminated));
        EXPECT_EQ(reader.failed(), failing);
    }
}

// A line longer than the longest kept whole comes in pieces of that length,
// the last piece ending the line: memory stays bounded for a file of one
// endless line, and the bytes are all there.
TEST(LineReader, OverlongLinesComeInPieces) {
    // Worked example with a longest line of 4: "abcde\n" gives "abcd" marked partial, then "e",
    // which ends the line.
    ScratchDir scratch{"lines"};
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::pair<std::string, bool>> pieces; // text, partial
    };
    const std::vector<Case> cases = {
        {"at the bound", "abcd\n", {{"abcd", false}}},
        {"one over", "abcde\nx\n", {{"abcd", true}, {"e", false}, {"x", false}}},
        {"twice over, no line feed", "abcdefghij", {{"abcd", true}, {"efgh", true}, {"ij", false}}},
        {"exactly twice", "abcdefgh\n", {{"abcd", true}, {"efgh", false}}},
    };
    for (const auto& c : cases) {
        std::string path = scratch.path() + "/case.txt";
        std::ofstream(path, std::ios::binary) << c.content;
        for (std::size_t size : {1u, 3u, 64u}) {
            File file(false);
            ASSERT_TRUE(file.open(path, BasicFile::Mode::Read));
            LineReader reader(size);
            // The bound is set before attach and applies whatever the buffer size.
            reader.setLongestLine(4);
            reader.attach(&file);
            std::vector<std::pair<std::string, bool>> pieces;
            std::string_view line;
            bool terminated;
            while (reader.next(line, terminated)) pieces.emplace_back(std::string(line), reader.partial());
            EXPECT_EQ(pieces, c.pieces) << c.what << ", buffer " << size;
        }
    }
}
