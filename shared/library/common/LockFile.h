// The lock beside a file opened for writing: "<path>.lock", four text lines:
// locking time, expiry time, owner, and "original" (the file existed and the
// write goes through a temporary copy) or "missing" (the write creates it).
// The lock file is created in one step that fails when one exists, so of two
// writers only one gets it. A lock of another owner counts until its expiry
// time; one that cannot be read (empty, cut off, garbage) counts for one span
// from its last change and is then treated as expired.
#pragma once

#include "TimeSpan.h"

#include <string>

namespace Nexlor {

class LockFile {
public:
    LockFile(std::string protectedPath, std::string owner, TimeSpan span = TimeSpan(600));

    // Takes the lock, replacing an expired one or one of this owner: FileException
    // 18 when another owner's lock still counts, 17 when the lock file cannot be
    // written or an expired one cannot be removed.
    void lock(bool original);
    // Releases the lock: FileException 16 when another owner's lock still counts
    // or the lock file cannot be deleted.
    void unlock();
    // True when the lock file exists and names this owner.
    bool ownedHere() const;

    bool held() const { return held_; }
    bool recordedMissing() const { return missing_; }
    const std::string& lockPath() const { return lockPath_; }
    const std::string& owner() const { return owner_; }

    // Owner text of this process: "<host name>:<process id>".
    static std::string processOwner();
    // Owner text of one writer: the process's owner text and a number that no
    // other writer of this process gets, so two writers never share a lock.
    static std::string newWriterOwner();

private:
    enum class State { Absent, Ours, Counts, Expired };
    // What the lock file at the path means to this owner now.
    State inspect(const std::string& path) const;
    // Moves an expired lock out of the way. False when it turned out to be a
    // lock that still counts (it is put back); throws 17 when it cannot be moved.
    bool removeExpired();

    std::string protectedPath_;
    std::string lockPath_;
    std::string owner_;
    TimeSpan span_;
    bool held_ = false;
    bool missing_ = false;
};

} // namespace Nexlor
