// The one wait of the core library (retries of file operations and locks).
// Tests replace it so that they never spend the real milliseconds.
#pragma once

#include <functional>

namespace NexlorCorelib::Platform {

using SleepFunction = std::function<void(unsigned milliseconds)>;

void sleepMilliseconds(unsigned milliseconds);
// Replaces the wait; an empty function restores the real one. Returns the previous.
SleepFunction setSleepFunction(SleepFunction replacement);

} // namespace NexlorCorelib::Platform
