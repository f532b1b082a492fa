// Learning why a connection to the server failed. The connection itself is
// made by the library's socket, which reports only which step failed; this
// looks the name up again and, when asked, repeats the attempt once to hear
// the system's reason ("Connection refused", "Network is unreachable").
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::SkifferPlatform {

// The IPv4 address the name stands for, as dotted text; false with the
// resolver's reason ("Name or service not known") when it has none.
bool resolveAddress(const std::string& host, std::string& address, std::string& reason);
// Tries address:port once, waiting at most timeoutMs, and closes the connection
// again at once. The system's reason for a failure; empty when it went through.
std::string connectProblem(const std::string& address, std::uint16_t port, int timeoutMs);

} // namespace Nexlor::SkifferPlatform
