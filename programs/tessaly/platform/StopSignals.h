// The stop request of the process: interrupt, terminate and abort signals set
// a flag that the run reads between source files.
#pragma once

namespace Nexlor::Platform {

void installStopHandler();
bool stopRequested();

} // namespace Nexlor::Platform
