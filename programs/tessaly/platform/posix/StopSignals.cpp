/*
 * Installs one handler for abort, interrupt and terminate; it only sets a sig_atomic_t flag, which
 * stopRequested reads.
 */
#include "platform/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace Nexlor::Platform {

namespace {

volatile std::sig_atomic_t stop = 0;

void onSignal(int) { stop = 1; }

} // namespace

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

bool stopRequested() { return stop != 0; }

} // namespace Nexlor::Platform
