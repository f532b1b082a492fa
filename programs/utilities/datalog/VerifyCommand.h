// `datalog verify FILE...`: checks each file's signature and prints one line
// per file, "OK <file>" or "BAD <file>: <reason>" (FileVerdict). 0 when every
// file is good, 1 when any is not.
#pragma once

#include "CommandLine.h"

#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class VerifyCommand {
public:
    // The files; throws UsageError.
    static std::vector<std::string> filesOf(const std::vector<std::string>& args);
    static int run(const std::vector<std::string>& files, std::ostream& out);
};

} // namespace Nexlor::DataLogTool
