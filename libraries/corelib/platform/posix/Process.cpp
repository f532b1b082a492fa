// Process and thread ids from the kernel.
#include "../Process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

long processId() { return static_cast<long>(::getpid()); }
long threadId() { return static_cast<long>(::syscall(SYS_gettid)); }

} // namespace NexlorCorelib::Platform
