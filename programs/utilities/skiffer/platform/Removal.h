// Whether this process could remove a directory entry (or rename it inside its
// directory, which needs the same rights), asked before the entry is sent or
// renamed so that a file is never delivered when it cannot be taken away after.
#pragma once

#include <string>

namespace Nexlor::SkifferPlatform {

// Why the entry could not be removed, in the system's words with the cause
// ("Permission denied (no write permission in its directory)"); empty when it can.
std::string removalProblem(const std::string& path);

} // namespace Nexlor::SkifferPlatform
