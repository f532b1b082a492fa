// The data-log tool's calls for a new key file: random bytes from the system,
// and a file written so that only its owner and one group can read it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Nexlor::DataLogToolPlatform {

// `count` random bytes from the system's generator; false when it fails.
bool randomBytes(std::size_t count, std::vector<unsigned char>& bytes);

// Writes the content to `path` with mode 0640, group `group` (unchanged when
// empty), through a temporary file in the same folder, flushed, then renamed;
// an existing file is replaced only when `replace`. False with the reason.
bool writePrivateFile(const std::string& path, const std::string& content, const std::string& group, bool replace,
                      std::string& reason);

// True when the system knows a group of this name.
bool groupExists(const std::string& group);

} // namespace Nexlor::DataLogToolPlatform
