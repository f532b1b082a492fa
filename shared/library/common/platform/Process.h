// Process-level services of the client: signals, host name, process id.
#pragma once

#include <csignal>
#include <string>

namespace Nexlor::Platform {

// Installs one handler for abort, interrupt and terminate that sets *flag to 1,
// and makes writes to a closed socket fail instead of raising SIGPIPE.
void installStopHandler(volatile std::sig_atomic_t* flag);
std::string hostName();
long processId();

} // namespace Nexlor::Platform
