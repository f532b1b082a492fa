// A gzip-compressed file of the client library: reads give the decompressed
// content, writes compress. A gzip stream cannot be continued, so an append
// writes the old content, read from the untouched file, into a new stream
// first; the file is replaced only when that stream is closed. A file that ends
// before its compressed data does is a read failure, never a short content.
#pragma once

#include "FileBase.h"

namespace Nexlor {

class FileGZ : public FileBase {
public:
    explicit FileGZ(std::string path);
    ~FileGZ() override;

    void open(unsigned access) override;
    void close() override;
    std::int64_t read(void* buffer, std::int64_t maxCount, int reserved = 0) override;
    void write(const void* data, std::int64_t count) override;
    void seek(std::int64_t position) override;
    bool isEof() override;

    const std::string& lastMode() const { return mode_; }

protected:
    int readByte() override;

private:
    void copyOldContent();
    void seekWithinContent(std::int64_t position);

    void* stream_ = nullptr; // gzFile
    std::string mode_;
};

} // namespace Nexlor
