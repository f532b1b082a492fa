// Old files that pile up beside a run: the sources renamed to ".parsed" and
// the log files set aside by rotation. The configuration may keep them for an
// age, to a count, or both (tessaly.retention.*); without an entry nothing is
// removed. The newest files are kept; a file is removed when it is older than
// the age or beyond the count.
#pragma once

#include "ConfAgent.h"
#include "Logger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nexlor {

class Retention {
public:
    struct Limits {
        std::optional<std::int64_t> ageMs;
        std::optional<std::uint64_t> count;
        bool any() const { return ageMs || count; }
    };

    // The limits of `prefix` ("parsed" or "log") from tessaly.retention.<prefix>-age and -count.
    static Limits configured(NexlorCorelib::ConfAgent& agent, const std::string& prefix);

    // Removes the files of `dir` whose names match `pattern` beyond the limits,
    // as of `nowUnixMs`; the paths that could not be removed are returned.
    static std::vector<std::string> apply(const std::string& dir, const std::string& pattern, const Limits& limits,
                                          std::int64_t nowUnixMs, NexlorCorelib::Logger& logger);
};

} // namespace Nexlor
