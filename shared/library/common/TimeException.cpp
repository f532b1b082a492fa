/*
 * Supplies the message table of TimeException: one entry for each TimeError code from 0 to 10,
 * each holding the code, a symbolic name and the text shown for it.
 */
#include "TimeException.h"

namespace Nexlor {

const std::vector<ExceptionCode>& TimeException::table() const {
    // The table is built once, on the first call, and lives for the rest of the program, so
    // callers may keep the returned reference.
    static const std::vector<ExceptionCode> codes = {
        {0, "TM_NONE", "No exception!"},
        {1, "TM_DAYS", "Days out of range: (0 - 24,855)."},
        {2, "TM_HOURS", "Hours out of range: (0-23)."},
        {3, "TM_MINUTES", "Minutes out of range: (0-59)."},
        {4, "TM_SECONDS", "Seconds out of range: (0-59)."},
        {5, "TM_YEAR", "Year out of range: (1970 - 2037)."},
        {6, "TM_MONTH", "Month out of range: (1 - 12)."},
        {7, "TM_DAY", "Day out of range: (1 - days of the month in question)."},
        {8, "TM_DATETIME", "Illegal date and/or time."},
        {9, "TM_ANCIENT", "Illegal date/time. Cannot have date before 01.01.1970 0:00:00!"},
        {10, "TM_INPUT", "Illegal input format."},
    };
    return codes;
}

} // namespace Nexlor
