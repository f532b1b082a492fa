/*
 * Supplies the code table of ProtocolException, where each entry pairs a number with a short name
 * and the message text for that number. The vector is a function-local static, built once on the
 * first call and shared by every later call, so the returned reference stays valid for the rest of
 * the program.
 */
#include "ProtocolException.h"

namespace Nexlor {

const std::vector<ExceptionCode>& ProtocolException::table() const {
    static const std::vector<ExceptionCode> codes = {
        {0, "TM_NONE", "No exception!"},
        {1, "PR_MEM", "Out of memory."},
        {2, "PR_MULTIPLE", "Multiple instances are not allowed."},
        {3, "PR_FATAL", "A fatal error occured."},
        {4, "PR_TYPE_LENGTH", "Illegal length of type."},
        {5, "PR_SEND", "Unable to send."},
        {6, "PR_RECEIVE", "Unable to receive."},
        {7, "PR_MISSING_LOGGER", "The protocol logger has not been registered."},
        {8, "PR_SOCKET_CLOSED", "Socket closed/socket error."},
        {9, "PR_TYPE", "Wrong type received."},
        {10, "PR_UNKNOWN", "An unknown error has occured."},
        {11, "PR_INVALID_JOB_NO", "Job-number is out of range."},
        {12, "PR_CANNOT_RUN", "Could not run job."},
        {13, "PR_PROCESS_ERROR", "Error while running process."},
        {15, "PR_THREAD_ERROR", "Error while running thread."},
        {16, "PR_JOB_UNDEF", "Job not defined."},
    };
    return codes;
}

} // namespace Nexlor
