/*
 * Splits arguments into options and files in one left-to-right pass. A value option takes the text
 * after "=" or else the next argument, while a switch must match the whole argument. store()
 * rejects repeats, so value() finds at most one entry per name.
 */
#include "CommandLine.h"

namespace Nexlor::DataLogTool {

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                         const std::set<std::string>& switches) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", or any argument after "--", is a file even when it starts with "-".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        auto equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        // Without "=" the next argument is taken whatever it is, so "--out --force" gives --out
        // the value "--force".
        if (valueOptions.count(name)) {
            if (equals != std::string::npos) store(name, arg.substr(equals + 1));
            else if (i + 1 < args.size()) store(name, args[++i]);
            else throw UsageError("option " + name + " needs a value");
        } else if (switches.count(arg)) {
            store(arg, "");
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
}

void CommandLine::store(const std::string& option, const std::string& value) {
    if (has(option)) throw UsageError("option " + option + " is given more than once");
    options_.emplace_back(option, value);
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    for (const auto& [name, value] : options_)
        if (name == option) return value;
    return std::nullopt;
}

bool CommandLine::has(const std::string& option) const { return value(option).has_value(); }

} // namespace Nexlor::DataLogTool
