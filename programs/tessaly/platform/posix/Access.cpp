#include "platform/Access.h"

#include <unistd.h>

namespace Nexlor::Platform {

bool mayRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool mayWriteIn(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

} // namespace Nexlor::Platform
