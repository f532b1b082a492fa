// Writes through the client's file objects: a write that fails or is abandoned
// leaves the existing file as it was, and a completed write is on the disk
// before it takes the file's place.
#include "FileException.h"
#include "FileGZ.h"
#include "FilePlain.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

using namespace Nexlor;
using TestSupport::exists;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {
// Writes the starting gzip file with zlib itself, so the file being guarded does not depend on
// FileGZ; "wb" truncates any earlier content.
void gzipTo(const std::string& path, const std::string& text) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
}

// The decompressed content, read with zlib itself rather than the code under test.
std::string gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    // The marker equals no expected text, so a file that cannot be opened shows up as a mismatch
    // rather than a crash.
    if (!f) return "<cannot open>";
    std::string content;
    char block[4096];
    // gzread returns 0 at the end and a negative value on error, so either ends the loop, and a
    // stream that is cut off yields only the part that decompressed.
    for (int n; (n = gzread(f, block, sizeof block)) > 0;) content.append(block, static_cast<std::size_t>(n));
    gzclose(f);
    return content;
}

std::unique_ptr<FileBase> makeFile(bool gzip, const std::string& path) {
    // Both kinds go through the FileBase interface, so each case runs the same steps against
    // either implementation.
    if (gzip) return std::make_unique<FileGZ>(path);
    return std::make_unique<FilePlain>(path);
}

// Bytes that do not compress, so a gzip stream grows as fast as a plain one.
std::string incompressible(std::size_t size) {
    // Each byte is the low 8 bits of a xorshift state after three shift-and-xor steps; the fixed
    // seed gives the same bytes on every run.
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Lowers the process's file-size limit while it lives, so that writes fail the
// way they fail on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored first: going past RLIMIT_FSIZE otherwise raises that signal, whose
        // default action ends the process, while ignored it makes the write call fail with EFBIG
        // instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise
        // the soft limit back.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Another writer takes the lock over, as it may once this writer's lock has expired.
void takeOverLock(const std::string& path) {
    // The old lock file is deleted first, so the new LockFile is not refused by the still-valid
    // lock of the writer under test; the hour-long span keeps it valid for the rest of the case.
    std::filesystem::remove(path + ".lock");
    LockFile(path, "intruder:1", TimeSpan(3600)).lock(true);
}

std::string lockOwner(const std::string& path) {
    std::ifstream in(path + ".lock");
    std::string line;
    // The owner is the third of the lock file's lines (locked-at time, expiry, owner, state); a
    // file that cannot be opened leaves the result empty.
    for (int i = 0; i < 3; ++i) std::getline(in, line);
    return line;
}

// Records every flush with what the file and its temporary copy held at that moment.
struct SyncRecorder {
    struct Event {
        std::string path;
        bool isDirectory;
        std::string file, temporary;
    };
    std::vector<Event> events;
    SyncRecorder(const std::string& file, bool gzip) {
        // The observer captures this, so the recorder must stay where it was built while the
        // observer is set; the destructor clears it so no flush reaches a destroyed recorder.
        Platform::setSyncObserver([this, file, gzip](const std::string& path, bool isDirectory) {
            auto content = [gzip](const std::string& p) { return exists(p) ? (gzip ? gunzip(p) : readFile(p)) : "<none>"; };
            events.push_back({path, isDirectory, content(file), content(file + ".tmp")});
        });
    }
    ~SyncRecorder() { Platform::setSyncObserver(nullptr); }
};
} // namespace

