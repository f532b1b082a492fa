// One usage record as the store keeps it: a use (or one piece of a use that
// the log parser cut at its resolution) of a feature, from start to end.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::Usage {

struct UsageRecord {
    std::string module, datatype;
    std::string server, product, feature, featureVersion, user, host, status;
    std::int64_t licenses = 1;
    std::int64_t startMs = 0; // since 1970-01-01T00:00:00Z
    std::int64_t endMs = 0;
    // The same for every piece of one use: a digest of everything of the
    // record but its start and length (see UsageFileReader).
    std::int64_t useKey = 0;
};

} // namespace Nexlor::Usage
