// `datalog wrap`: turns plain license-manager logs into signed raw data logs,
// as the collection job would, for the log parser to read. Each input line
// becomes one raw line (a trailing carriage return dropped); the file is
// written through DataLog and finalised as "Nexlor-<name>-<time>-NN.data" in the
// output directory, never replacing a file. A file holding a line that a
// data-log reader would take for structure (one beginning with "@META:",
// "@DATA:" or "@SIGNATURE:") or that cannot be read whole is refused, and
// nothing of it stays behind. Prints the path of each file written.
#pragma once

#include "CommandLine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class WrapCommand {
public:
    struct Settings {
        std::string outDir = ".";
        std::string host;     // empty: this machine's host name
        std::string module = "quelvo";
        std::string datatype = "log";
        std::optional<std::uint64_t> time; // none: each file's modification time
        std::vector<std::string> files;
    };

    static constexpr const char* kLead = "Nexlor";
    static constexpr const char* kApplication = "collector";

    // Throws UsageError.
    static Settings settingsOf(const std::vector<std::string>& args);
    // An instant as milliseconds since 1899-12-31 UTC, or ISO 8601 text with a
    // time of day ("2024-03-01T06:00:00Z", "...+01:00", local without a zone).
    static std::optional<std::uint64_t> parseTime(const std::string& text);
    // The structure marker a line begins with, or null for a plain line.
    static const char* structureMarker(const std::string& line);

    // 0 when every file was written, 1 when any was refused or failed.
    static int run(const Settings& settings, std::ostream& out, std::ostream& err);

    // Writes one raw data log of the lines `next` hands out (false at their
    // end) into `dir`, with the meta of the settings and `time`, and returns
    // its path. Throws std::runtime_error with the reason, leaving nothing.
    static std::string writeRawLog(const std::string& dir, const Settings& settings, std::uint64_t time,
                                   const std::function<bool(std::string&)>& next);

private:
    // Writes one file and returns its path; throws Refusal with the reason.
    static std::string wrapFile(const std::string& input, const Settings& settings);
};

} // namespace Nexlor::DataLogTool
