/*
 * Tests the plain and gzip file classes. createFile picks one by content or extension, read mode
 * streams content and reports the end, and illegal access combinations raise code 8. Write mode
 * works on "<path>.tmp" under "<path>.lock" and changes the file only on close. Gzip test data is
 * made with zlib directly, and failures arrive as FileException with a code and free text.
 */
#include "FileException.h"
#include "FileFactory.h"
#include "FileGZ.h"
#include "FilePlain.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using namespace Nexlor;
using TestSupport::exists;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {
// Compresses text through a scratch file and returns the compressed bytes, so a test can store
// gzip content under any name.
std::string gzipOf(const std::string& text, const std::string& scratch) {
    gzFile f = gzopen(scratch.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
    return readFile(scratch);
}

std::string readAll(FileBase& file) {
    std::string content;
    char block[7];
    while (!file.isEof()) content.append(block, static_cast<std::size_t>(file.read(block, sizeof block)));
    return content;
}
} // namespace

TEST(FileFactory, ChoosesGzipByMagicOrByExtensionWhenTooShort) {
    TestSupport::TempDir dir;
    const std::string magic = "\x1F\x8B";
    struct Case {
        std::string name;
        std::string content;
        bool gzip;
    };
    // Two bytes decide by content; with fewer, or when the file cannot be opened, the ".gz"
    // extension decides. In every case createFile returns the object closed.
    const Case cases[] = {
        {"x.send", magic + "rest", true},  // magic wins over the extension
        {"x.gz", "\x1F", true},            // one byte: decided by the extension
        {"data.gz", "", true},             // empty: by the extension
        {"data.send", "", false},          // empty, other extension
        {"plain.gz", "ab", false},         // two bytes that are not the magic
        {"missing.gz", "<none>", true},    // cannot be opened: by the extension
        {"missing.send", "<none>", false},
    };
    for (const auto& c : cases) {
        if (c.content != "<none>") writeFile(dir / c.name, c.content);
        SmartPointer<FileBase> file = createFile(dir / c.name);
        ASSERT_TRUE(file.valid()) << c.name;
        EXPECT_EQ(dynamic_cast<FileGZ*>(file.get()) != nullptr, c.gzip) << c.name;
        EXPECT_TRUE(file->isClosed()) << c.name;
    }
}

TEST(FileRead, MissingFileRaisesCodeTwoWithThePathAndDetail) {
    TestSupport::TempDir dir;
    for (FileBase* file : {static_cast<FileBase*>(new FilePlain(dir / "nope")), static_cast<FileBase*>(new FileGZ(dir / "nope"))}) {
        std::unique_ptr<FileBase> owner(file);
        try {
            file->open(ACCESS_READ);
            FAIL() << "opened a missing file";
        } catch (const FileException& e) {
            // Both classes raise code 2 with the free text "<path>-->File does not exist.".
            EXPECT_EQ(e.code(), 2u);
            EXPECT_EQ(e.freeText(), dir / "nope" + "-->File does not exist.");
        }
    }
}

TEST(FileRead, PlainAndGzipGiveTheirContentUntilEndOfFile) {
    TestSupport::TempDir dir;
    // The mixed line ends show that readLine strips "\r\n" as well as "\n" and returns a last line
    // without newline. A fourth call returns false with isEof set.
    std::string text = "first line\r\nsecond line\nthird";
    writeFile(dir / "p.txt", text);
    writeFile(dir / "z.gz", gzipOf(text, dir / "scratch"));
    FilePlain plain(dir / "p.txt");
    plain.open(ACCESS_READ);
    EXPECT_EQ(readAll(plain), text);
    EXPECT_EQ(plain.position(), static_cast<std::int64_t>(text.size()));
    plain.close();
    FileGZ gz(dir / "z.gz");
    gz.open(ACCESS_READ);
    std::string line;
    ASSERT_TRUE(gz.readLine(line));
    EXPECT_EQ(line, "first line");
    ASSERT_TRUE(gz.readLine(line));
    EXPECT_EQ(line, "second line");
    ASSERT_TRUE(gz.readLine(line));
    EXPECT_EQ(line, "third");
    EXPECT_FALSE(gz.readLine(line));
    EXPECT_TRUE(gz.isEof());
}

TEST(FileRead, TruncatedGzipIsAReadFailureNotAnEnd) {
    TestSupport::TempDir dir;
    std::string text;
    // 2000 lines of varied numbers give a compressed stream long enough that cutting it in half
    // ends inside the data.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    std::string whole = gzipOf(text, dir / "scratch");
    std::string path = dir / "cut.gz";
    writeFile(path, whole.substr(0, whole.size() / 2));
    using Reader = std::function<void(FileGZ&)>;
    const std::pair<const char*, Reader> readers[] = {
        {"blocks until the end", [](FileGZ& f) { readAll(f); }},
        {"lines until the end", [](FileGZ& f) { for (std::string line; f.readLine(line);) {} }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        FileGZ file(path);
        file.open(ACCESS_READ);
        try {
            read(file);
            FAIL() << "a cut-off file read as complete";
        } catch (const FileException& e) {
            // Both block and line reading must raise code 10 with the path instead of treating the
            // cut as a normal end.
            EXPECT_EQ(e.code(), 10u);
            EXPECT_EQ(e.freeText(), "Unable to read from the file: " + path);
        }
    }
}

TEST(FileRead, GzipSeekInReadModeStopsAtTheEndOfTheContent) {
    TestSupport::TempDir dir;
    std::string path = dir / "z.gz";
    writeFile(path, gzipOf("0123456789", dir / "scratch"));
    FileGZ file(path);
    file.open(ACCESS_READ);
    // Seek counts uncompressed bytes: 10 is the end of "0123456789" and sets isEof. 11 raises code
    // 15 and leaves the position at 10, and seeking back to 3 reads the rest.
    file.seek(10);
    EXPECT_EQ(file.position(), 10);
    EXPECT_TRUE(file.isEof());
    try {
        file.seek(11);
        FAIL() << "seek past the end was accepted";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code(), 15u);
        EXPECT_EQ(e.freeText(), "FileGZ seek overflow.");
    }
    EXPECT_EQ(file.position(), 10);
    file.seek(3);
    EXPECT_EQ(readAll(file), "3456789");
}

TEST(FileRead, EndOfFileIsReportedAsSoonAsTheLastByteIsRead) {
    TestSupport::TempDir dir;
    writeFile(dir / "f", std::string(65536, 'x'));
    FilePlain file(dir / "f");
    file.open(ACCESS_READ);
    std::vector<char> buffer(65536);
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(file.read(buffer.data(), 65536), 65536);
    // The read that takes the last byte already sets isEof; no further read returning 0 is needed.
    EXPECT_TRUE(file.isEof());
}

TEST(FileAccess, IllegalCombinationsRaiseCodeEight) {
    TestSupport::TempDir dir;
    writeFile(dir / "f", "x");
    struct Case {
        unsigned access;
        bool gzip;
        std::string textStart;
    };
    // Read mixed with truncate, append or the unnamed 0x08 bit is refused with code 8. For gzip
    // only read, write, or write with unsafe are allowed, and the message start differs by case.
    const Case cases[] = {
        {ACCESS_READ | ACCESS_TRUNCATE, false, ""},
        {ACCESS_READ | 0x08, false, ""},
        {ACCESS_READ | ACCESS_APPEND, false, ""},
        {ACCESS_READ | ACCESS_WRITE | ACCESS_TRUNCATE | ACCESS_APPEND, false, ""},
        {ACCESS_READ | ACCESS_WRITE, true, "Cannot open gzip file: "},
        {ACCESS_WRITE | ACCESS_TRUNCATE, true, "Only ACCESS_READ or ACCESS_WRITE or ACCESS_WRITE + ACCESS_UNSAFE"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FileBase> file;
        if (c.gzip) file = std::make_unique<FileGZ>(dir / "f");
        else file = std::make_unique<FilePlain>(dir / "f");
        try {
            file->open(c.access);
            FAIL() << "accepted access " << c.access;
        } catch (const FileException& e) {
            EXPECT_EQ(e.code(), 8u) << c.access;
            // rfind with position 0 is a starts-with test; an empty textStart always passes, so
            // those cases check only the code.
            EXPECT_EQ(e.freeText().rfind(c.textStart, 0), 0u) << e.freeText();
        }
    }
}

TEST(FileWrite, GoesThroughTemporaryCopyAndLockUntilClose) {
    TestSupport::TempDir dir;
    std::string path = dir / "f.txt";
    writeFile(path, "old");
    FilePlain file(path);
    file.open(ACCESS_WRITE | ACCESS_APPEND);
    file.writeText("+new");
    // Writing goes to "<path>.tmp" while the lock file holds a line "original". close puts the
    // appended result in place and removes both helper files.
    EXPECT_EQ(readFile(path), "old") << "the file itself changes only on close";
    EXPECT_TRUE(exists(path + ".tmp"));
    ASSERT_TRUE(exists(path + ".lock"));
    std::string lock = readFile(path + ".lock");
    EXPECT_NE(lock.find("\noriginal\n"), std::string::npos) << lock;
    file.close();
    EXPECT_EQ(readFile(path), "old+new");
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_FALSE(exists(path + ".lock"));
}

TEST(FileWrite, AbandonedWriteLeavesTheFileUntouched) {
    TestSupport::TempDir dir;
    std::string path = dir / "f.txt";
    writeFile(path, "keep me");
    {
        FilePlain file(path);
        file.open(ACCESS_WRITE);
        // Destroying a writer without close discards the copy and the lock and leaves the old
        // content. With ACCESS_UNSAFE the file did not exist before.
        file.writeText("half");
    } // destroyed without close
    EXPECT_EQ(readFile(path), "keep me");
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_FALSE(exists(path + ".lock"));

    {
        FilePlain fresh(dir / "new.txt");
        fresh.open(ACCESS_WRITE | ACCESS_UNSAFE);
        fresh.writeText("x");
    }
    EXPECT_FALSE(exists(dir / "new.txt")) << "a file the abandoned write created is removed";
}

TEST(FileWrite, LockOfAnotherOwnerBlocksUntilItExpires) {
    TestSupport::TempDir dir;
    std::string path = dir / "f.txt";
    LockFile foreign(path, "someone-else:1", TimeSpan(3600));
    // A foreign lock with a positive span makes open fail with code 18; one made with
    // TimeSpan(-10) has already expired, so the writer takes the file over.
    foreign.lock(false);
    FilePlain file(path);
    try {
        file.open(ACCESS_WRITE);
        FAIL() << "opened a file locked by someone else";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code(), 18u);
    }
    LockFile expired(dir / "g.txt", "someone-else:1", TimeSpan(-10));
    expired.lock(false);
    FilePlain other(dir / "g.txt");
    other.open(ACCESS_WRITE);
    other.writeText("mine");
    other.close();
    EXPECT_EQ(readFile(dir / "g.txt"), "mine");
}

TEST(FileWrite, GzipRoundTripAndAppendKeepsOldContent) {
    TestSupport::TempDir dir;
    std::string path = dir / "log.gz";
    {
        FileGZ file(path);
        file.open(ACCESS_WRITE);
        file.writeText("one\n");
        file.close();
    }
    {
        FileGZ file(path);
        file.open(ACCESS_WRITE | ACCESS_APPEND);
        file.writeText("two\n");
        file.close();
    }
    // Append on gzip keeps the earlier content, so reading back gives both lines, and no
    // ".orig.copy" remains. A read open uses mode "rb", and seeking before 0 raises "FileGZ seek
    // underflow.".
    EXPECT_FALSE(exists(path + ".orig.copy"));
    FileGZ file(path);
    file.open(ACCESS_READ);
    EXPECT_EQ(readAll(file), "one\ntwo\n");
    EXPECT_EQ(file.lastMode(), "rb");
    try {
        file.seek(-1);
        FAIL();
    } catch (const FileException& e) {
        EXPECT_EQ(e.freeText(), "FileGZ seek underflow.");
    }
}
