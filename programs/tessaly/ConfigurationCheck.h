// The configuration check (--check): the configuration file, the registry
// values, the match-objects file and, unless status logging is off, the
// license poller's files, looked over as a run would use them. Every problem
// is listed, not only the first: unknown nodes and keys (with the nearest
// known name), expressions that do not compile, key lists shorter than the
// groups, spans that are no ISO span, folders missing or not writable.
#pragma once

#include "CmdParser.h"
#include "ConfAgent.h"

#include <set>
#include <string>
#include <vector>

namespace Nexlor {

class ConfigurationCheck {
public:
    ConfigurationCheck(NexlorCorelib::ConfAgent& agent, NexlorCorelib::CmdParser& cmdParser,
                       std::string configurationFile, bool recordLogs);

    // One line per problem: "<file>: <entry>: <what is wrong>"; empty when all is well.
    std::vector<std::string> run();
    // The files checked, for the closing line.
    std::string describe() const;

private:
    void problem(const std::string& file, const std::string& entry, const std::string& what);
    // The children of a node that are not among the known names, each reported.
    void knownChildren(const std::string& file, const std::string& path, const std::set<std::string>& known);
    // The text of an entry; nullopt-like empty flag when it is missing.
    bool text(const std::string& path, std::string& value);
    // The setting from its option, else from the configuration; false (and
    // reported) when neither has it.
    bool setting(const char* option, const std::string& path, std::string& value);

    void checkRegistry();
    void checkConfiguration();
    void checkFolder(const std::string& file, const std::string& entry, const std::string& dir, bool writable);
    void checkSpans();
    void checkMatchObjects();
    void checkColumns(const std::string& path, std::set<std::string>& names);
    void checkExpression(const std::string& entry, const std::string& expression, const std::vector<std::string>& keys);
    void checkLineParse();
    void checkDelimiters();
    void checkDateTimes();
    void checkPostProcessing(const std::set<std::string>& names);
    void checkStatusLogging();

    NexlorCorelib::ConfAgent& agent_;
    NexlorCorelib::CmdParser& cmdParser_;
    std::string configurationFile_;
    bool recordLogs_;
    std::string matchObjectsFile_;
    bool matchObjectsLoaded_ = false;
    std::size_t delimiters_ = 0;
    std::size_t lineObjects_ = 0;
    std::vector<std::string> problems_;
};

} // namespace Nexlor
