/*
 * Implements FileGZ over zlib's gzFile, kept as an untyped pointer in stream_. A read open checks
 * the flags and opens the file directly. A write open takes the lock and the temporary copy
 * through prepareWrite and, for an append, replays the old content through a second, read-only
 * FileGZ. Reads, writes and seeks move position_ in decompressed bytes, and close hands the
 * gzclose result to finishClose, which commits or abandons the write.
 */
#include "FileGZ.h"

#include "FileException.h"
#include "FileOperations.h"

#include <zlib.h>

namespace Nexlor {

namespace {
gzFile gz(void* stream) { return static_cast<gzFile>(stream); }

// True when the stream met an error, such as a file that ends before its
// compressed data does; the plain end of the content is no error.
bool broken(void* stream) {
    int error = Z_OK;
    gzerror(gz(stream), &error);
    return error != Z_OK;
}
} // namespace

FileGZ::FileGZ(std::string path) : FileBase(std::move(path)) {}

// Destruction never commits: an unclosed write is abandoned, so the existing file stays as it was.
FileGZ::~FileGZ() {
    if (stream_) {
        gzclose(gz(stream_));
        stream_ = nullptr;
        if (access_ & ACCESS_WRITE) abandonWrite();
    }
}

void FileGZ::open(unsigned access) {
    if (!closed_) NEXLOR_THROW(FileException, FileError::IsOpen, path_);
    bool read = access & ACCESS_READ, write = access & ACCESS_WRITE;
    if (read && write)
        NEXLOR_THROW(FileException, FileError::AccessCombination,
                     "Cannot open gzip file: " + path_ + "\tfor both reading and writing.");
    // ACCESS_WRITE|ACCESS_TRUNCATE leaves 0x04 here and is rejected; ACCESS_READ|ACCESS_NOLOCK
    // passes the read test.
    unsigned writeExtras = access & ~(ACCESS_WRITE | ACCESS_UNSAFE | ACCESS_APPEND | ACCESS_NOLOCK);
    if ((read && (access & ~ACCESS_NOLOCK) != ACCESS_READ) || (write && writeExtras) || (!read && !write))
        NEXLOR_THROW(FileException, FileError::AccessCombination,
                     "Only ACCESS_READ or ACCESS_WRITE or ACCESS_WRITE + ACCESS_UNSAFE allowed for gzip file: " + path_);

    if (read) {
        if (!fileExists(path_)) NEXLOR_THROW(FileException, FileError::ExistsNot, path_ + "-->File does not exist.");
        mode_ = "rb";
        stream_ = gzopen(path_.c_str(), "rb");
        if (!stream_) NEXLOR_THROW(FileException, FileError::CannotOpen, path_);
    } else {
        // A gzip stream cannot be continued in place: an append always writes a
        // new stream beside the file, even with ACCESS_UNSAFE, and the file is
        // replaced only when that stream is complete.
        bool append = access & ACCESS_APPEND;
        std::string streamPath;
        try {
            // The copy is made unless ACCESS_UNSAFE is given without ACCESS_APPEND. It starts
            // empty because it must be a fresh gzip stream.
            streamPath = prepareWrite(access, !(access & ACCESS_UNSAFE) || append, false);
        } catch (FileException& e) {
            NEXLOR_TRACE(e);
            throw;
        }
        mode_ = "wb";
        stream_ = gzopen(streamPath.c_str(), "wb");
        if (!stream_) {
            abandonWrite();
            NEXLOR_THROW(FileException, FileError::CannotOpen, path_);
        }
        // The state is set before copyOldContent because write() calls requireOpen(true).
        access_ = access;
        closed_ = false;
        position_ = 0;
        // An append to a missing file just starts an empty stream.
        if (append && fileExists(path_)) {
            try {
                copyOldContent();
            } catch (FileException& e) {
                // The open is unwound by hand; clearing stream_ keeps the destructor from closing
                // or abandoning a second time.
                gzclose(gz(stream_));
                stream_ = nullptr;
                closed_ = true;
                abandonWrite();
                NEXLOR_TRACE(e);
                throw;
            }
        }
        return;
    }
    access_ = access;
    closed_ = false;
    position_ = 0;
}

void FileGZ::copyOldContent() {
    // The second object reads path_, which the open write has not touched, and its read open takes
    // no lock. The write() calls advance position_, which ends at the old decompressed length.
    FileGZ old(path_);
    old.open(ACCESS_READ);
    char block[1024];
    for (std::int64_t n; (n = old.read(block, sizeof block)) > 0;) write(block, n);
    old.close();
}

void FileGZ::close() {
    if (closed_) return;
    // gzclose finishes the compressed stream, so a non-Z_OK result means the copy is incomplete
    // and finishClose abandons it.
    int rc = gzclose(gz(stream_));
    stream_ = nullptr;
    finishClose(rc == Z_OK);
}

std::int64_t FileGZ::read(void* buffer, std::int64_t maxCount, int) {
    requireOpen(false);
    if (maxCount <= 0) return 0;
    // The request is capped at 1 GiB to fit gzread's unsigned count and int result; a 3 GiB
    // request returns at most 1 GiB, so callers loop.
    unsigned ask = maxCount > (1 << 30) ? (1u << 30) : static_cast<unsigned>(maxCount);
    int n = gzread(gz(stream_), buffer, ask);
    // Bytes read from a damaged stream are discarded rather than counted.
    if (n < 0 || broken(stream_)) NEXLOR_THROW(FileException, FileError::Read, "Unable to read from the file: " + path_);
    position_ += n;
    return n;
}

int FileGZ::readByte() {
    int c = gzgetc(gz(stream_));
    // gzgetc gives -1 both at the end and on error; only the error state tells them apart.
    if (c == -1 && broken(stream_)) NEXLOR_THROW(FileException, FileError::Read, "Unable to read from the file: " + path_);
    return c;
}

void FileGZ::write(const void* data, std::int64_t count) {
    requireOpen(true);
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        // 1 GiB chunks keep the count within gzwrite's int result; 2.5 GiB goes out as 1, 1 and
        // 0.5 GiB.
        unsigned chunk = count > (1 << 30) ? (1u << 30) : static_cast<unsigned>(count);
        if (gzwrite(gz(stream_), bytes, chunk) != static_cast<int>(chunk)) {
            // Recorded before throwing, so close fails and keeps the file even if the caller
            // swallows this exception.
            markWriteFailed();
            NEXLOR_THROW(FileException, FileError::Write, path_);
        }
        bytes += chunk;
        count -= chunk;
        position_ += chunk;
    }
}

