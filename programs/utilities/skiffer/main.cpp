// skiffer: sends finished data files to the collecting server.
// Exit codes: 0 the run was carried out, 2 no settings, 21 another instance runs.
// Built for installation, SKIFFER_DATA_DIR and SKIFFER_CONFIG_FILE name the
// installation's default data directory and configuration file.
#include "Monopoly.h"
#include "Skiffer.h"
#include "platform/Process.h"

#include <iostream>

namespace {

Nexlor::SkifferDefaults defaults() {
#if defined(SKIFFER_DATA_DIR) && defined(SKIFFER_CONFIG_FILE)
    return {SKIFFER_DATA_DIR, SKIFFER_CONFIG_FILE};
#else
    return {};
#endif
}

} // namespace

int main(int argc, char** argv) {
    Nexlor::Monopoly guard("NexlorSkiffer");
    if (!guard.enforce()) return 21;
    Nexlor::Platform::installStopHandler(&Nexlor::Skiffer::stopFlag);

    Nexlor::Skiffer skiffer(std::cout, defaults());
    if (!skiffer.establishSettings(std::vector<std::string>(argv, argv + argc))) {
        std::cout.flush();
        guard.relax();
        return 2;
    }
    skiffer.run();
    std::cout.flush();
    guard.relax();
    return 0;
}
