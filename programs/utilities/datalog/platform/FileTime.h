// The data-log tool's own operating-system call: when a file last changed.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::DataLogToolPlatform {

// Milliseconds since 1970-01-01T00:00:00Z of the file's last modification;
// false when the file cannot be looked at.
bool modificationTime(const std::string& path, std::int64_t& unixMilliseconds);

} // namespace Nexlor::DataLogToolPlatform
