// `datalog keygen [--out FILE] [--group G] [--force]`: writes a new signature
// key file with fresh random values for every key (md5-iv, aes-key, des-key,
// des-old-key), mode 0640 and group G (default "nexlor" when the system has
// it), at the path the tools read keys from unless --out names another. An
// existing file is kept unless --force: its keys sign the data logs already
// written.
#pragma once

#include "CommandLine.h"

#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class KeygenCommand {
public:
    struct Settings {
        std::string file;
        std::string group;
        bool force = false;
    };

    // Throws UsageError.
    static Settings settingsOf(const std::vector<std::string>& args);
    // 0 when the file was written, 1 otherwise.
    static int run(const Settings& settings, std::ostream& out, std::ostream& err);
};

} // namespace Nexlor::DataLogTool
