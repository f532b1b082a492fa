// What this process may do with a path, for the configuration check: read a
// file, list and write a folder.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::Platform {

bool mayRead(const std::string& path);
// A folder this process may create, rename and delete files in.
bool mayWriteIn(const std::string& dir);
// When the file last changed, in milliseconds since 1970; false when it cannot be looked at.
bool modificationTime(const std::string& path, std::int64_t& unixMilliseconds);

} // namespace Nexlor::Platform
