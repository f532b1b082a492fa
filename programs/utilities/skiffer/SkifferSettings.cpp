// Establishing the settings of the sending client: command line, data-directory
// normal form, and the configuration file "skiffer.conf".
#include "Skiffer.h"

#include "Calendar.h"
#include "FileOperations.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>

namespace Nexlor {

// Starts cleared; a signal handler may set it at any time, and SendFiles reads it before offering
// each file.
volatile std::sig_atomic_t Skiffer::stopFlag = 0;

// The user the client runs as is looked up once here; filesToTake compares file owners in shared
// directories against it.
Skiffer::Skiffer(std::ostream& out, SkifferDefaults defaults)
    : out_(out), defaults_(std::move(defaults)), user_(SkifferPlatform::currentUser()) {}

void Skiffer::printUsage(std::ostream& out, const SkifferDefaults& defaults) {
    out << "Usage: skiffer [<options>]\n"
           "\n"
           "Options:\n"
           " -c <configuration-file> : Specify a configuration file\n"
           " -s <server>             : Specify server name\n"
           " -p <port>               : Specify server port\n"
           " -l <path>               : Log directory\n"
           "\n"
           "If you don't specify port, 7478 will be used.\n";
    // Compared with a default-built SkifferDefaults: while the data directory is still the
    // built-in "/tmp", the generic sentence naming both platforms is printed, otherwise the actual
    // directory is named.
    if (defaults.dataDirectory == SkifferDefaults{}.dataDirectory)
        out << "If you don't specify log dir, C:/temp for Windows and /tmp for Unix will be used. \n";
    else
        out << "If you don't specify log dir, " << defaults.dataDirectory << " will be used.\n";
    out << "If you specify a configuration file, none of the other\n"
           "options are required.\n"
           "\n"
           "If you don't specify any options, skiffer will look\n"
           "for the configuration file in the following place:\n"
           "\n"
        << " - " << (defaults.configurationFile.empty() ? "<current dir>/skiffer.conf" : defaults.configurationFile)
        << "\n"
           "\n"
           "If no configuration file is found, skiffer will exit with\n"
           "error\n"
           "\n";
}

// Turns any spelling of a directory into one form ending in "/", so that the set of data
// directories holds each directory once and file names can be appended directly. Examples: "/tmp"
// gives "/tmp/", "/../a/./b/" gives "/a/b/", "a\\..\\b" gives "b/", "../.." gives "../../", and ""
// or "." gives "./".
std::string Skiffer::normaliseDataDirectory(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\') c = '/';
    // Only a leading "/" (after backslashes became slashes) counts as absolute, so "C:/temp" stays
    // relative and keeps "C:" as its first part.
    bool absolute = !text.empty() && text[0] == '/';
    std::vector<std::string> parts;
    std::stringstream pieces(text);
    for (std::string part; std::getline(pieces, part, '/');) {
        if (part.empty() || part == ".") continue;
        // A ".." cancels the last real part; in a relative path with nothing left to cancel it is
        // kept, which is why ".." entries already kept are never popped.
        if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
        else if (part == ".." && absolute) continue; // nothing above the root
        else parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (const auto& part : parts) result += part + "/";
    // An empty result only arises for a relative path with no parts left, which becomes the
    // current directory.
    return result.empty() ? "./" : result;
}

std::string Skiffer::defaultDataDirectory() { return normaliseDataDirectory(SkifferDefaults{}.dataDirectory); }

// Cuts the text into pairs without trimming: the key is everything from the previous line end to
// the next "=", and the value runs to the end of that line. So "port = 7478" gives the key "port "
// and the value " 7478", and a later duplicate key replaces the earlier value.
std::map<std::string, std::string> Skiffer::parseConfiguration(const std::string& text) {
    static const std::string header = "[skiffer]";
    std::string withoutHeaders;
    for (std::size_t pos = 0;;) {
        std::size_t at = text.find(header, pos);
        withoutHeaders.append(text, pos, at == std::string::npos ? std::string::npos : at - pos);
        if (at == std::string::npos) break;
        // Each "[skiffer]" header becomes one space, so text on either side of it is never joined
        // into one word.
        withoutHeaders += ' ';
        pos = at + header.size();
    }
    std::size_t start = 0;
    while (start < withoutHeaders.size() && static_cast<unsigned char>(withoutHeaders[start]) <= 32) ++start;
    std::string clean;
    for (std::size_t i = start; i < withoutHeaders.size(); ++i)
        if (withoutHeaders[i] != '\r') clean += withoutHeaders[i];
    std::map<std::string, std::string> pairs;
    std::size_t pos = 0;
    for (;;) {
        auto equals = clean.find('=', pos);
        if (equals == std::string::npos) break;
        auto end = clean.find('\n', equals);
        std::string key = clean.substr(pos, equals - pos);
        std::string value = clean.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
        pairs[key] = value;
        // A last line without a newline still yields its pair, and the loop ends there.
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return pairs;
}

// Every option except the help forms takes the following argument as its value, so "-s --help"
// sets the server to "--help" instead of printing help. An odd option left without a value ends
// the program with the usage text.
bool Skiffer::establishSettings(const std::vector<std::string>& args) {
    std::string configurationPath;
    bool directoryGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-?" || option == "/?") {
            printUsage(out_, defaults_);
            return false;
        }
        if (i + 1 >= args.size()) {
            out_ << "ERROR: Missing argument for " << option << "\n";
            printUsage(out_, defaults_);
            return false;
        }
        const std::string& value = args[++i];
        if (option == "-c") {
            configurationPath = value;
        } else if (option == "-s") {
            server = value;
        } else if (option == "-p") {
            port = static_cast<unsigned>(Calendar::atoiRule(value));
        } else if (option == "-l") {
            // Each "-l" adds one directory in normal form; repeated or differently spelled copies
            // of the same directory collapse in the set.
            dataDirectories.insert(normaliseDataDirectory(value));
            directoryGiven = true;
        } else {
            out_ << "WARNING: Unknown \"" << option << "\" - ignoring it\n";
        }
    }
    // The default directory is searched only when no "-l" was given.
    if (!directoryGiven) dataDirectories.insert(normaliseDataDirectory(defaults_.dataDirectory));
    // A server given on the command line skips the configuration file entirely; the port then
    // comes from "-p" or stays at 7478.
    if (!server.empty()) return true;

    std::string path;
    if (!configurationPath.empty() && fileExists(configurationPath)) path = configurationPath;
    else if (std::string fallback = defaults_.configurationFile.empty() ? currentDirectory() + "/skiffer.conf"
                                                                     : defaults_.configurationFile;
             fileExists(fallback))
        path = fallback;
    // The file asked for is missing: whatever is used instead must not pass unnoticed.
    if (!configurationPath.empty() && path != configurationPath) {
        out_ << "WARNING: Configuration file \"" << configurationPath << "\" does not exist";
        if (!path.empty()) out_ << " - using \"" << path << "\" instead";
        out_ << "\n";
    }
    if (path.empty()) {
        out_ << "ERROR: Have no configuration file\n";
        return false;
    }
    return readConfigurationFile(path);
}

// Reads the whole file in binary mode; a file that cannot be opened or fails during reading ends
// the program.
bool Skiffer::readConfigurationFile(const std::string& path) {
    std::string content;
    bool readable = false;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) content.append(block, n);
        readable = !std::ferror(in);
        std::fclose(in);
    }
    if (!readable) {
        out_ << "ERROR: Failed to load configuration file:\n   \"" << path << "\"\n";
        return false;
    }
    auto pairs = parseConfiguration(content);
    // All three keys must be present; every missing one is listed in a single error, so one run
    // reveals them all.
    static const std::pair<const char*, const char*> required[] = {
        {"server", "   server=<server-name>"}, {"port", "   port=<server-port>"}, {"log-dir", "   log-dir=<path>"}};
    std::string missing;
    for (const auto& [key, hint] : required)
        if (!pairs.count(key)) missing += std::string(hint) + "\n";
    if (!missing.empty()) {
        out_ << "ERROR: Configuration file does not contain (all) required elements.\n"
             << "Missing elements:\n"
             << missing << "Configuration file:\n"
             << "   \"" << path << "\"\n";
        return false;
    }
    server = pairs["server"];
    port = static_cast<unsigned>(Calendar::atoiRule(pairs["port"]));
    // The log-dir is added to the directories already set, including the default that
    // establishSettings inserted when no "-l" was given.
    dataDirectories.insert(normaliseDataDirectory(pairs["log-dir"]));
    if (auto t = pairs.find("timeout"); t != pairs.end()) {
        long long seconds = Calendar::atoiRule(t->second);
        // An optional timeout counts only between 1 and 86400 seconds (one day); any other value
        // keeps the timeout already set.
        if (seconds > 0 && seconds <= 86400) timeoutSeconds = static_cast<int>(seconds);
    }
    return true;
}

} // namespace Nexlor
