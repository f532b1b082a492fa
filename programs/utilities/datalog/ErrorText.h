// One line for people from a data-log library exception: the texts of it and
// of the exceptions it wraps, joined by ": " (its name when none has a text).
#pragma once

#include "Exception.h"

#include <string>

namespace Nexlor::DataLogTool {

std::string errorText(const NexlorCorelib::Exception& e);

} // namespace Nexlor::DataLogTool
