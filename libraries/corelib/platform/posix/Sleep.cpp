// The real wait, replaceable by tests.
#include "../Sleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace NexlorCorelib::Platform {

namespace {
// Guards every read and swap of current; an empty current means the real wait.
std::mutex guard;
SleepFunction current;
} // namespace

void sleepMilliseconds(unsigned milliseconds) {
    SleepFunction f;
    {
        std::lock_guard<std::mutex> lock(guard);
        // Copied under the lock and called outside it, so a long replacement never blocks
        // setSleepFunction.
        f = current;
    }
    if (f) f(milliseconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Returns the previous function so a test can put it back.
SleepFunction setSleepFunction(SleepFunction replacement) {
    std::lock_guard<std::mutex> lock(guard);
    SleepFunction previous = std::move(current);
    current = std::move(replacement);
    return previous;
}

} // namespace NexlorCorelib::Platform
