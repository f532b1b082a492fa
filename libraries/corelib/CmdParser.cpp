/*
 * Parses a command line against registered descriptors: flags, value-taking options, choices,
 * option=value assignments, rest-of-line options and positional slots. setup() registers the
 * built-in options once. parse() resets all per-run state, takes the first token as the
 * executable, sorts each later token into option, cluster, assignment or positional, then turns
 * help, version or revision into the message text and applies --debug to the process-wide log
 * level. Parsed entries are copies of the registered descriptors carrying their values, which
 * isSet, getValue and positionalValues read back; usage() lays the options out in registration
 * order.
 */
#include "CmdParser.h"

#include "Logger.h"
#include "StringTools.h"

#include <cctype>
#include <tuple>

namespace NexlorCorelib {

// By this key two descriptors compare equal when kind, letter and long name match, while help,
// choices and value play no part; lettered options sort before letter-less ones.
bool OptionOrder::operator()(const OptionDescriptor& a, const OptionDescriptor& b) const {
    auto key = [](const OptionDescriptor& d) {
        return std::make_tuple(static_cast<int>(d.kind), d.shortLetter == 0, static_cast<unsigned char>(d.shortLetter),
                               d.longName.empty(), d.longName);
    };
    return key(a) < key(b);
}

bool CmdParser::addOption(const std::string& help, OptionKind kind, char shortLetter, const std::string& longName,
                          const std::set<std::string>& choices) {
    OptionDescriptor d;
    // Counts only inserted options, so these get 0, 1, 2 and so on in the order added, which
    // usage() uses to list them.
    d.sequence = static_cast<unsigned>(options_.size());
    d.kind = kind;
    d.shortLetter = shortLetter;
    d.longName = longName;
    d.choices = choices;
    d.help = help;
    if (kind == Positional) {
        // A positional slot is described by its help text alone.
        if (shortLetter != 0 || !longName.empty() || !choices.empty()) return false;
        positionals_.push_back(d);
        return true;
    }
    if (kind == Choice && choices.empty()) return false;
    if (shortLetter == 0 && longName.empty()) return false;
    if (options_.count(d)) return false;
    options_.insert(d);
    // The width grows to the longest long name plus 4 and sets the padding column in usage().
    width_ = std::max<unsigned>(width_, static_cast<unsigned>(longName.size()) + 4);
    return true;
}

void CmdParser::setup(const std::string& applicationName, bool withBuiltIns, bool allowExtraArguments,
                      bool withConfigurationOption) {
    // Only the first call counts; later calls keep the first set-up.
    if (initialised_) return;
    executable_ = applicationName;
    if (withBuiltIns) {
        addFlag("Display this help text", '?', "help");
        // The version and revision options exist only when their texts were set before setup().
        if (!version_.empty()) addFlag("Display version information", 0, "version");
        if (!revision_.empty()) addFlag("Display the revision of the command-line parser", 0, "revision");
        addArgument("Set the log level: none, fatal, error, warning, info, verbose, debug, trace or flood", 0, "debug");
        if (withConfigurationOption) addArgument("Specify configuration file explicitly", 'c', "");
    }
    allowExtraArguments_ = allowExtraArguments;
    initialised_ = true;
}

const OptionDescriptor* CmdParser::findShort(char letter) const {
    for (const auto& d : options_)
        if (d.shortLetter == letter) return &d;
    return nullptr;
}

const OptionDescriptor* CmdParser::findLong(const std::string& name) const {
    for (const auto& d : options_)
        if (!d.longName.empty() && d.longName == name) return &d;
    return nullptr;
}

// Only an identifier before the first '=' counts: level=3 does, 3x=1 and =x do not, and such
// tokens become positionals.
bool CmdParser::isAssignmentToken(const std::string& token) {
    auto equals = token.find('=');
    if (equals == std::string::npos || equals < 1) return false;
    auto first = static_cast<unsigned char>(token[0]);
    if (!std::isalpha(first) && first != '_') return false;
    for (std::size_t i = 1; i < equals; ++i) {
        auto c = static_cast<unsigned char>(token[i]);
        if (!std::isalnum(c) && c != '_') return false;
    }
    return true;
}

bool CmdParser::parse(int argc, const char* const* argv, std::string& message) {
    return parse(std::vector<std::string>(argv, argv + argc), message);
}

bool CmdParser::parse(const std::vector<std::string>& tokens, std::string& message) {
    tokens_ = tokens;
    parsed_.clear();
    parsedPositionals_.clear();
    positionalCursor_ = 0;
    cluster_.clear();
    nextSlot_ = 0;
    bool optionsAllowed = true;
    std::size_t index = 0;
    // With an executable name from setup(), the first token is the executable and replaces that
    // name, and an empty list is an error.
    if (!executable_.empty()) {
        if (tokens.empty()) {
            message = "Missing executable argument";
            return false;
        }
        executable_ = tokens[0];
        index = 1;
    }
    for (; index < tokens.size(); ++index) {
        const std::string& token = tokens[index];
        // Empty tokens and a lone dash are skipped; after -- every token is positional, even one
        // that starts with a dash.
        if (token.empty() || token == "-") continue;
        bool ok;
        if (!optionsAllowed) ok = positional(token, message);
        else if (token == "--") {
            optionsAllowed = false;
            continue;
        } else if (token[0] == '-') ok = optionToken(tokens, index, message);
        else if (isAssignmentToken(token)) ok = assignmentToken(token, message);
        else ok = positional(token, message);
        if (!ok) return false;
    }
    std::string debugValue;
    // Only the first of help, version and revision becomes the message, and any of them skips the
    // --debug check; the return stays true, unlike an error whose text also goes to message.
    if (isSet('?')) message = usage();
    else if (isSet("version")) message = version_;
    else if (isSet("revision")) message = revision_;
    else if (getValue("debug", debugValue)) {
        // A slip ("verbos") would otherwise switch logging off in silence.
        int level = logLevelFromName(debugValue);
        if (level == LogLevel::None && StringTools::toLower(debugValue) != "none") {
            message = "Unknown debug level \"" + debugValue +
                      "\": use none, fatal, error, warning, info, verbose, debug, trace or flood";
            return false;
        }
        // The level takes effect at parse time, before any configuration is read.
        Logger::setMaximumLevel(level);
    }
    return true;
}

bool CmdParser::optionToken(const std::vector<std::string>& tokens, std::size_t& index, std::string& message) {
    std::string token = tokens[index];
    // A cluster such as -abc takes three passes: a with cluster_ holding bc, then -bc gives b with
    // c left, then -c.
    do {
        if (!cluster_.empty()) {
            token = "-" + cluster_;
            cluster_.clear();
        }
        std::string name;
        const OptionDescriptor* found;
        if (token.size() > 1 && token[1] == '-') {
            name = token.substr(2);
            found = findLong(name);
        } else {
            std::string stripped = token.substr(1);
            if (stripped.size() > 1) cluster_ = stripped.substr(1);
            name = stripped.substr(0, 1);
            found = name.empty() ? nullptr : findShort(name[0]);
            // With extra arguments allowed, an unknown short letter turns the whole token without
            // its dash into one positional: -xyz gives xyz.
            if (!found && allowExtraArguments_) {
                cluster_.clear();
                return positional(stripped, message);
            }
        }
        if (!found) {
            if (allowExtraArguments_) return positional(name, message);
            message = "Unknown option '" + name + "'";
            return false;
        }
        OptionDescriptor copy = *found;
        if (copy.takesValue()) {
            // A value-taking letter must end its cluster: if a takes a value, -ab fails while -ba
            // reads the next token.
            if (!cluster_.empty()) {
                message = "Option '" + name + "' requires argument but is located inside an options token";
                return false;
            }
            if (index + 1 >= tokens.size()) {
                message = "Missing argument to '" + name + "' option";
                return false;
            }
            std::string value = tokens[++index];
            // A rest option swallows every remaining token, joined by single spaces, so nothing
            // after it is parsed as an option.
            if (copy.kind == Rest) {
                while (index + 1 < tokens.size()) value += " " + tokens[++index];
            } else {
                // Choices are checked on the raw token; after that, one pair of surrounding double
                // quotes is removed, so a quoted "a b" gives a b.
                if (copy.kind == Choice && !copy.choices.count(value)) {
                    message = "Invalid argument to '" + name + "' option";
                    return false;
                }
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
            }
            copy.value = value;
        }
        // Stores a copy carrying the value; the registered descriptor stays unchanged for the next
        // parse.
        parsed_.insert(copy);
    } while (!cluster_.empty());
    return true;
}

bool CmdParser::assignmentToken(const std::string& token, std::string& message) {
    auto equals = token.find('=');
    std::string name = token.substr(0, equals);
    const OptionDescriptor* found = findLong(name);
    if (!found) {
        message = "Unknown option '" + name + "'";
        return false;
    }
    if (found->kind != Assignment) {
        message = "Option '" + name + "' must be option=value";
        return false;
    }
    OptionDescriptor copy = *found;
    // Everything after the first '=' is the value: mode=a=b gives a=b.
    copy.value = token.substr(equals + 1);
    parsed_.insert(copy);
    return true;
}

bool CmdParser::positional(const std::string& token, std::string& message) {
    // Past the declared slots, an allowed extra gets a fresh unnamed slot appended to
    // positionals_, so the slot list grows with the extras.
    if (nextSlot_ >= positionals_.size()) {
        if (!allowExtraArguments_) {
            message = "Too many arguments";
            return false;
        }
        OptionDescriptor extra;
        extra.kind = Positional;
        extra.sequence = static_cast<unsigned>(positionals_.size());
        positionals_.push_back(extra);
    }
    OptionDescriptor copy = positionals_[nextSlot_++];
    copy.value = token;
    parsedPositionals_.push_back(copy);
    return true;
}

bool CmdParser::isSet(char shortLetter) const {
    for (const auto& d : parsed_)
        if (d.shortLetter == shortLetter) return true;
    return false;
}

bool CmdParser::isSet(const std::string& longName) const {
    for (const auto& d : parsed_)
        if (d.longName == longName) return true;
    return false;
}

bool CmdParser::getValue(const std::string& longName, std::string& value) const {
    for (const auto& d : parsed_)
        if (!d.longName.empty() && d.longName == longName) {
            value = d.value;
            // A flag is found but gives false, since it carries no value.
            return d.takesValue();
        }
    return false;
}

bool CmdParser::getValue(char shortLetter, std::string& value) const {
    for (const auto& d : parsed_)
        if (d.shortLetter == shortLetter) {
            value = d.value;
            return d.takesValue();
        }
    return false;
}

bool CmdParser::getMappedValue(const std::string& longName, int& number, const std::map<std::string, int>& table) const {
    std::string value;
    if (!getValue(longName, value)) return false;
    auto found = table.find(value);
    // A value missing from the table gives false and leaves number unchanged.
    if (found == table.end()) return false;
    number = found->second;
    return true;
}

std::vector<std::string> CmdParser::positionalValues() const {
    std::vector<std::string> values;
    for (const auto& d : parsedPositionals_) values.push_back(d.value);
    return values;
}

std::string CmdParser::usage() const {
    std::string text = "Usage:";
    if (!executable_.empty()) text += " " + executable_;
    if (!options_.empty()) text += " [options]";
    for (const auto& p : positionals_) text += " <" + p.help + ">";
    if (!options_.empty()) {
        text += "\nOptions:\n";
        std::vector<const OptionDescriptor*> ordered(options_.size());
        // Places each option at its registration number, undoing the sort order of the set; the
        // bounds check keeps the index inside the vector.
        for (const auto& d : options_) ordered[d.sequence < ordered.size() ? d.sequence : 0] = &d;
        bool first = true;
        for (const OptionDescriptor* d : ordered) {
            if (!d) continue;
            if (!first) text += "\n";
            first = false;
            std::string entry;
            std::size_t lineStart = 0;
            // A lettered option with a long name takes two lines, -x and then --name; padding and
            // help follow the last line, measured from lineStart.
            if (d->shortLetter != 0) {
                entry = std::string("  -") + d->shortLetter;
                if (!d->longName.empty()) {
                    if (d->takesValue()) entry += " <arg>";
                    entry += "\n";
                    lineStart = entry.size();
                    entry += "    --" + d->longName;
                }
                if (d->takesValue()) entry += " <arg>";
            } else {
                entry = "  ";
                if (d->kind != Assignment) entry += "--";
                entry += d->longName;
                if (d->kind == Assignment) entry += "=<value>";
                else if (d->takesValue()) entry += " <arg>";
            }
            std::size_t lineLength = entry.size() - lineStart;
            // Pads the line to width_ + 9 columns; if width_ is 12 (revision plus 4), the help
            // text starts at column 23, after the ': '.
            if (lineLength < width_ + 9) entry.append(width_ + 9 - lineLength, ' ');
            entry += ": " + d->help;
            if (!d->choices.empty()) {
                std::string list = "(One of: ";
                bool firstChoice = true;
                for (const auto& c : d->choices) {
                    list += (firstChoice ? "" : ", ") + c;
                    firstChoice = false;
                }
                list += ")";
                // Each choice line holds at most 69 - width_ characters, capped to the searcher's
                // 8-bit size, and is indented width_ + 11 to line up with the help text.
                std::size_t maximum = width_ < 69 ? 69 - width_ : 0;
                StringTools::LineSizeSearcher searcher(static_cast<std::uint8_t>(maximum > 255 ? 255 : maximum));
                bool separator = false;
                for (std::size_t start = 0; start < list.size();) {
                    std::size_t end = searcher.search(list, start, list.size() - start, separator);
                    entry += "\n" + std::string(width_ + 11, ' ') + list.substr(start, end - start);
                    // When the searcher reports a separator at end, that character is skipped so
                    // the next line does not begin with it.
                    start = separator ? end + 1 : end;
                }
            }
            text += entry;
        }
    }
    // The usage text always ends with a newline.
    if (text.empty() || text.back() != '\n') text += "\n";
    return text;
}

} // namespace NexlorCorelib
