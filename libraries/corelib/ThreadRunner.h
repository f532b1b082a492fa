// The owner of a set of threads addressed by ids that are unique in the
// process (one counter for all runners, starting at 1).
#pragma once

#include "Thread.h"
#include "ThreadLock.h"
#include "Throws.h"

#include <map>
#include <memory>

namespace NexlorCorelib {

class ThreadRunner : public Throws {
public:
    NEXLOR_EXCEPTION(CreateThread_NullParameter);
    NEXLOR_EXCEPTION(CreateThread_OutOfMemory);
    NEXLOR_EXCEPTION(Thread_NotFound);
    NEXLOR_EXCEPTION(Start_FailedToStart);
    NEXLOR_EXCEPTION(Stop_FailedToStop);
    NEXLOR_EXCEPTION(Kill_FailedToKill);

    ThreadRunner() = default;
    ~ThreadRunner() override;

    // Every owned object must be present (CreateThread_NullParameter); they are
    // released with the thread.
    int createThread(const std::string& name, Thread::Routine routine,
                     std::vector<std::shared_ptr<void>> ownedObjects = {});
    void start(int id);
    void stop(int id);
    void kill(int id);
    // The thread of an id; Thread_NotFound when there is none.
    Thread& thread(int id);
    // Stops (if running), waits for and forgets a thread.
    void destroyThread(int id);

private:
    Thread& find(int id);

    ThreadLock lock_;
    std::map<int, std::unique_ptr<Thread>> threads_;
};

} // namespace NexlorCorelib
