// What this process may do with a path, for the configuration check: read a
// file, list and write a folder.
#pragma once

#include <string>

namespace Nexlor::Platform {

bool mayRead(const std::string& path);
// A folder this process may create, rename and delete files in.
bool mayWriteIn(const std::string& dir);

} // namespace Nexlor::Platform
