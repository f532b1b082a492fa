// A gzip-compressed file through zlib: the same character-wise access as File
// over the decompressed content (text mode skips carriage returns).
#pragma once

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class ZFile {
public:
    enum class Mode { Read, Write, Append };

    explicit ZFile(bool textMode = false) : textMode_(textMode) {}
    ~ZFile();
    ZFile(const ZFile&) = delete;
    ZFile& operator=(const ZFile&) = delete;

    bool open(const std::string& path, Mode mode);
    bool close();
    bool isOpen() const { return stream_ != nullptr; }

    // Decompressed bytes read; 0 at the end, -1 on a damaged stream.
    std::int64_t read(void* buffer, std::size_t count);
    bool write(const void* data, std::size_t count);
    int getChar();
    bool putChar(char c);
    bool readLine(std::string& line);
    bool writeText(const std::string& text) { return write(text.data(), text.size()); }
    bool eof() const { return eof_; }
    const std::string& path() const { return path_; }

private:
    void* stream_ = nullptr; // gzFile
    std::string path_;
    bool textMode_;
    bool eof_ = false;
};

} // namespace NexlorCorelib