// Each case starts from "old content\n", writes a line, injects one fault, then either closes,
// expecting a FileException with the listed code, or only destroys the object; in every case the
// file must end byte-identical, with no lock or temporary left unless the lock was taken over.
TEST(FileWriteFailure, KeepsTheOriginalAndNeverThrowsFromADestructor) {
    enum class Fault { Abandon, WriteFails, LockTakenOver };
    enum class Then { Close, Destroy };
    struct Case {
        const char* name;
        bool gzip;
        unsigned access;
        Fault fault;
        Then then;
        // Checked only for Then::Close; the 0 in the Destroy cases is never read.
        unsigned closeCode; // expected from close()
    };
    const unsigned W = ACCESS_WRITE;
    const Case cases[] = {
        {"plain write abandoned", false, W, Fault::Abandon, Then::Destroy, 0},
        {"plain append abandoned", false, W | ACCESS_APPEND, Fault::Abandon, Then::Destroy, 0},
        {"gzip write abandoned", true, W, Fault::Abandon, Then::Destroy, 0},
        {"gzip append abandoned", true, W | ACCESS_APPEND, Fault::Abandon, Then::Destroy, 0},
        {"gzip unsafe append abandoned", true, W | ACCESS_APPEND | ACCESS_UNSAFE, Fault::Abandon, Then::Destroy, 0},
        {"plain write fails, then close", false, W, Fault::WriteFails, Then::Close, 7},
        {"plain append fails, then close", false, W | ACCESS_APPEND, Fault::WriteFails, Then::Close, 7},
        {"plain write fails, then destroyed", false, W, Fault::WriteFails, Then::Destroy, 0},
        {"gzip write fails, then close", true, W, Fault::WriteFails, Then::Close, 7},
        {"gzip append fails, then close", true, W | ACCESS_APPEND, Fault::WriteFails, Then::Close, 7},
        {"plain lock taken over, then close", false, W, Fault::LockTakenOver, Then::Close, 16},
        {"plain lock taken over, then destroyed", false, W, Fault::LockTakenOver, Then::Destroy, 0},
        {"gzip append lock taken over, then close", true, W | ACCESS_APPEND, Fault::LockTakenOver, Then::Close, 16},
        {"gzip lock taken over, then destroyed", true, W, Fault::LockTakenOver, Then::Destroy, 0},
    };
    // 1 MiB of incompressible bytes passes the 64 KiB limit even after compression, so gzip cases
    // hit the limit as plain ones do.
    const std::string big = incompressible(1 << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        std::string path = dir / "f";
        if (c.gzip) gzipTo(path, "old content\n");
        else writeFile(path, "old content\n");
        // The comparison is on raw bytes, so for gzip any rewrite of the file, even of the same
        // text, fails the check.
        const std::string before = readFile(path);

        std::unique_ptr<FileBase> file = makeFile(c.gzip, path);
        file->open(c.access);
        file->writeText("new line\n");
        // Checked before any fault: the written line must not yet reach the file itself.
        EXPECT_TRUE(readFile(path) == before) << "the file stays in place while the write is open";
        if (c.fault == Fault::WriteFails) {
            // The limit ends with this block, so close and the destructor run under the normal
            // limit; the expected close failure must therefore come from an error the file object
            // kept from the failed write.
            FileSizeLimit limit(64 * 1024);
            try {
                file->write(big.data(), static_cast<std::int64_t>(big.size()));
            } catch (const FileException&) {
                // the write may report the failure at once or only when closing
            }
        }
        // Taken over after the write, so the file object still believes it holds the lock when it
        // closes or is destroyed.
        if (c.fault == Fault::LockTakenOver) takeOverLock(path);
        if (c.then == Then::Close) {
            try {
                file->close();
                ADD_FAILURE() << "close reported success";
            } catch (const FileException& e) {
                EXPECT_EQ(e.code(), c.closeCode);
            }
        }
        // Destructors are noexcept by default, so an exception escaping here would call
        // std::terminate and end the whole test run.
        file.reset();

        EXPECT_TRUE(readFile(path) == before) << "the file holds " << readFile(path).size() << " bytes";
        EXPECT_FALSE(exists(path + ".orig.copy"));
        if (c.fault == Fault::LockTakenOver) {
            // The old writer's cleanup must not delete or rewrite the lock that now belongs to
            // someone else.
            EXPECT_EQ(lockOwner(path), "intruder:1") << "the new owner's lock is left alone";
        } else {
            EXPECT_FALSE(exists(path + ".lock"));
            EXPECT_FALSE(exists(path + ".tmp"));
        }
    }
}

TEST(FileWrite, GzipAppendReadsTheUntouchedFileAndReplacesItOnClose) {
    // The same append runs with no extra flag, with ACCESS_UNSAFE and with ACCESS_NOLOCK.
    for (unsigned extra : {0u, unsigned(ACCESS_UNSAFE), unsigned(ACCESS_NOLOCK)}) {
        SCOPED_TRACE(extra);
        TestSupport::TempDir dir;
        std::string path = dir / "log.gz";
        gzipTo(path, "one\n");
        FileGZ file(path);
        file.open(ACCESS_WRITE | ACCESS_APPEND | extra);
        EXPECT_EQ(gunzip(path), "one\n");
        // Positions count uncompressed bytes: after "one\n" the append starts at 4, not at the
        // compressed size.
        EXPECT_EQ(file.position(), 4);
        file.writeText("two\n");
        EXPECT_EQ(gunzip(path), "one\n");
        file.close();
        EXPECT_EQ(gunzip(path), "one\ntwo\n");
        EXPECT_FALSE(exists(path + ".orig.copy"));
        EXPECT_FALSE(exists(path + ".tmp"));
    }
}

