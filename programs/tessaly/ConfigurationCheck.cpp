#include "ConfigurationCheck.h"

#include "ConfFile.h"
#include "ConfOldFile.h"
#include "DataCommons.h"
#include "Evaluator.h"
#include "FileTools.h"
#include "MatchObjVar.h"
#include "MatchObject.h"
#include "NearestName.h"
#include "RawParserEx.h"
#include "RawParserRcd.h"
#include "Retention.h"
#include "StringTools.h"
#include "TimeSpan.h"
#include "TimeZone.h"
#include "platform/Access.h"

#include <charconv>
#include <map>
#include <set>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

const std::set<std::string> kMatchObjectNodes = {"columns",        "temp-vars",       "required-fields", "line-parse",
                                                 "delimiters",     "datetime-match", "post-processing", "event-words"};
const std::set<std::string> kDateTimeParts = {"year",   "month",  "day",         "hour",
                                              "minute", "second", "millisecond", "meridian"};
const std::set<std::string> kColumnTypes = {"string", "double", "int32", "uint32", "int64", "uint64", "time"};
const std::set<std::string> kSeverities = {"fatal", "error", "critical", "warning", "notice"};

// The pieces between separators, trimmed; empty ones kept when asked.
std::vector<std::string> pieces(const std::string& text, char separator, bool keepEmpty) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = 0; at != std::string::npos; from = at + 1) {
        at = text.find(separator, from);
        std::string piece = StringTools::trim(text.substr(from, at == std::string::npos ? at : at - from));
        if (keepEmpty || !piece.empty()) out.push_back(piece);
    }
    return out;
}

// The positive number after a prefix ("match12" -> 12), or 0.
int numberAfter(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return 0;
    int number = 0;
    auto [end, error] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size() && number > 0 ? number : 0;
}

std::string didYouMean(const std::string& name, const std::set<std::string>& known) {
    std::string nearest = nearestName(name, known);
    if (!nearest.empty()) return ": did you mean \"" + nearest + "\"?";
    std::string list;
    for (const auto& each : known) list += (list.empty() ? "" : ", ") + each;
    return " (known: " + list + ")";
}

} // namespace

ConfigurationCheck::ConfigurationCheck(ConfAgent& agent, CmdParser& cmdParser, std::string configurationFile,
                                       bool recordLogs)
    : agent_(agent), cmdParser_(cmdParser), configurationFile_(std::move(configurationFile)), recordLogs_(recordLogs) {}

std::vector<std::string> ConfigurationCheck::run() {
    problems_.clear();
    checkRegistry();
    checkConfiguration();
    checkSpans();
    checkMatchObjects();
    if (!cmdParser_.isSet("disable-statlogging")) checkStatusLogging();
    return problems_;
}

std::string ConfigurationCheck::describe() const {
    std::string files = "\"" + configurationFile_ + "\"";
    if (!matchObjectsFile_.empty()) files += " and \"" + matchObjectsFile_ + "\"";
    return files;
}

void ConfigurationCheck::problem(const std::string& file, const std::string& entry, const std::string& what) {
    problems_.push_back(file + ": " + (entry.empty() ? "" : entry + ": ") + what);
}

bool ConfigurationCheck::text(const std::string& path, std::string& value) {
    // A folder or file entry is not a plain text to the store.
    for (auto get : {&ConfAgent::getString, &ConfAgent::getDir, &ConfAgent::getFile}) {
        try {
            value = (agent_.*get)(path);
            return true;
        } catch (const Exception&) {
        }
    }
    return false;
}

void ConfigurationCheck::knownChildren(const std::string& file, const std::string& path,
                                       const std::set<std::string>& known) {
    std::vector<std::string> children;
    try {
        children = agent_.getSubEntries(path);
    } catch (const Exception&) {
        return;
    }
    for (const auto& child : children)
        if (!known.count(child)) problem(file, path + "." + child, "unknown entry" + didYouMean(child, known));
}

bool ConfigurationCheck::setting(const char* option, const std::string& path, std::string& value) {
    if (cmdParser_.getValue(option, value)) return true;
    if (text(path, value)) return true;
    problem(configurationFile_, path, std::string("missing (and no --") + option + " given)");
    return false;
}

