/*
 * Implements the stream-independent half of FileBase: line reading on top of readByte, access
 * checks, and the write life cycle. Derived open and close call it in order: prepareWrite when
 * opening, then finishClose when closing. finishClose either commits through commitWrite or backs
 * out through abandonWrite, both of which consume lock_ and viaTemporary_.
 */
#include "FileBase.h"

#include "FileException.h"
#include "FileOperations.h"
#include "platform/FileSystem.h"

namespace Nexlor {

namespace {
// "a/b/c.txt" gives "a/b", "/x" gives "/" and "x" gives ".", so syncDirectory always receives a
// directory.
std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

FileBase::FileBase(std::string path) : path_(std::move(path)) {}

FileBase::~FileBase() = default;

std::uint64_t FileBase::size() const { return fileSize(path_); }

bool FileBase::readLine(std::string& line) {
    requireOpen(false);
    line.clear();
    bool any = false;
    // The newline is counted in position_ but not stored; a bare "\n" still returns true because
    // any is set.
    for (int c; (c = readByte()) != -1;) {
        any = true;
        ++position_;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // A Windows line end "abc\r\n" yields "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void FileBase::requireOpen(bool forWriting) const {
    if (closed_) NEXLOR_THROW(FileException, FileError::IsClosed, path_);
    if (forWriting && !(access_ & ACCESS_WRITE)) NEXLOR_THROW(FileException, FileError::CannotWrite, path_);
    if (!forWriting && !(access_ & ACCESS_READ)) NEXLOR_THROW(FileException, FileError::CannotRead, path_);
}

std::string FileBase::prepareWrite(unsigned access, bool viaTemporary, bool startFromOriginal) {
    writeFailed_ = false;
    bool existed = fileExists(path_);
    if (!(access & ACCESS_NOLOCK)) {
        lock_ = std::make_unique<LockFile>(path_, LockFile::newWriterOwner());
        try {
            // Whether the file existed before this write is handed to the lock.
            lock_->lock(existed);
        } catch (FileException& e) {
            // The lock is dropped before rethrowing, so no later commit or abandon acts on a lock
            // this write never took.
            lock_.reset();
            NEXLOR_TRACE(e);
            throw;
        }
    }
    viaTemporary_ = viaTemporary;
    if (!viaTemporary_) return path_;
    std::string temporary = temporaryPath();
    // FilePlain passes startFromOriginal so append and read-write modes see the old bytes; FileGZ
    // passes false and starts empty.
    if (existed && startFromOriginal) {
        if (!copyFile(path_, temporary, true)) {
            abandonWrite();
            NEXLOR_THROW(FileException, FileError::CannotCopy, path_);
        }
    } else if (fileExists(temporary) && !deleteFile(temporary, true)) {
        // A copy left by a crashed write must not become part of this one.
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::CannotOpen, path_);
    }
    return temporary;
}

void FileBase::commitWrite() {
    std::string written = viaTemporary_ ? temporaryPath() : path_;
    // The data is flushed before the rename so the renamed file never points at content not yet on
    // disk.
    if (!Platform::syncFile(written)) {
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::Flush, path_);
    }
    // If another writer has taken the lock over, nothing is renamed and the file stays as that
    // writer left it.
    if (lock_ && !lock_->ownedHere()) {
        std::string lockPath = lock_->lockPath();
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::CannotUnlock, lockPath);
    }
    if (viaTemporary_ && !moveFile(written, path_, true)) {
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::Rename, "Failed to update the file \"" + path_);
    }
    // Cleared after the rename so a later abandonWrite does not treat the renamed file as a
    // leftover temporary.
    viaTemporary_ = false;
    bool directoryFlushed = Platform::syncDirectory(directoryOf(path_));
    if (lock_) {
        // Moved out first, so lock_ is empty even if unlock throws.
        std::unique_ptr<LockFile> lock = std::move(lock_);
        lock->unlock();
    }
    // By now the file is already replaced and the lock released; only the directory flush is
    // reported.
    if (!directoryFlushed)
        NEXLOR_THROW(FileException, FileError::Flush, path_ + "-->Updated, but its directory could not be flushed to disk.");
}

void FileBase::finishClose(bool streamClosed) {
    closed_ = true;
    // A file opened only for reading needs no commit.
    if (!(access_ & ACCESS_WRITE)) return;
    if (!streamClosed || writeFailed_) {
        abandonWrite();
        NEXLOR_THROW(FileException, FileError::CannotClose, path_);
    }
    try {
        commitWrite();
    } catch (FileException& e) {
        NEXLOR_TRACE(e);
        throw;
    }
}

void FileBase::abandonWrite() noexcept {
    // Moved out so lock_ is empty whatever follows; since the function is noexcept, an ownedHere
    // that throws counts as not ours and everything is left in place.
    std::unique_ptr<LockFile> lock = std::move(lock_);
    bool ours = true;
    try {
        ours = !lock || lock->ownedHere();
    } catch (...) {
        ours = false;
    }
    if (ours) {
        // Cleaned up while the lock still keeps other writers out.
        if (viaTemporary_) deleteFile(temporaryPath(), true);
        else if (lock && lock->recordedMissing()) deleteFile(path_, true);
        try {
            if (lock) lock->unlock();
        } catch (...) {
            // the lock file stays behind and stops counting once it has expired
        }
    }
    viaTemporary_ = false;
}

} // namespace Nexlor
