// Whether a process still runs, to tell the unfinished files of a running
// collector from those a stopped or killed one left behind.
#pragma once

namespace Nexlor::CollectorPlatform {

// True when a process with this id exists (whoever owns it).
bool processAlive(long pid);

} // namespace Nexlor::CollectorPlatform
