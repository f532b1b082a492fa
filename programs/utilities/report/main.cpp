// nexlor-report: loads data logs into the usage store and reports from it (see README).
#include "ReportCommand.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

namespace {
std::atomic<bool> stopRequested{false};
extern "C" void onStop(int) { stopRequested = true; }
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The server stops in order on SIGINT and SIGTERM; any other command ends
    // at once (a load then leaves nothing of the file in hand).
    if (!args.empty() && args.front() == "serve") {
        struct sigaction action {};
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    return Nexlor::Report::runCommand(args, std::cout, std::cerr, &stopRequested);
}
