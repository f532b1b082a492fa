/*
 * Implements the file wrapper on C stdio with 64-bit offsets (fseeko, ftello), opening through the
 * platform layer and asking Platform::faultDue before close, write and sync, which can turn those
 * steps into failures. BasicFile keeps the stream, the path, the size read at opening and an end
 * flag. File adds character and line access, repositioning the stream when a read follows one of
 * its own writes and dropping carriage returns in text mode.
 */
#include "BasicFile.h"

#include "platform/Faults.h"
#include "platform/FileSystem.h"

#include <sys/types.h>

#include <algorithm>

namespace NexlorCorelib {

BasicFile::~BasicFile() { close(); }

bool BasicFile::open(const std::string& path, Mode mode) {
    // Closing first lets one object be reopened without keeping the old stream.
    close();
    // Indexed by the Mode enumerators in order, from Read as rb to ReadAppend as a+b.
    static const char* const modes[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b"};
    stream_ = Platform::openFile(path, modes[static_cast<int>(mode)]);
    if (!stream_) return false;
    path_ = path;
    eof_ = false;
    size_ = 0;
    // The size is the end offset; a failed seek or a negative ftello leaves 0.
    if (fseeko(stream_, 0, SEEK_END) == 0) {
        off_t end = ftello(stream_);
        size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    // Append modes stay at the end; every other mode rewinds so that reading starts at byte 0.
    if (mode != Mode::Append && mode != Mode::ReadAppend) fseeko(stream_, 0, SEEK_SET);
    return true;
}

bool BasicFile::create(const std::string& path, unsigned permissions) {
    close();
    stream_ = Platform::createNewFile(path, permissions);
    if (!stream_) return false;
    path_ = path;
    eof_ = false;
    size_ = 0;
    return true;
}

bool BasicFile::close() {
    if (!stream_) return true;
    bool ok = std::fflush(stream_) == 0 && !Platform::faultDue(Platform::FaultPoint::Close, path_);
    // fclose is on the left of the && so it runs even when the flush failed; the stream is
    // released either way.
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
}

std::size_t BasicFile::read(void* buffer, std::size_t count) {
    if (!stream_) return 0;
    std::size_t n = std::fread(buffer, 1, count, stream_);
    // eof_ is set only for a short read at the end; a short read from an error shows through
    // readFailed() instead.
    if (n < count && std::feof(stream_)) eof_ = true;
    return n;
}

bool BasicFile::readFailed() const { return stream_ && std::ferror(stream_); }

std::size_t BasicFile::write(const void* data, std::size_t count) {
    if (!stream_ || Platform::faultDue(Platform::FaultPoint::Write, path_)) return 0;
    return std::fwrite(data, 1, count, stream_);
}

bool BasicFile::flush() { return stream_ && std::fflush(stream_) == 0; }

bool BasicFile::sync() {
    return stream_ && !Platform::faultDue(Platform::FaultPoint::Sync, path_) && Platform::syncOpenFile(stream_);
}

bool BasicFile::seek(std::int64_t position) {
    if (!stream_ || fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    eof_ = false;
    return true;
}

std::int64_t BasicFile::tell() const { return stream_ ? static_cast<std::int64_t>(ftello(stream_)) : -1; }

int File::getChar() {
    if (!stream_) return -1;
    if (lastWasWrite_) {
        // C stdio needs a positioning call between output and input on the same stream; a zero
        // seek from the current place is enough.
        fseeko(stream_, 0, SEEK_CUR);
        lastWasWrite_ = false;
    }
    for (;;) {
        int c = std::fgetc(stream_);
        if (c == EOF) {
            eof_ = true;
            return -1;
        }
        if (textMode_ && c == '\r') continue;
        return c;
    }
}

bool File::putChar(char c) {
    if (!stream_) return false;
    lastWasWrite_ = true;
    return std::fputc(c, stream_) != EOF;
}

bool File::readLine(std::string& line) {
    line.clear();
    if (!stream_) return false;
    if (lastWasWrite_) {
        fseeko(stream_, 0, SEEK_CUR);
        lastWasWrite_ = false;
    }
    bool any = false;
    for (int c; (c = getc_unlocked(stream_)) != EOF;) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // An empty line still returns true with an empty string, and a last line without a newline is
    // returned too; false comes only when no character was read.
    if (!any) {
        eof_ = true;
        return false;
    }
    // Removes every carriage return in the line, not only a trailing one: "ab\r\n" gives "ab".
    if (textMode_) line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return true;
}

bool File::writeText(const std::string& text) {
    if (!stream_) return false;
    lastWasWrite_ = true;
    return std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
}

} // namespace NexlorCorelib
