// The command-line parser: option descriptors registered by the application
// and its components, parsing of the argument vector against them, queries for
// the options given and their values, and the usage text. Failures are
// reported through the result and a message; nothing is thrown.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace NexlorCorelib {

enum OptionKind : int { Positional = 0, Flag = 1, Argument = 2, Choice = 3, Assignment = 4, Rest = 5 };

struct OptionDescriptor {
    unsigned sequence = 0;
    OptionKind kind = Flag;
    char shortLetter = 0;
    std::string longName;
    std::set<std::string> choices;
    std::string help;
    std::string value;

    bool takesValue() const { return kind >= Argument; }
};

// Look-up order of registered options: kind, then with a short letter first, by
// letter, then with a long name first, by name.
struct OptionOrder {
    bool operator()(const OptionDescriptor& a, const OptionDescriptor& b) const;
};

class CmdParser {
public:
    CmdParser() = default;

    bool addOption(const std::string& help, OptionKind kind, char shortLetter, const std::string& longName,
                   const std::set<std::string>& choices = {});
    bool addFlag(const std::string& help, char shortLetter, const std::string& name) {
        return addOption(help, Flag, shortLetter, name);
    }
    bool addArgument(const std::string& help, char shortLetter, const std::string& name,
                     const std::set<std::string>& choices = {}) {
        return addOption(help, Argument, shortLetter, name, choices);
    }
    bool addChoice(const std::string& help, char shortLetter, const std::string& name,
                   const std::set<std::string>& choices) {
        return addOption(help, Choice, shortLetter, name, choices);
    }

    // Runs once: the executable name, the built-in options (help '?', version,
    // revision, debug, and '-c' when asked), and whether extra positional
    // arguments are allowed.
    void setup(const std::string& applicationName, bool withBuiltIns, bool allowExtraArguments,
               bool withConfigurationOption);

    // Token 0 is the executable. On failure `message` says why; on success it
    // holds the usage, version or revision text when one of those was asked for.
    bool parse(const std::vector<std::string>& tokens, std::string& message);
    bool parse(int argc, const char* const* argv, std::string& message);

    bool isSet(char shortLetter) const;
    bool isSet(const std::string& longName) const;
    bool getValue(const std::string& longName, std::string& value) const;
    bool getValue(char shortLetter, std::string& value) const;
    bool getMappedValue(const std::string& longName, int& number, const std::map<std::string, int>& table) const;
    // The positional arguments in order.
    std::vector<std::string> positionalValues() const;

    std::string usage() const;

    const std::string& version() const { return version_; }
    const std::string& revision() const { return revision_; }
    void setVersion(const std::string& version) { version_ = version; }
    void setRevision(const std::string& revision) { revision_ = revision; }
    const std::string& executableName() const { return executable_; }
    const std::vector<std::string>& tokens() const { return tokens_; }
    unsigned nameWidth() const { return width_; }

private:
    bool optionToken(const std::vector<std::string>& tokens, std::size_t& index, std::string& message);
    bool assignmentToken(const std::string& token, std::string& message);
    bool positional(const std::string& token, std::string& message);
    const OptionDescriptor* findShort(char letter) const;
    const OptionDescriptor* findLong(const std::string& name) const;
    static bool isAssignmentToken(const std::string& token);

    std::vector<std::string> tokens_;
    std::set<OptionDescriptor, OptionOrder> options_;
    unsigned width_ = 4;
    std::vector<OptionDescriptor> positionals_;
    bool allowExtraArguments_ = false;
    std::string executable_;
    std::multiset<OptionDescriptor, OptionOrder> parsed_;
    std::vector<OptionDescriptor> parsedPositionals_;
    std::size_t positionalCursor_ = 0;
    std::string version_ = "6.3.0.0";
    std::string revision_ = "17949";
    bool initialised_ = false;
    std::string cluster_;
    std::size_t nextSlot_ = 0;
};

} // namespace NexlorCorelib
