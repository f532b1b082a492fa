#include "FileGZ.h"

#include "FileException.h"
#include "FileOperations.h"

#include <zlib.h>

namespace Nexlor {

namespace {
gzFile gz(void* stream) { return static_cast<gzFile>(stream); }
} // namespace

FileGZ::FileGZ(std::string path) : FileBase(std::move(path)) {}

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
        std::string streamPath;
        try {
            streamPath = prepareWrite(access);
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
        access_ = access;
        closed_ = false;
        position_ = 0;
        if ((access & ACCESS_APPEND) && fileExists(path_)) copyOldContentForAppend();
        return;
    }
    access_ = access;
    closed_ = false;
    position_ = 0;
}

void FileGZ::copyOldContentForAppend() {
    std::string copy = path_ + ".orig.copy";
    if (!moveFile(path_, copy, true)) NEXLOR_THROW(FileException, FileError::Rename, path_);
    {
        FileGZ old(copy);
        old.open(ACCESS_READ);
        char block[1024];
        for (std::int64_t n; (n = old.read(block, sizeof block)) > 0;) write(block, n);
        old.close();
    }
    if (!deleteFile(copy, true)) NEXLOR_THROW(FileException, FileError::Remove, copy);
}

void FileGZ::close() {
    if (closed_) return;
    int rc = gzclose(gz(stream_));
    stream_ = nullptr;
    finishClose(rc == Z_OK);
}

std::int64_t FileGZ::read(void* buffer, std::int64_t maxCount, int) {
    requireOpen(false);
    if (maxCount <= 0) return 0;
    unsigned ask = maxCount > (1 << 30) ? (1u << 30) : static_cast<unsigned>(maxCount);
    int n = gzread(gz(stream_), buffer, ask);
    if (n < 0) NEXLOR_THROW(FileException, FileError::Read, "Unable to read from the file: " + path_);
    position_ += n;
    return n;
}

int FileGZ::readByte() { return gzgetc(gz(stream_)); }

void FileGZ::write(const void* data, std::int64_t count) {
    requireOpen(true);
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        unsigned chunk = count > (1 << 30) ? (1u << 30) : static_cast<unsigned>(count);
        if (gzwrite(gz(stream_), bytes, chunk) != static_cast<int>(chunk))
            NEXLOR_THROW(FileException, FileError::Write, path_);
        bytes += chunk;
        count -= chunk;
        position_ += chunk;
    }
}

void FileGZ::seek(std::int64_t position) {
    if (closed_) NEXLOR_THROW(FileException, FileError::IsClosed, path_);
    if (position < 0) NEXLOR_THROW(FileException, FileError::Position, "FileGZ seek underflow.");
    if ((access_ & ACCESS_WRITE) && position < position_)
        NEXLOR_THROW(FileException, FileError::Position, "FileGZ negative seek for FILE_WRITE.");
    z_off_t reached = gzseek(gz(stream_), static_cast<z_off_t>(position), SEEK_SET);
    if (reached < 0 || reached != static_cast<z_off_t>(position))
        NEXLOR_THROW(FileException, FileError::Position, "FileGZ seek overflow.");
    position_ = position;
}

bool FileGZ::isEof() {
    if (closed_) return true;
    int c = gzgetc(gz(stream_));
    if (c == -1) return true;
    gzungetc(c, gz(stream_));
    return false;
}

} // namespace Nexlor
