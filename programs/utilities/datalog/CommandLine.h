// The arguments of one datalog command: options that take a value ("--out DIR"
// or "--out=DIR"), switches ("--force"), and the files. "--" ends the options,
// so a file may begin with "-". An unknown option, a missing value or an
// option given twice is a UsageError.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

// A command line that cannot be carried out as written (exit code 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                const std::set<std::string>& switches);

    std::optional<std::string> value(const std::string& option) const;
    bool has(const std::string& option) const;
    const std::vector<std::string>& files() const { return files_; }

private:
    void store(const std::string& option, const std::string& value);

    std::vector<std::pair<std::string, std::string>> options_;
    std::vector<std::string> files_;
};

} // namespace Nexlor::DataLogTool
