// A named lock between processes (the single-instance guard): held by one
// process at a time under the global object name of the given name. Taking it
// within a budget of N ms tries at elapsed 0, 13, 26 ... below N, waiting 13 ms
// between tries (8 tries for 100 ms). The kernel drops it when the process ends.
#pragma once

#include "platform/NamedLock.h"

#include <string>

namespace NexlorCorelib {

class ProcessLock {
public:
    enum class Result { Taken, HeldElsewhere, Error };
    static constexpr unsigned kStepMilliseconds = 13;

    explicit ProcessLock(const std::string& name);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // One attempt.
    Result takeOnce();
    // Attempts within the budget; true when taken (or already held by this process).
    bool take(unsigned budgetMilliseconds);
    // Lowers the hold count; the lock goes at 0.
    void release();

    const std::string& objectName() const { return objectName_; }
    int holdCount() const { return holdCount_; }
    long holder() const { return holder_; }

private:
    std::string objectName_;
    Platform::NamedLock lock_;
    long holder_ = 0;
    int holdCount_ = 0;
};

} // namespace NexlorCorelib
