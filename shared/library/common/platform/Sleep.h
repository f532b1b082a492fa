// The one wait of the client library. Retries and polls wait through it, so a
// test can replace it and never spend real seconds.
#pragma once

#include <functional>

namespace Nexlor::Platform {

using SleepFunction = std::function<void(unsigned milliseconds)>;

void sleepMilliseconds(unsigned milliseconds);
// Replaces the wait; an empty function restores the real one. Returns the previous.
SleepFunction setSleepFunction(SleepFunction replacement);

} // namespace Nexlor::Platform
