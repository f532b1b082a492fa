// Who owns a directory entry and who the client runs as.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::SkifferPlatform {

using UserId = std::uint32_t;

// The effective user of this process.
UserId currentUser();
// Owner of the entry itself (a symbolic link's own owner, not its target's);
// false when the entry cannot be looked at.
bool entryOwner(const std::string& path, UserId& owner);
// The account name of a user, or its number as text when it has none.
std::string userName(UserId user);

} // namespace Nexlor::SkifferPlatform