void FileGZ::seek(std::int64_t position) {
    if (closed_) NEXLOR_THROW(FileException, FileError::IsClosed, path_);
    if (position < 0) NEXLOR_THROW(FileException, FileError::Position, "FileGZ seek underflow.");
    if (access_ & ACCESS_READ) {
        seekWithinContent(position);
        return;
    }
    // zlib seeks forward only while writing and fills the gap with compressed zeros.
    if (position < position_) NEXLOR_THROW(FileException, FileError::Position, "FileGZ negative seek for FILE_WRITE.");
    z_off_t reached = gzseek(gz(stream_), static_cast<z_off_t>(position), SEEK_SET);
    if (reached < 0 || reached != static_cast<z_off_t>(position))
        NEXLOR_THROW(FileException, FileError::Position, "FileGZ seek overflow.");
    position_ = position;
}

void FileGZ::seekWithinContent(std::int64_t position) {
    // zlib accepts any forward seek while reading; the target lies within the
    // content when the byte before it can be read.
    gzFile f = gz(stream_);
    // For content of 10 bytes, seek(10) reads byte 9 and lands at the end, while seek(11) finds no
    // byte 10 and is refused. A successful probe leaves the stream at the target.
    bool inside = position == 0 ? gzseek(f, 0, SEEK_SET) == 0
                                : gzseek(f, static_cast<z_off_t>(position - 1), SEEK_SET) == position - 1 &&
                                      gzgetc(f) != -1;
    if (inside) {
        position_ = position;
        return;
    }
    if (broken(stream_)) NEXLOR_THROW(FileException, FileError::Read, "Unable to read from the file: " + path_);
    // The stream goes back to the old position_ so reads after the failed seek continue where they
    // were.
    gzseek(f, static_cast<z_off_t>(position_), SEEK_SET);
    NEXLOR_THROW(FileException, FileError::Position, "FileGZ seek overflow.");
}

bool FileGZ::isEof() {
    if (closed_) return true;
    // The byte is peeked and pushed back, so position_ and the next read are unchanged.
    int c = gzgetc(gz(stream_));
    if (c == -1 && broken(stream_))
        NEXLOR_THROW(FileException, FileError::Read, "Unable to read from the file: " + path_);
    if (c == -1) return true;
    gzungetc(c, gz(stream_));
    return false;
}

} // namespace Nexlor
