// Identity of the running process and thread.
#pragma once

namespace NexlorCorelib::Platform {

long processId();
// The system's id of the calling thread.
long threadId();

} // namespace NexlorCorelib::Platform