void ConfigurationCheck::checkRegistry() {
    const std::string registry = "the registry";
    for (const char* key : {"ConfigurationDir", "StartupLogDir"}) {
        std::string dir;
        try {
            dir = agent_.getLocalString(std::string("Resources\\") + key, false);
        } catch (const Exception&) {
            problem(registry, key, "missing (set it in the file NEXLOR_REGISTRY names)");
            continue;
        }
        checkFolder(registry, key, FileTools::normalisePath(dir), std::string(key) == "StartupLogDir");
    }
}

void ConfigurationCheck::checkFolder(const std::string& file, const std::string& entry, const std::string& dir,
                                     bool writable) {
    if (dir.empty()) problem(file, entry, "empty; a folder is needed");
    else if (!FileTools::isDirectory(dir)) problem(file, entry, "the folder \"" + dir + "\" does not exist");
    else if (!Platform::mayRead(dir)) problem(file, entry, "the folder \"" + dir + "\" cannot be read");
    else if (writable && !Platform::mayWriteIn(dir)) problem(file, entry, "the folder \"" + dir + "\" is not writable");
}

void ConfigurationCheck::checkConfiguration() {
    const std::string& file = configurationFile_;
    if (!FileTools::exists(file)) problem(file, "", "the configuration file does not exist");
    knownChildren(file, "tessaly", {"log", "source", "target", "matchobjects", "retention", "type", "timeout",
                                    "disable-statlogging", "status-window"});
    std::string type;
    if (!cmdParser_.getValue("type", type) && text("tessaly.type", type) && type != "event" && type != "record")
        problem(file, "tessaly.type", "\"" + type + "\" is not event or record");
    knownChildren(file, "tessaly.retention", {"parsed-age", "parsed-count", "log-age", "log-count"});
    for (const char* prefix : {"parsed", "log"}) {
        try {
            Retention::configured(agent_, prefix);
        } catch (const Exception& e) {
            problem(file, std::string("tessaly.retention.") + prefix, e.oneLine());
        }
    }
    knownChildren(file, "tessaly.log", {"debug-level"});
    knownChildren(file, "tessaly.source", {"dir", "pattern", "file-handling", "zone", "require-signature"});
    std::string zoneName;
    TimeZone zone;
    if (text("tessaly.source.zone", zoneName) && !StringTools::trim(zoneName).empty() &&
        !TimeZone::named(StringTools::trim(zoneName), zone))
        problem(file, "tessaly.source.zone", "\"" + zoneName + "\" is no zone name the system knows (such as America/New_York)");
    knownChildren(file, "tessaly.target", {"dir", "module", "datatype", "resolution", "longest-use"});
    knownChildren(file, "Nexlor", {"directories"});
    knownChildren(file, "Nexlor.directories", {"log"});
    knownChildren(file, "log", {"channels"});
    std::vector<std::string> channels;
    try {
        channels = agent_.getSubEntries("log.channels");
    } catch (const Exception&) {
    }
    for (const auto& channel : channels) {
        std::string path = "log.channels." + channel;
        knownChildren(file, path, {"severity"});
        std::string severity;
        if (text(path + ".severity", severity) && !kSeverities.count(StringTools::toLower(severity)))
            problem(file, path + ".severity", "\"" + severity + "\" is no severity" + didYouMean(severity, kSeverities));
    }
    std::string level;
    if (text("tessaly.log.debug-level", level)) {
        try {
            agent_.getInt16("tessaly.log.debug-level");
        } catch (const Exception&) {
            problem(file, "tessaly.log.debug-level", "\"" + level + "\" is no whole number");
        }
    }

    std::string value;
    if (setting("srcdir", "tessaly.source.dir", value)) {
        std::string handling = "rename";
        if (!cmdParser_.getValue("srcfilehandling", handling)) text("tessaly.source.file-handling", handling);
        // Renaming and deleting parsed sources needs a folder the parser may write in.
        checkFolder(file, "tessaly.source.dir", FileTools::normalisePath(value), StringTools::toLower(handling) != "leave");
    }
    if (setting("trgdir", "tessaly.target.dir", value)) {
        std::string dir = FileTools::normalisePath(value);
        checkFolder(file, "tessaly.target.dir", dir, true);
        // A run refuses a target folder that others could plant files in.
        std::string doubt = FileTools::isDirectory(dir) ? FileTools::folderDoubt(dir) : std::string();
        if (!doubt.empty()) problem(file, "tessaly.target.dir", "the folder \"" + dir + "\" " + doubt);
    }
    for (const char* entry : {"tessaly.disable-statlogging", "tessaly.source.require-signature"}) {
        try {
            agent_.getBool(entry);
        } catch (const ConfAgent::Query_NotFound&) {
        } catch (const Exception& e) {
            problem(file, entry, e.oneLine());
        }
    }
    setting("srcpattern", "tessaly.source.pattern", value);
    setting("module", "tessaly.target.module", value);
    setting("datatype", "tessaly.target.datatype", value);
    if (!cmdParser_.getValue("srcfilehandling", value)) {
        if (!text("tessaly.source.file-handling", value))
            problem(file, "tessaly.source.file-handling", "missing (and no --srcfilehandling given)");
        else if (value != "leave" && value != "rename" && value != "delete")
            problem(file, "tessaly.source.file-handling",
                    "\"" + value + "\" is not leave, rename or delete" + didYouMean(value, {"leave", "rename", "delete"}));
    }
    if (text("Nexlor.directories.log", value)) checkFolder(file, "Nexlor.directories.log", FileTools::normalisePath(value), true);
}

