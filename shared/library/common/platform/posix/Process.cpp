// Signals through sigaction; host name and process id from the system.
#include "../Process.h"

#include <unistd.h>

namespace Nexlor::Platform {

namespace {
// Set before the handlers are installed, so a signal arriving afterwards always finds the flag.
// The handler only stores into a sig_atomic_t, one of the few things a signal handler may do.
volatile std::sig_atomic_t* stopFlag = nullptr;

extern "C" void onStopSignal(int) {
    if (stopFlag) *stopFlag = 1;
}
} // namespace

void installStopHandler(volatile std::sig_atomic_t* flag) {
    stopFlag = flag;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // sa_flags stays zero, so SA_RESTART is not set and a blocking call interrupted by one of
    // these signals returns EINTR, letting the caller notice the flag.
    for (int signal : {SIGABRT, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::string hostName() {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even if a long name is
    // cut off without one.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return "unknown";
    return buffer;
}

long processId() { return static_cast<long>(::getpid()); }

} // namespace Nexlor::Platform
