// Learning why the collector could not listen. The library's socket only says
// that it failed; this repeats the steps once to hear the system's reason
// ("Address already in use") and lets go of the address again at once.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::CollectorPlatform {

// The reason address:port cannot be listened on; empty when it can (now).
std::string listenProblem(const std::string& address, std::uint16_t port);

} // namespace Nexlor::CollectorPlatform
