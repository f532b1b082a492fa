// Failures of the client's time values (kind 4, category "Time").
#pragma once

#include "Exception.h"

namespace Nexlor {

NEXLOR_EXCEPTION_CLASS(TimeException, 4, "Time");

namespace TimeError {
enum : unsigned {
    None = 0, Days = 1, Hours = 2, Minutes = 3, Seconds = 4, Year = 5, Month = 6, Day = 7,
    DateTime = 8, Ancient = 9, Input = 10
};
}

} // namespace Nexlor
