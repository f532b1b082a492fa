// POSIX environment.
#include "../Environment.h"

#include <cstdlib>

namespace NexlorCorelib::Platform {

// A set but empty variable gives true with an empty value; only an unset one gives false.
bool environmentVariable(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (!text) return false;
    value = text;
    return true;
}

} // namespace NexlorCorelib::Platform
