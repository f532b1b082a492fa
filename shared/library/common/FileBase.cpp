#include "FileBase.h"

#include "FileException.h"
#include "FileOperations.h"

namespace Nexlor {

FileBase::FileBase(std::string path) : path_(std::move(path)) {}

FileBase::~FileBase() = default;

std::uint64_t FileBase::size() const { return fileSize(path_); }

bool FileBase::readLine(std::string& line) {
    requireOpen(false);
    line.clear();
    bool any = false;
    for (int c; (c = readByte()) != -1;) {
        any = true;
        ++position_;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void FileBase::requireOpen(bool forWriting) const {
    if (closed_) NEXLOR_THROW(FileException, FileError::IsClosed, path_);
    if (forWriting && !(access_ & ACCESS_WRITE)) NEXLOR_THROW(FileException, FileError::CannotWrite, path_);
    if (!forWriting && !(access_ & ACCESS_READ)) NEXLOR_THROW(FileException, FileError::CannotRead, path_);
}

std::string FileBase::prepareWrite(unsigned access) {
    bool existed = fileExists(path_);
    if (!(access & ACCESS_NOLOCK)) {
        lock_ = std::make_unique<LockFile>(path_, LockFile::processOwner());
        try {
            lock_->lock(existed);
        } catch (FileException& e) {
            lock_.reset();
            NEXLOR_TRACE(e);
            throw;
        }
    }
    viaTemporary_ = !(access & ACCESS_UNSAFE);
    if (!viaTemporary_) return path_;
    std::string temporary = path_ + ".tmp";
    if (existed && !copyFile(path_, temporary, true)) {
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::CannotCopy, path_);
    }
    return temporary;
}

void FileBase::completeWrite() {
    bool updated = true;
    if (viaTemporary_) updated = moveFile(path_ + ".tmp", path_, true);
    viaTemporary_ = false;
    if (lock_) {
        std::unique_ptr<LockFile> lock = std::move(lock_);
        lock->unlock();
    }
    if (!updated) NEXLOR_THROW(FileException, FileError::Rename, "Failed to update the file \"" + path_);
}

void FileBase::finishClose(bool streamClosed) {
    closed_ = true;
    if (!(access_ & ACCESS_WRITE)) return;
    if (!streamClosed) {
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::CannotClose, path_);
    }
    try {
        completeWrite();
    } catch (FileException& e) {
        NEXLOR_TRACE(e);
        throw;
    }
}

void FileBase::abandonWrite() {
    if (lock_) {
        std::unique_ptr<LockFile> lock = std::move(lock_);
        bool missing = lock->recordedMissing();
        lock->unlock();
        if (missing) deleteFile(path_, true);
    }
    if (viaTemporary_) deleteFile(path_ + ".tmp", true);
    viaTemporary_ = false;
}

} // namespace Nexlor
