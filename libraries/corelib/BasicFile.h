// A thin wrapper of a buffered binary file stream with the size taken at
// opening and an end-of-file flag. File adds character-wise text access.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace NexlorCorelib {

class BasicFile {
public:
    enum class Mode { Read, Write, Append, ReadWrite, ReadWriteTruncate, ReadAppend };

    BasicFile() = default;
    virtual ~BasicFile();
    BasicFile(const BasicFile&) = delete;
    BasicFile& operator=(const BasicFile&) = delete;

    bool open(const std::string& path, Mode mode);
    // Creates a new file for writing with exactly these permission bits;
    // false when a file (or a link) of that name is already there.
    bool create(const std::string& path, unsigned permissions);
    // Flushes and closes; false when the data could not be written.
    bool close();
    bool isOpen() const { return stream_ != nullptr; }

    std::size_t read(void* buffer, std::size_t count);
    std::size_t write(const void* data, std::size_t count);
    bool flush();
    // Flushes written data through to the disk.
    bool sync();
    bool seek(std::int64_t position);
    std::int64_t tell() const;

    std::uint64_t size() const { return size_; }
    bool eof() const { return eof_; }
    // A read that came back short for another reason than the end of the file.
    bool readFailed() const;
    const std::string& path() const { return path_; }

protected:
    std::FILE* stream_ = nullptr;
    std::string path_;
    std::uint64_t size_ = 0;
    bool eof_ = false;
};

// Character-wise access on a buffered stream. In text mode carriage returns
// are skipped when reading. A read that follows a write repositions the
// stream first, as the C library requires.
class File : public BasicFile {
public:
    explicit File(bool textMode = false) : textMode_(textMode) {}

    // The next character, or -1 at the end.
    int getChar();
    bool putChar(char c);
    // One line without its line end; false at the end of the file.
    bool readLine(std::string& line);
    bool writeText(const std::string& text);
    void setTextMode(bool on) { textMode_ = on; }

private:
    bool textMode_;
    bool lastWasWrite_ = false;
};

} // namespace NexlorCorelib
