// `datalog dump [--format csv|json] [--force] FILE`: prints the records of a
// data log with their column names (CsvWriter, JsonWriter). Record data has the
// columns of each block's columns line, string fields unescaped; other data
// (raw lines) has one column "line". A file whose signature is not valid is
// refused unless --force is given. A record line whose field count differs
// from its columns is named on the error stream and left out.
#pragma once

#include "CommandLine.h"

#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class DumpCommand {
public:
    struct Settings {
        bool json = false;
        bool force = false;
        std::string file;
    };

    // Throws UsageError.
    static Settings settingsOf(const std::vector<std::string>& args);
    // 0 when every record was printed, 1 otherwise.
    static int run(const Settings& settings, std::ostream& out, std::ostream& err);
};

} // namespace Nexlor::DataLogTool
