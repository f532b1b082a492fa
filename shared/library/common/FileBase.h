// Abstract file of the client library with its two kinds, FilePlain and FileGZ.
// Reading: open(ACCESS_READ), read blocks until isEof(), close. Writing (unless
// ACCESS_UNSAFE) goes to "<path>.tmp", guarded by a LockFile (unless
// ACCESS_NOLOCK). Only a close whose writes all succeeded, while the lock is
// still this writer's, commits: the copy is flushed to disk, renamed onto the
// file and the directory flushed. A write that fails or is abandoned leaves the
// existing file untouched. All failures are FileExceptions; destructors never throw.
#pragma once

#include "LockFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nexlor {

enum AccessFlags : unsigned {
    ACCESS_READ = 0x01,
    ACCESS_WRITE = 0x02,
    ACCESS_TRUNCATE = 0x04,
    ACCESS_APPEND = 0x10,
    ACCESS_UNSAFE = 0x20,
    ACCESS_NOLOCK = 0x40,
};

class FileBase {
public:
    explicit FileBase(std::string path);
    virtual ~FileBase();
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    virtual void open(unsigned access) = 0;
    virtual void close() = 0;
    // Reads up to maxCount bytes; returns the count read (0 at the end).
    virtual std::int64_t read(void* buffer, std::int64_t maxCount, int reserved = 0) = 0;
    // Reads one line without its line end (and a carriage return before it);
    // false at the end of the file.
    bool readLine(std::string& line);
    virtual void write(const void* data, std::int64_t count) = 0;
    void writeText(const std::string& text) { write(text.data(), static_cast<std::int64_t>(text.size())); }
    virtual void seek(std::int64_t position) = 0;
    std::int64_t position() const { return position_; }
    // True once the position has reached the end of the file.
    virtual bool isEof() = 0;

    // Size of the path on disk, 0 when it does not exist.
    std::uint64_t size() const;
    const std::string& path() const { return path_; }
    bool isClosed() const { return closed_; }
    unsigned access() const { return access_; }

protected:
    // Takes the lock and prepares the file the stream is opened on, which the
    // function returns: "<path>.tmp" when viaTemporary, else the path itself.
    // With startFromOriginal the temporary copy begins as a copy of the existing
    // file; otherwise, and when there is no file, it begins empty.
    std::string prepareWrite(unsigned access, bool viaTemporary, bool startFromOriginal);
    // After a failed or abandoned write: removes what the write left (its
    // temporary copy, or a file it created itself) and releases the lock. A lock
    // that another writer has taken over is left to it with everything it guards.
    void abandonWrite() noexcept;
    // Remembers that a write went wrong: the close then fails and keeps the file.
    void markWriteFailed() { writeFailed_ = true; }
    void requireOpen(bool forWriting) const;
    // The next byte of the open stream, or -1 at its end.
    virtual int readByte() = 0;
    // After the stream was closed (streamClosed tells whether that went well):
    // marks the file closed and, for a write, commits or abandons it.
    void finishClose(bool streamClosed);

    std::string path_;
    bool closed_ = true;
    unsigned access_ = 0;
    std::int64_t position_ = 0;
    std::unique_ptr<LockFile> lock_;
    bool viaTemporary_ = false;

private:
    // Flushes the written file, checks the lock, renames the temporary copy onto
    // the file, flushes the directory and releases the lock.
    void commitWrite();
    std::string temporaryPath() const { return path_ + ".tmp"; }

    bool writeFailed_ = false;
};

} // namespace Nexlor
