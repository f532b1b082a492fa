// The known name closest to a misspelt one ("lineparse" -> "line-parse"), by
// the fewest single-letter changes; none when every known name is far off.
#pragma once

#include <set>
#include <string>

namespace Nexlor {

std::string nearestName(const std::string& name, const std::set<std::string>& known);

} // namespace Nexlor
