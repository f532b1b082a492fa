// POSIX backend of the process check: signal 0 asks without sending anything.
#include "../ProcessAlive.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace Nexlor::CollectorPlatform {

bool processAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace Nexlor::CollectorPlatform
