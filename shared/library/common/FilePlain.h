// An ordinary file of the client library over a buffered binary stream.
#pragma once

#include "FileBase.h"

#include <cstdio>

namespace Nexlor {

class FilePlain : public FileBase {
public:
    explicit FilePlain(std::string path);
    ~FilePlain() override;

    void open(unsigned access) override;
    void close() override;
    std::int64_t read(void* buffer, std::int64_t maxCount, int reserved = 0) override;
    void write(const void* data, std::int64_t count) override;
    void seek(std::int64_t position) override;
    bool isEof() override;

protected:
    int readByte() override;

private:
    std::FILE* stream_ = nullptr;
};

} // namespace Nexlor
