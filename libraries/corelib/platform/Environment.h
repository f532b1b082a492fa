// Environment variables of the process.
#pragma once

#include <string>

namespace NexlorCorelib::Platform {

// True and the value when the variable is set (possibly empty).
bool environmentVariable(const std::string& name, std::string& value);

} // namespace NexlorCorelib::Platform
