// POSIX backend of the error texts: the thread-safe strerror_r.
#include "../ErrorText.h"

#include <cstring>

namespace Nexlor::SkifferPlatform {

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "error " + std::to_string(error);
}

} // namespace Nexlor::SkifferPlatform
