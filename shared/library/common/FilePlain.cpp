/*
 * Implements FilePlain over a C stdio FILE. Opening checks the flag combination, then reads the
 * file directly or, for a write, opens the path prepareWrite returns. By default that path is a
 * temporary copy begun from the existing file, so append and read-write modes see the old content.
 * Writes record failures with markWriteFailed, and close turns the stream's error state into the
 * result finishClose needs to commit or abandon.
 */
#include "FilePlain.h"

#include "FileException.h"
#include "FileOperations.h"

namespace Nexlor {

namespace {
// READ|WRITE|TRUNCATE gives "w+b", and WRITE alone gives "wb", which empties the temporary copy
// made from the original.
const char* modeFor(unsigned access) {
    bool read = access & ACCESS_READ, write = access & ACCESS_WRITE;
    if (read && write) {
        if (access & ACCESS_APPEND) return "a+b";
        if (access & ACCESS_TRUNCATE) return "w+b";
        return "r+b";
    }
    if (write) return access & ACCESS_APPEND ? "ab" : "wb";
    return "rb";
}
} // namespace

FilePlain::FilePlain(std::string path) : FileBase(std::move(path)) {}

FilePlain::~FilePlain() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
        if (access_ & ACCESS_WRITE) abandonWrite();
    }
}

void FilePlain::open(unsigned access) {
    if (!closed_) NEXLOR_THROW(FileException, FileError::IsOpen, path_);
    bool read = access & ACCESS_READ, write = access & ACCESS_WRITE;
    // Rejects truncate together with append, truncate or append on a read-only open, and an open
    // with neither read nor write.
    if ((read && !write && (access & (ACCESS_TRUNCATE | 0x08 | ACCESS_APPEND))) ||
        ((access & ACCESS_TRUNCATE) && (access & ACCESS_APPEND)) || (!read && !write))
        NEXLOR_THROW(FileException, FileError::AccessCombination, path_);

    if (!write) {
        if (!fileExists(path_)) NEXLOR_THROW(FileException, FileError::ExistsNot, path_ + "-->File does not exist.");
        stream_ = std::fopen(path_.c_str(), "rb");
        if (!stream_) NEXLOR_THROW(FileException, FileError::CannotOpen, path_);
    } else {
        std::string streamPath;
        try {
            streamPath = prepareWrite(access, !(access & ACCESS_UNSAFE), true);
        } catch (FileException& e) {
            NEXLOR_TRACE(e);
            throw;
        }
        const char* mode = modeFor(access);
        // A read-write open of a file that does not exist yet creates it.
        if (std::string(mode) == "r+b" && !fileExists(streamPath)) mode = "w+b";
        stream_ = std::fopen(streamPath.c_str(), mode);
        if (!stream_) {
            abandonWrite();
            NEXLOR_THROW(FileException, FileError::CannotOpen, path_);
        }
    }
    access_ = access;
    closed_ = false;
    position_ = 0;
    // position_ is set to the end so position() reports where appended bytes go; for a 1200-byte
    // file it is 1200.
    if (access & ACCESS_APPEND) {
        std::fseek(stream_, 0, SEEK_END);
        position_ = static_cast<std::int64_t>(std::ftell(stream_));
    }
}

void FilePlain::close() {
    if (closed_) return;
    // A stream that failed earlier (disk full, file too large) holds cut-off
    // data: its error state makes the close fail.
    bool healthy = std::fflush(stream_) == 0 && !std::ferror(stream_);
    bool closedOk = std::fclose(stream_) == 0;
    stream_ = nullptr;
    finishClose(healthy && closedOk);
}

std::int64_t FilePlain::read(void* buffer, std::int64_t maxCount, int) {
    requireOpen(false);
    if (maxCount <= 0) return 0;
    // A short count at the end is normal; only a read of zero bytes with the error flag set
    // throws.
    std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(maxCount), stream_);
    if (n == 0 && std::ferror(stream_)) NEXLOR_THROW(FileException, FileError::Read, path_);
    position_ += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

int FilePlain::readByte() {
    int c = std::fgetc(stream_);
    // EOF is mapped to -1, the end marker readLine expects.
    return c == EOF ? -1 : c;
}

void FilePlain::write(const void* data, std::int64_t count) {
    requireOpen(true);
    if (count <= 0) return;
    if (std::fwrite(data, 1, static_cast<std::size_t>(count), stream_) != static_cast<std::size_t>(count)) {
        markWriteFailed();
        NEXLOR_THROW(FileException, FileError::Write, path_);
    }
    position_ += count;
}

void FilePlain::seek(std::int64_t position) {
    if (closed_) NEXLOR_THROW(FileException, FileError::IsClosed, path_);
    // fseeko takes an off_t, allowing positions past the range of long; position_ changes only on
    // success.
    if (position < 0 || fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0)
        NEXLOR_THROW(FileException, FileError::Position, path_);
    position_ = position;
}

bool FilePlain::isEof() {
    if (closed_) return true;
    // The byte is peeked and pushed back, so the next read still sees it.
    int c = std::fgetc(stream_);
    if (c == EOF) return true;
    std::ungetc(c, stream_);
    return false;
}

} // namespace Nexlor
