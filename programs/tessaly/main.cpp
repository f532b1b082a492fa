// The log parser's entry point: exit code 0 when the run went through (and for
// help, version and revision), 2 otherwise.
#include "Tessaly.h"
#include "platform/StopSignals.h"

int main(int argc, char** argv) {
    Nexlor::Platform::installStopHandler();
    try {
        Nexlor::Tessaly application(argc, argv);
        if (application.startupState() == NexlorCorelib::AppFrame::Finished) return 0;
        if (application.startupState() != NexlorCorelib::AppFrame::Failed && application.configure())
            return application.guardedRun();
        return 2;
    } catch (...) {
        return 2;
    }
}
