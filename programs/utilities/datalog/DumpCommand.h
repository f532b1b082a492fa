// `datalog dump [--format csv|json] [--force] [--meta] [--iso] FILE|DIR...`:
// prints the records of data logs with their column names (CsvWriter,
// JsonWriter; JSON values typed by their columns), or their meta blocks. Record data has the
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

class RecordWriter;

class DumpCommand {
public:
    struct Settings {
        bool json = false;
        bool force = false;
        // The meta blocks instead of the records.
        bool meta = false;
        // Times as ISO 8601 UTC instead of milliseconds since 1899-12-31.
        bool iso = false;
        // Files and folders (a folder stands for its *.data files).
        std::vector<std::string> files;
    };

    // Throws UsageError.
    static Settings settingsOf(const std::vector<std::string>& args);
    // 0 when every record was printed, 1 otherwise.
    static int run(const Settings& settings, std::ostream& out, std::ostream& err);

private:
    static int dumpFile(const std::string& path, const Settings& settings, RecordWriter& writer,
                        std::ostream& out, std::ostream& err, bool several);
};

} // namespace Nexlor::DataLogTool
