// The lock beside a file opened for writing: "<path>.lock", four text lines:
// locking time, expiry time, owner, and "original" (the file existed and the
// write goes through a temporary copy) or "missing" (the write creates it).
// A lock held by another owner blocks until its expiry time has passed.
#pragma once

#include "TimeSpan.h"

#include <string>

namespace Nexlor {

class LockFile {
public:
    LockFile(std::string protectedPath, std::string owner, TimeSpan span = TimeSpan(600));

    // Takes the lock: FileException 18 when another owner holds an unexpired
    // lock, 17 when the lock file cannot be written.
    void lock(bool original);
    // Releases the lock: FileException 16 when another owner holds an
    // unexpired lock or the lock file cannot be deleted.
    void unlock();

    bool held() const { return held_; }
    bool recordedMissing() const { return missing_; }
    const std::string& lockPath() const { return lockPath_; }
    const std::string& owner() const { return owner_; }

    // Owner text of this process: "<host name>:<process id>".
    static std::string processOwner();

private:
    // True when the lock file names another owner and has not expired.
    bool heldByOther() const;

    std::string protectedPath_;
    std::string lockPath_;
    std::string owner_;
    TimeSpan span_;
    bool held_ = false;
    bool missing_ = false;
};

} // namespace Nexlor
