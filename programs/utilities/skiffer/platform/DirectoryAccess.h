// What the client may do in a data directory: whether it can be searched at
// all, and whether users other than its owner may drop files into it.
#pragma once

#include <string>

namespace Nexlor::SkifferPlatform {

// Why the directory cannot be listed and its files looked at, in the system's
// words ("No such file or directory", "Not a directory", "Permission denied");
// empty when it can.
std::string searchProblem(const std::string& dir);
// True when every local user may create files in the directory (as in /tmp).
bool writableByOthers(const std::string& dir);

} // namespace Nexlor::SkifferPlatform