TEST(FileWrite, AppendToACutOffGzipFileFailsAndLeavesItAsItWas) {
    TestSupport::TempDir dir;
    std::string path = dir / "log.gz";
    // Incompressible content makes the gzip file about 64 KiB, so cutting it in half loses
    // compressed data, not only the trailer.
    gzipTo(path, incompressible(64 * 1024));
    std::string whole = readFile(path);
    writeFile(path, whole.substr(0, whole.size() / 2));
    const std::string before = readFile(path);
    FileGZ file(path);
    try {
        file.open(ACCESS_WRITE | ACCESS_APPEND);
        FAIL() << "appended to a file whose old content cannot be read";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code(), 10u);
    }
    // A failed open leaves the object closed, with neither the temporary copy nor the lock behind.
    EXPECT_TRUE(file.isClosed());
    EXPECT_TRUE(readFile(path) == before);
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_FALSE(exists(path + ".lock"));
}

// A leftover path.tmp from an earlier run must not be taken as content: the new file starts at
// position 0 and holds only what is written.
TEST(FileWrite, StaleTemporaryCopyDoesNotLeakIntoANewFile) {
    struct Case {
        bool gzip;
        unsigned access;
    };
    const Case cases[] = {
        {false, ACCESS_WRITE | ACCESS_APPEND},
        {false, ACCESS_WRITE | ACCESS_APPEND | ACCESS_NOLOCK},
        {false, ACCESS_READ | ACCESS_WRITE},
        {false, ACCESS_READ | ACCESS_WRITE | ACCESS_APPEND},
        {true, ACCESS_WRITE | ACCESS_APPEND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        TestSupport::TempDir dir;
        std::string path = dir / "new";
        // The stale copy is written in the file's own format, so it would be readable if the code
        // reused it.
        if (c.gzip) gzipTo(path + ".tmp", "left by a crash\n");
        else writeFile(path + ".tmp", "left by a crash\n");
        std::unique_ptr<FileBase> file = makeFile(c.gzip, path);
        file->open(c.access);
        EXPECT_EQ(file->position(), 0);
        file->writeText("fresh\n");
        file->close();
        EXPECT_EQ(c.gzip ? gunzip(path) : readFile(path), "fresh\n");
    }
}

// The sync observer records the order of flushes: the temporary copy must be flushed while it
// holds the full new content and the file still holds the old, and a later directory flush must
// see the file renamed.
TEST(FileWrite, ContentIsOnTheDiskBeforeItReplacesTheFileAndTheNameAfter) {
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        TestSupport::TempDir dir;
        std::string path = dir / "f";
        if (gzip) gzipTo(path, "old\n");
        else writeFile(path, "old\n");
        SyncRecorder recorder(path, gzip);
        auto file = makeFile(gzip, path);
        file->open(ACCESS_WRITE);
        file->writeText("new\n");
        file->close();

        const auto& events = recorder.events;
        auto fileSync = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.path == path + ".tmp"; });
        ASSERT_NE(fileSync, events.end()) << "the temporary copy is flushed";
        EXPECT_FALSE(fileSync->isDirectory);
        EXPECT_EQ(fileSync->temporary, "new\n") << "flushed once complete";
        EXPECT_EQ(fileSync->file, "old\n") << "flushed before it replaces the file";
        // The search starts at the copy's flush, so a directory flush made before it does not
        // count.
        auto dirSync = std::find_if(fileSync, events.end(), [&](const auto& e) { return e.path == dir.path(); });
        ASSERT_NE(dirSync, events.end()) << "the directory is flushed after the rename";
        EXPECT_TRUE(dirSync->isDirectory);
        EXPECT_EQ(dirSync->file, "new\n");
    }
}

// Two objects in one process on one path: the second open is refused with the same code 18 that
// LockFile uses for a lock that still counts, and succeeds once the first has closed and released
// the lock.
TEST(FileWrite, SecondWriterInTheSameProcessIsRefusedWhileTheFirstWrites) {
    TestSupport::TempDir dir;
    std::string path = dir / "f";
    FilePlain first(path), second(path);
    first.open(ACCESS_WRITE);
    try {
        second.open(ACCESS_WRITE);
        FAIL() << "two writers held the lock";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code(), 18u);
    }
    first.writeText("first");
    first.close();
    EXPECT_EQ(readFile(path), "first");
    second.open(ACCESS_WRITE);
    second.writeText("second");
    second.close();
    EXPECT_EQ(readFile(path), "second");
}
