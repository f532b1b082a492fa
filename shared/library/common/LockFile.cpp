#include "LockFile.h"

#include "DateTime.h"
#include "FileException.h"
#include "FileOperations.h"
#include "platform/Process.h"

#include <fstream>

namespace Nexlor {

LockFile::LockFile(std::string protectedPath, std::string owner, TimeSpan span)
    : protectedPath_(std::move(protectedPath)), lockPath_(protectedPath_ + ".lock"), owner_(std::move(owner)),
      span_(span) {}

std::string LockFile::processOwner() { return Platform::hostName() + ":" + std::to_string(Platform::processId()); }

bool LockFile::heldByOther() const {
    std::ifstream in(lockPath_);
    if (!in) return false;
    std::string lockedAt, expires, owner;
    std::getline(in, lockedAt);
    std::getline(in, expires);
    std::getline(in, owner);
    if (owner == owner_) return false;
    try {
        return DateTime::now().value() < DateTime::fromText(expires).value();
    } catch (const Exception&) {
        return true; // an unreadable lock from someone else is respected
    }
}

void LockFile::lock(bool original) {
    if (heldByOther()) NEXLOR_THROW(FileException, FileError::IsLocked, protectedPath_);
    DateTime now = DateTime::now();
    std::ofstream out(lockPath_, std::ios::trunc);
    out << now.toText() << "\n"
        << (now + span_).toText() << "\n"
        << owner_ << "\n"
        << (original ? "original" : "missing") << "\n";
    out.flush();
    if (!out) NEXLOR_THROW(FileException, FileError::CannotLock, lockPath_);
    held_ = true;
    missing_ = !original;
}

void LockFile::unlock() {
    if (heldByOther()) NEXLOR_THROW(FileException, FileError::CannotUnlock, lockPath_);
    if (fileExists(lockPath_) && !deleteFile(lockPath_, true))
        NEXLOR_THROW(FileException, FileError::CannotUnlock, lockPath_);
    held_ = false;
}

} // namespace Nexlor