void ConfigurationCheck::checkSpans() {
    auto positive = [&](const std::string& where, const TimeSpan& span) {
        if (span.milliseconds() < 0 || span.years() < 0 || span.months() < 0)
            problem(configurationFile_, where, "a negative span");
        else if (span.years() != 0 || span.months() != 0)
            problem(configurationFile_, where, "months and years have no fixed length; write days, hours, minutes or seconds");
    };
    for (const char* option : {"resolution", "timeout"}) {
        std::string value;
        if (!cmdParser_.getValue(option, value)) continue;
        TimeSpan span;
        if (!TimeSpan::read(value, span))
            problem("the command line", std::string("--") + option,
                    "\"" + value + "\" is no span: write it as an ISO-8601 duration such as PT1H");
        else positive(std::string("--") + option, span);
    }
    // Spans of the configuration file; those the command line gives are checked above.
    struct Entry {
        const char* path;
        const char* option;
        bool required;
    };
    for (const Entry& entry : {Entry{"tessaly.target.resolution", "resolution", true}, Entry{"tessaly.timeout", "timeout", false},
                               Entry{"tessaly.target.longest-use", nullptr, false},
                               Entry{"tessaly.status-window", nullptr, false}}) {
        std::string value;
        if (entry.option && cmdParser_.getValue(entry.option, value)) continue;
        try {
            positive(entry.path, agent_.getTimeSpan(entry.path));
        } catch (const ConfAgent::Query_NotFound&) {
            if (entry.required) problem(configurationFile_, entry.path, "missing (and no --resolution given)");
        } catch (const Exception& e) {
            problem(configurationFile_, entry.path, e.oneLine());
        }
    }
}

void ConfigurationCheck::checkMatchObjects() {
    if (!cmdParser_.getValue("matchobjects", matchObjectsFile_)) {
        try {
            matchObjectsFile_ = agent_.getFile("tessaly.matchobjects");
        } catch (const Exception&) {
            problem(configurationFile_, "tessaly.matchobjects", "missing (and no --matchobjects given)");
            return;
        }
    }
    if (!FileTools::exists(matchObjectsFile_) || FileTools::isDirectory(matchObjectsFile_)) {
        problem(matchObjectsFile_, "", "the match-objects file does not exist");
        return;
    }
    try {
        ConfFile loader;
        loader.load(matchObjectsFile_, false);
    } catch (const Exception& e) {
        problem(matchObjectsFile_, "", "cannot be read: " + e.oneLine());
        return;
    }
    matchObjectsLoaded_ = true;
    std::vector<std::string> top;
    try {
        top = agent_.getSubEntries("matchobjects");
    } catch (const Exception&) {
        problem(matchObjectsFile_, "", "no node \"matchobjects\" under \"root\"");
        return;
    }
    knownChildren(matchObjectsFile_, "matchobjects", kMatchObjectNodes);
    std::set<std::string> names;
    std::string columns;
    bool given = cmdParser_.getValue("columns", columns) || text("matchobjects.columns", columns);
    if (!given || columns.empty())
        problem(matchObjectsFile_, "matchobjects.columns", "missing; it names the output columns");
    checkColumns("matchobjects.columns", names);
    checkColumns("matchobjects.temp-vars", names);
    checkLineParse();
    checkDelimiters();
    checkDateTimes();
    checkPostProcessing(names);
    knownChildren(matchObjectsFile_, "matchobjects.event-words", {"logon", "end"});
    // Entries the parser reads as texts: another type fails the run.
    for (const char* path : {"matchobjects.columns", "matchobjects.temp-vars", "matchobjects.required-fields",
                             "matchobjects.event-words.logon", "matchobjects.event-words.end"}) {
        try {
            agent_.getString(path);
        } catch (const ConfAgent::Query_NotFound&) {
        } catch (const Exception& e) {
            problem(matchObjectsFile_, path, e.oneLine());
        }
    }
    std::map<std::string, std::set<std::string, std::less<>>> eventWords;
    for (const char* node : {"logon", "end"}) {
        std::string list;
        if (!text(std::string("matchobjects.event-words.") + node, list)) continue;
        eventWords[node] = RawParserRcd::wordsOf(list);
        if (eventWords[node].empty()) problem(matchObjectsFile_, std::string("matchobjects.event-words.") + node, "lists no word");
    }
    // Without a list of its own, "logon" opens a use.
    const std::set<std::string, std::less<>> logonWords =
        eventWords.count("logon") ? eventWords["logon"] : std::set<std::string, std::less<>>{"logon"};
    for (const auto& word : eventWords["end"])
        if (logonWords.count(word))
            problem(matchObjectsFile_, "matchobjects.event-words.end", "the word \"" + word + "\" both opens and ends a use");
    bool endWords = !eventWords["end"].empty();
    if (lineObjects_ == 0)
        problem(matchObjectsFile_, "matchobjects.line-parse", "no usable line-parse object, so no line can match");
    if (recordLogs_ && delimiters_ == 0 && !endWords)
        problem(matchObjectsFile_, "matchobjects.delimiters",
                "no delimiter object and no end word (matchobjects.event-words.end), so no use could ever end");
}

