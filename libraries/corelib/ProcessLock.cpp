/*
 * Wraps a platform named lock with a hold count, so nested takes by the holding process need as
 * many release calls before the lock goes.
 */
#include "ProcessLock.h"

#include "StringTools.h"
#include "platform/Sleep.h"

namespace NexlorCorelib {

ProcessLock::ProcessLock(const std::string& name) : objectName_(StringTools::globalObjectName(name)) {}

ProcessLock::~ProcessLock() {
    // Releases the lock whatever count is still outstanding.
    holdCount_ = 0;
    lock_.release();
}

ProcessLock::Result ProcessLock::takeOnce() {
    if (objectName_.empty()) return Result::Error;
    if (lock_.held()) return Result::HeldElsewhere;
    switch (lock_.tryTake(objectName_)) {
    case Platform::NamedLock::Result::Taken:
        holder_ = Platform::currentProcessId();
        ++holdCount_;
        return Result::Taken;
    case Platform::NamedLock::Result::HeldElsewhere: return Result::HeldElsewhere;
    case Platform::NamedLock::Result::Failed: break;
    }
    return Result::Error;
}

bool ProcessLock::take(unsigned budgetMilliseconds) {
    // A zero budget makes no attempt and returns false; a re-entry only raises the count, because
    // takeOnce reports an already held lock as held elsewhere.
    for (unsigned elapsed = 0; elapsed < budgetMilliseconds; elapsed += kStepMilliseconds) {
        if (holder_ == Platform::currentProcessId() && holdCount_ > 0) {
            ++holdCount_;
            return true;
        }
        if (takeOnce() == Result::Taken) return true;
        Platform::sleepMilliseconds(kStepMilliseconds);
    }
    return false;
}

void ProcessLock::release() {
    // A release without a hold is ignored.
    if (holdCount_ == 0) return;
    if (--holdCount_ == 0) {
        lock_.release();
        holder_ = 0;
    }
}

} // namespace NexlorCorelib
