#include "LockFile.h"

#include "DateTime.h"
#include "FileException.h"
#include "FileOperations.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <atomic>
#include <fstream>

namespace Nexlor {

LockFile::LockFile(std::string protectedPath, std::string owner, TimeSpan span)
    : protectedPath_(std::move(protectedPath)), lockPath_(protectedPath_ + ".lock"), owner_(std::move(owner)),
      span_(span) {}

std::string LockFile::processOwner() { return Platform::hostName() + ":" + std::to_string(Platform::processId()); }

std::string LockFile::newWriterOwner() {
    static std::atomic<unsigned long> writers{0};
    return processOwner() + ":" + std::to_string(++writers);
}

LockFile::State LockFile::inspect(const std::string& path) const {
    std::ifstream in(path);
    std::string lockedAt, expires, owner;
    std::getline(in, lockedAt);
    std::getline(in, expires);
    std::getline(in, owner);
    if (!owner.empty() && owner == owner_) return State::Ours;
    std::int64_t now = Platform::nowSeconds();
    if (!owner.empty()) {
        try {
            return now < DateTime::fromText(expires).value() ? State::Counts : State::Expired;
        } catch (const Exception&) {
            // no readable expiry time: judged by its age below
        }
    }
    std::int64_t changed = 0;
    if (!Platform::modificationTime(path, changed)) return State::Absent;
    return now - changed < span_.value() ? State::Counts : State::Expired;
}

bool LockFile::ownedHere() const { return inspect(lockPath_) == State::Ours; }

bool LockFile::removeExpired() {
    // Moved to a name of this owner's first, so that of two writers that both
    // judged it expired only one removes it, and a lock written meanwhile survives.
    std::string tag = owner_;
    for (char& c : tag)
        if (c == '/') c = '_';
    std::string aside = lockPath_ + "." + tag + ".expired";
    if (!Platform::renameReplace(lockPath_, aside)) {
        if (!Platform::pathExists(lockPath_)) return true; // gone meanwhile
        NEXLOR_THROW(FileException, FileError::CannotLock, lockPath_);
    }
    if (inspect(aside) == State::Counts) {
        // Another writer took the lock between the look and the move: give it back.
        if (!Platform::renameNoReplace(aside, lockPath_)) Platform::removeFile(aside);
        return false;
    }
    Platform::removeFile(aside);
    return true;
}

void LockFile::lock(bool original) {
    std::int64_t now = Platform::nowSeconds();
    DateTime lockedAt(static_cast<std::int32_t>(now));
    std::string content = lockedAt.toText() + "\n" + (lockedAt + span_).toText() + "\n" + owner_ + "\n" +
                          (original ? "original" : "missing") + "\n";
    // An expired lock that was moved away may be replaced by another writer's
    // before this one is created: then that writer has it.
    for (int round = 0; round < 3; ++round) {
        switch (Platform::createExclusive(lockPath_, content)) {
        case Platform::CreateResult::Created:
            held_ = true;
            missing_ = !original;
            return;
        case Platform::CreateResult::Failed:
            NEXLOR_THROW(FileException, FileError::CannotLock, lockPath_);
        case Platform::CreateResult::Exists:
            break;
        }
        State state = inspect(lockPath_);
        if (state == State::Counts || (state != State::Absent && !removeExpired()))
            NEXLOR_THROW(FileException, FileError::IsLocked, protectedPath_);
    }
    NEXLOR_THROW(FileException, FileError::IsLocked, protectedPath_);
}

void LockFile::unlock() {
    State state = inspect(lockPath_);
    if (state == State::Counts) NEXLOR_THROW(FileException, FileError::CannotUnlock, lockPath_);
    if (state != State::Absent && !deleteFile(lockPath_, true))
        NEXLOR_THROW(FileException, FileError::CannotUnlock, lockPath_);
    held_ = false;
}

} // namespace Nexlor