void ConfigurationCheck::checkColumns(const std::string& path, std::set<std::string>& names) {
    // --columns replaces the file's list, and is checked as it would be.
    std::string list;
    bool fromCommandLine = path == "matchobjects.columns" && cmdParser_.getValue("columns", list);
    if (!fromCommandLine && !text(path, list)) return;
    for (const auto& entry : pieces(list, '|', false)) {
        auto parts = pieces(entry, ':', true);
        names.insert(parts[0]);
        if (parts.size() < 2 || parts[1].empty())
            problem(matchObjectsFile_, path, "\"" + entry + "\" has no type (name:type)");
        else if (!kColumnTypes.count(parts[1]))
            problem(matchObjectsFile_, path, "\"" + parts[1] + "\" of \"" + parts[0] + "\" is no column type" +
                                                 didYouMean(parts[1], kColumnTypes));
    }
}

// Compiles the expression and compares its groups with the names given for them.
void ConfigurationCheck::checkExpression(const std::string& entry, const std::string& expression,
                                         const std::vector<std::string>& keys) {
    try {
        MatchObject object(1, expression, keys);
        if (!keys.empty() && keys.size() < object.groupCount())
            problem(matchObjectsFile_, entry,
                    "the expression has " + std::to_string(object.groupCount()) + " groups but only " +
                        std::to_string(keys.size()) + " name(s) are given for them");
    } catch (const Exception& e) {
        problem(matchObjectsFile_, entry, "the expression does not compile: " + e.oneLine());
    }
}

void ConfigurationCheck::checkLineParse() {
    std::vector<std::string> children;
    try {
        children = agent_.getSubEntries("matchobjects.line-parse");
    } catch (const Exception&) {
        return;
    }
    for (const auto& child : children) {
        std::string path = "matchobjects.line-parse." + child;
        if (numberAfter(child, "match") == 0) {
            problem(matchObjectsFile_, path, "not read: the objects are named match<N>, N a positive number");
            continue;
        }
        knownChildren(matchObjectsFile_, path, {"key", "match-regex"});
        std::string keys, expression;
        bool hasKeys = text(path + ".key", keys) && !keys.empty();
        bool hasExpression = text(path + ".match-regex", expression) && !expression.empty();
        if (!hasKeys) problem(matchObjectsFile_, path + ".key", "missing; it names the groups");
        if (!hasExpression) problem(matchObjectsFile_, path + ".match-regex", "missing");
        if (!hasKeys || !hasExpression) continue;
        ++lineObjects_;
        checkExpression(path + ".match-regex", expression, pieces(keys, ',', true));
    }
}

