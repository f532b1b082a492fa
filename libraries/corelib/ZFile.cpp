/*
 * Wraps zlib's gzip stream calls behind ZFile. open picks the gzopen mode from Mode and keeps the
 * stream as an opaque pointer, which gz casts back for each call. Every operation first checks
 * that a stream is open. getChar drops carriage returns in text mode and sets eof_ at the end, and
 * readLine is built on getChar.
 */
#include "ZFile.h"

#include <zlib.h>

namespace NexlorCorelib {

namespace {
gzFile gz(void* stream) { return static_cast<gzFile>(stream); }
} // namespace

ZFile::~ZFile() { close(); }

bool ZFile::open(const std::string& path, Mode mode) {
    close();
    // Indexed by Mode's order: Read, Write, Append.
    static const char* const modes[] = {"rb", "wb", "ab"};
    stream_ = gzopen(path.c_str(), modes[static_cast<int>(mode)]);
    if (!stream_) return false;
    path_ = path;
    eof_ = false;
    return true;
}

bool ZFile::close() {
    if (!stream_) return true;
    int rc = gzclose(gz(stream_));
    stream_ = nullptr;
    return rc == Z_OK;
}

std::int64_t ZFile::read(void* buffer, std::size_t count) {
    if (!stream_) return -1;
    // Each call reads at most 2^30 bytes, so the count fits gzread's unsigned parameter and int
    // result. A larger request gets a short count, and the caller reads again.
    int n = gzread(gz(stream_), buffer, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
    if (n == 0) eof_ = true;
    return n;
}

bool ZFile::write(const void* data, std::size_t count) {
    if (!stream_) return false;
    return count == 0 || gzwrite(gz(stream_), data, static_cast<unsigned>(count)) == static_cast<int>(count);
}

int ZFile::getChar() {
    if (!stream_) return -1;
    for (;;) {
        int c = gzgetc(gz(stream_));
        if (c == -1) {
            eof_ = true;
            return -1;
        }
        if (textMode_ && c == '\r') continue;
        return c;
    }
}

bool ZFile::putChar(char c) { return stream_ && gzputc(gz(stream_), c) != -1; }

bool ZFile::readLine(std::string& line) {
    line.clear();
    int c = getChar();
    // Only an end reached before any character returns false. A last line without '\n' is still
    // returned, and a blank line returns true with an empty string.
    if (c < 0) return false;
    for (; c >= 0 && c != '\n'; c = getChar()) line += static_cast<char>(c);
    return true;
}

} // namespace NexlorCorelib
