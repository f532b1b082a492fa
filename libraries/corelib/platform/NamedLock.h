// A machine-wide lock known by name: an exclusive flock on the file
// "<lock directory>/<name>.lock". The lock directory is NEXLOR_LOCK_DIR when
// set, else the first private one of /run/nexlor (made by the services),
// $XDG_RUNTIME_DIR, /tmp/nexlor-<account number> and $HOME/.nexlor (made if
// missing):
// private means no account but its owner may write in it, so no other
// account can take a lock first and hold the runs off. The kernel drops the
// lock when the process ends.
#pragma once

#include <string>

namespace NexlorCorelib::Platform {

class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    enum class Result { Taken, HeldElsewhere, Failed };
    Result tryTake(const std::string& name);
    // The lock on a file of the path given (created 0600 if missing, never
    // through a link), such as one in a folder the holder works in.
    Result tryTakeFile(const std::string& path);
    // The file that holds the lock of the name.
    static std::string pathOf(const std::string& name);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

long currentProcessId();

} // namespace NexlorCorelib::Platform