void ConfigurationCheck::checkDelimiters() {
    std::vector<std::string> children;
    try {
        children = agent_.getSubEntries("matchobjects.delimiters");
    } catch (const Exception&) {
        return;
    }
    for (const auto& child : children) {
        std::string path = "matchobjects.delimiters." + child;
        if (!StringTools::globMatch("match-regex*", child)) {
            problem(matchObjectsFile_, path, "not read: delimiters are named match-regex<N>" +
                                                 didYouMean(child, {"match-regex1"}));
            continue;
        }
        std::string expression;
        if (!text(path, expression) || expression.empty()) {
            problem(matchObjectsFile_, path, "missing expression");
            continue;
        }
        ++delimiters_;
        checkExpression(path, expression, {});
    }
}

void ConfigurationCheck::checkDateTimes() {
    std::vector<std::string> children;
    try {
        children = agent_.getSubEntries("matchobjects.datetime-match");
    } catch (const Exception&) {
        return;
    }
    for (const auto& child : children) {
        std::string path = "matchobjects.datetime-match." + child;
        if (child == "year-cut-off") {
            try {
                int cutOff = agent_.getInt(path);
                if (cutOff < 0 || cutOff > 99) problem(matchObjectsFile_, path, "should lie between 0 and 99");
            } catch (const Exception& e) {
                problem(matchObjectsFile_, path, e.oneLine());
            }
            continue;
        }
        knownChildren(matchObjectsFile_, path, {"format", "match-regex"});
        std::string format, expression;
        bool hasFormat = text(path + ".format", format) && !format.empty();
        bool hasExpression = text(path + ".match-regex", expression) && !expression.empty();
        if (!hasFormat) problem(matchObjectsFile_, path + ".format", "missing; it names the date-time parts");
        if (!hasExpression) problem(matchObjectsFile_, path + ".match-regex", "missing");
        if (!hasFormat || !hasExpression) continue;
        std::vector<std::string> parts = pieces(format, ',', true);
        for (const auto& part : parts)
            if (!part.empty() && !kDateTimeParts.count(part))
                problem(matchObjectsFile_, path + ".format",
                        "\"" + part + "\" is no date-time part" + didYouMean(part, kDateTimeParts));
        checkExpression(path + ".match-regex", expression, parts);
    }
}

void ConfigurationCheck::checkPostProcessing(const std::set<std::string>& names) {
    std::vector<std::string> children;
    try {
        children = agent_.getSubEntries("matchobjects.post-processing");
    } catch (const Exception&) {
        return;
    }
    RecordVariables variables;
    Evaluator evaluator;
    std::set<std::string> registered;
    auto declare = [&](const std::string& name) {
        if (!registered.insert(name).second) return;
        try {
            evaluator.registerVariable(name, std::make_shared<MatchObjVar>(variables, name));
        } catch (const Exception&) {
            // a word of the language itself
        }
    };
    for (const auto& name : names) declare(name);
    for (const auto& child : children) {
        std::string path = "matchobjects.post-processing." + child;
        if (!StringTools::globMatch("data-process*", child)) {
            problem(matchObjectsFile_, path, "not read: expressions are named data-process<N>" +
                                                 didYouMean(child, {"data-process1"}));
            continue;
        }
        std::string expression;
        if (!text(path, expression)) continue;
        for (const auto& word : RawParserEx::expressionWords(expression)) declare(word);
        try {
            evaluator.parse(expression);
        } catch (const Exception& e) {
            problem(matchObjectsFile_, path, "the expression does not parse: " + e.oneLine());
        }
    }
}

void ConfigurationCheck::checkStatusLogging() {
    const std::string where = "status logging (--disable-statlogging turns it off)";
    std::string dir;
    if (!cmdParser_.getValue("confdir", dir)) {
        try {
            dir = agent_.getLocalString("Resources\\ConfigurationDir", false);
        } catch (const Exception&) {
            return; // named with the registry
        }
    }
    dir = FileTools::normalisePath(dir);
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::string lookout = dir + "/lookout.conf";
    std::string scheduler = dir + "/scheduler/client-parser-.oconf";
    try {
        ConfOldFile loader;
        loader.load(lookout, false);
        std::string working = agent_.getDir("lookout.working-dir");
        checkFolder(lookout, "lookout.working-dir", FileTools::normalisePath(working), true);
    } catch (const Exception& e) {
        problem(lookout, "", where + ": " + e.oneLine());
    }
    try {
        ConfFile loader;
        loader.load(scheduler, false);
        agent_.getTimeSpan("%job-schedule%.period");
        agent_.getString("%rawcollector%");
    } catch (const Exception& e) {
        problem(scheduler, "", where + ": " + e.oneLine());
    }
}

} // namespace Nexlor
