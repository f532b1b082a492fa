// Loading the match-objects configuration: line-parse, delimiter and
// date-time match objects, post-processing expressions, column types,
// temp-vars and required fields.
#include "RawParserEx.h"

#include "StringTools.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// The pieces between separators, trimmed; empty ones are kept when `keepEmpty`
// (a key list names groups by position, so an empty name still takes its place).
std::vector<std::string> splitTrimmed(const std::string& text, char separator, bool keepEmpty = false) {
    // Pieces are gathered byte by byte. With ',' and keepEmpty, "ip, ,user" gives ip, an empty
    // piece and user; without keepEmpty it gives only ip and user. An empty text gives one empty
    // piece when keepEmpty is set, else none.
    std::vector<std::string> parts;
    std::string part;
    // The appended separator closes the last piece, so a text with no separator at all still
    // yields itself, trimmed.
    for (char c : text + separator) {
        if (c != separator) {
            part += c;
            continue;
        }
        part = StringTools::trim(part);
        if (keepEmpty || !part.empty()) parts.push_back(part);
        part.clear();
    }
    return parts;
}

// The words of an expression that may name a record variable.
std::set<std::string> wordsOf(const std::string& expression) {
    // Words are runs of letters, digits, '_' and '.'; the set keeps each distinct word once.
    std::set<std::string> words;
    std::string word;
    auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    // The loop runs one step past the end and reads a space there, so a word that ends the
    // expression is still closed and kept.
    for (std::size_t i = 0; i <= expression.size(); ++i) {
        char c = i < expression.size() ? expression[i] : ' ';
        // A run that begins right after '&' is not started as a word, so a name written after '&'
        // never becomes a variable.
        if (isWordByte(c) && !(word.empty() && i > 0 && expression[i - 1] == '&')) {
            word += c;
            continue;
        }
        // A run that starts with a digit or a dot is a number such as 2 or .5, not a name: "a.b +
        // 2" yields only "a.b".
        if (!word.empty() && !std::isdigit(static_cast<unsigned char>(word[0])) && word[0] != '.') words.insert(word);
        // When the byte is '&', the loop below moves i to the last byte of the word after it. In
        // "&int x" the for step then lands on the space, so only "x" is taken.
        word.clear();
        while (c == '&' && i + 1 < expression.size() && isWordByte(expression[i + 1])) ++i; // "&int" and its kind
    }
    return words;
}

} // namespace

// Uses the same rule that prepareEvaluator applies when it chooses which words become record
// variables.
std::set<std::string> RawParserEx::expressionWords(const std::string& expression) { return wordsOf(expression); }

void RawParserEx::initialize() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::initialize: Reading configurations.");
    // The order matters. The candidate lists are built only once the line-parse and delimiter
    // objects are loaded. prepareEvaluator needs the column types, keys and post-processing
    // expressions before it runs, and checkUsable runs last.
    try {
        checkNodes();
        loadMatchObjects();
        loadDelimiters();
        lineCandidates_ = LineCandidates(lineParse_);
        delimiterCandidates_ = LineCandidates(delimiters_);
        loadDateTimeMatches();
        loadPostProcesses();
        loadColumnTypes();
        loadRequiredFields();
        clearCurrent();
        prepareEvaluator();
        loadParserSettings();
        checkUsable();
    } catch (const Exception& e) {
        // Only Exception and its kinds are caught and passed to NEXLOR_WRAP; any other exception
        // type leaves unchanged.
        NEXLOR_WRAP(Exception, e);
    }
}

namespace {

const std::set<std::string>& knownNodes() {
    // Built once, on the first call, and shared by every later check.
    static const std::set<std::string> known = {"columns",     "temp-vars",      "required-fields", "line-parse",
                                                "delimiters", "datetime-match", "post-processing", "event-words"};
    return known;
}

} // namespace

// A node the parser does not know (a misspelt "line_parse") would be passed
// over, and every source consumed with nothing written.
void RawParserEx::checkNodes() {
    // Only the direct children of the match-objects root are checked. A missing root gives no
    // children and no error, and the first unknown name throws.
    for (const auto& child : subEntries("%matchobjects%"))
        if (!knownNodes().count(child))
            NEXLOR_THROW(Initialize_BadMatchObjects,
                         "@rawparserex.initialize.unknown-node{The match-objects file \"%\" has a node \"matchobjects.%\" "
                         "that is not known; the known ones are columns, temp-vars, required-fields, line-parse, "
                         "delimiters, datetime-match, post-processing and event-words};",
                         matchObjectsFile(), child);
}

// A file that cannot recognise anything would consume every source with
// nothing written: it is refused before any source is touched.
void RawParserEx::checkUsable() {
    // Without a line-parse object no line could ever match. The list stays empty when every match
    // child was invalid, unreadable or empty.
    if (lineParse_.empty())
        NEXLOR_THROW(Initialize_BadMatchObjects,
                     "@rawparserex.initialize.no-line-parse{The match-objects file \"%\" has no usable line-parse object "
                     "(\"matchobjects.line-parse.match<N>\" with a key and a match-regex, N a positive number)};",
                     matchObjectsFile());
    // Delimiters are demanded only when needsDelimiters holds; otherwise an empty list is
    // accepted.
    if (needsDelimiters() && delimiters_.empty())
        NEXLOR_THROW(Initialize_BadMatchObjects,
                     "@rawparserex.initialize.no-delimiter{The match-objects file \"%\" has no delimiter object "
                     "(\"matchobjects.delimiters.match-regex<N>\") and no end word (\"matchobjects.event-words.end\"), "
                     "so no use could ever end};",
                     matchObjectsFile());
}

// The names of the children of a node; none when the node does not exist.
std::vector<std::string> RawParserEx::subEntries(const std::string& path) {
    // Only a missing node counts as empty; any other failure of the query still propagates.
    try {
        return confAgent_.getSubEntries(path);
    } catch (const ConfAgent::Query_NotFound&) {
        return {};
    }
}

void RawParserEx::loadMatchObjects() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadMatchObjects: Loading match objects.");
    lineParse_.clear();
    keyMap_.clear();
    const std::string base = "%matchobjects%.line-parse";
    for (const auto& child : subEntries(base)) {
        if (!StringTools::globMatch("match*", child)) continue;
        // The id is the number after "match": "match12" gives 12.
        std::string number = child.substr(5);
        int id = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
        // Rejected children include "match" (no number), "match0" and "match-1" (not positive) and
        // "match12a" (trailing bytes). Each is logged and skipped.
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || id <= 0) {
            NEXLOR_LOG(exLogger_, LogLevel::Error,
                       "@rawparserex.loadMatchObjects.invalid-match-id{Invalid ID \"matchobjects.%\".", child);
            continue;
        }
        std::string keys, expression;
        // A child without a key or a match-regex is only warned about and skipped, so one bad
        // object does not stop the load.
        try {
            keys = confAgent_.getString(base + "." + child + ".key");
            expression = confAgent_.getString(base + "." + child + ".match-regex");
        } catch (const Exception& e) {
            exLogger_.warning(e);
            continue;
        }
        // An empty key or regex value is skipped without any message.
        if (keys.empty() || expression.empty()) continue;
        // Empty names are kept so that each name stays at its group's position: "ip, ,user" names
        // groups 1 and 3.
        std::vector<std::string> names = splitTrimmed(keys, ',', true);
        lineParse_.emplace_back(id, expression, names);
        // prepareEvaluator reads the names from keyMap_ by id. "match1" and "match01" both parse
        // to id 1, and the names of the later one stay.
        keyMap_[id] = names;
    }
}

void RawParserEx::loadDelimiters() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadDelimiters: Loading records delimiters.");
    delimiters_.clear();
    const std::string base = "%matchobjects%.delimiters";
    // Delimiters are numbered 1, 2, ... in the order the children are listed, whatever follows
    // "match-regex", and they carry no keys.
    int counter = 0;
    for (const auto& child : subEntries(base)) {
        if (!StringTools::globMatch("match-regex*", child)) continue;
        std::string expression;
        try {
            expression = confAgent_.getString(base + "." + child);
        } catch (const Exception& e) {
            exLogger_.warning(e);
            continue;
        }
        delimiters_.emplace_back(++counter, expression, std::vector<std::string>{});
    }
}

void RawParserEx::loadDateTimeMatches() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadDateTimeMatches: Loading datetime-match configurations.");
    dateTime_.clear();
    // The zone of the log's wall clocks, when the configuration names one.
    std::string zoneName;
    // The zone is optional: only a missing key is ignored, and then no zone is set here.
    try {
        zoneName = StringTools::trim(confAgent_.getString("%parser%.source.zone"));
    } catch (const ConfAgent::Query_NotFound&) {
    }
    if (!zoneName.empty()) {
        TimeZone zone;
        // An unknown zone name throws, so initialization stops.
        if (!TimeZone::named(zoneName, zone))
            NEXLOR_THROW(Initialize_BadMatchObjects,
                         "@rawparserex.initialize.unknown-zone{The zone \"%\" of \"tessaly.source.zone\" is not known: "
                         "write a zone name such as America/New_York or Europe/Berlin};",
                         zoneName);
        dateTime_.setZone(zone);
        NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadDateTimeMatches: Wall clocks are read in \"%\" (%).",
                   zoneName, zone.toText());
    }
    const std::string base = "%matchobjects%.datetime-match";
    std::vector<std::string> children;
    try {
        // Without a datetime-match node no patterns or year cut-off are loaded, though a zone read
        // above stays set.
        children = confAgent_.getSubEntries(base);
    } catch (const ConfAgent::Query_NotFound&) {
        return; // no date-time conversion
    }
    try {
        // The cut-off is optional; when it is absent the date-time matcher keeps its own.
        dateTime_.setYearCutOff(confAgent_.getInt(base + ".year-cut-off"));
    } catch (const ConfAgent::Query_NotFound&) {
    }
    // A cut-off of 50, for example, logs 1950 - 2049: two-digit years fall in the hundred years
    // starting at 1900 plus the cut-off.
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadDateTimeMatches: Two digits year will fall between % - %.",
               static_cast<std::int64_t>(1900 + dateTime_.yearCutOff()),
               static_cast<std::int64_t>(1999 + dateTime_.yearCutOff()));
    int counter = 0;
    for (const auto& child : children) {
        // year-cut-off sits among the match children but is not a pattern.
        if (child == "year-cut-off") continue;
        std::string format, expression;
        try {
            format = confAgent_.getString(base + "." + child + ".format");
            expression = confAgent_.getString(base + "." + child + ".match-regex");
        } catch (const Exception& e) {
            exLogger_.warning(e);
            continue;
        }
        // Format names keep empty places, as line-parse keys do, and the patterns are numbered 1,
        // 2, ... in list order.
        dateTime_.add(MatchObject(++counter, expression, splitTrimmed(format, ',', true)));
    }
}

void RawParserEx::loadPostProcesses() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadPostProcesses: Loading post-processing configurations.");
    postProcessing_.clear();
    const std::string base = "%matchobjects%.post-processing";
    for (const auto& child : subEntries(base)) {
        // Expressions keep the order of the children; one that cannot be read is warned about and
        // left out.
        if (!StringTools::globMatch("data-process*", child)) continue;
        try {
            // Each expression is stored unparsed and marked not valid; prepareEvaluator fills in
            // the postfix form.
            postProcessing_.push_back({confAgent_.getString(base + "." + child), {}, false});
        } catch (const Exception& e) {
            exLogger_.warning(e);
        }
    }
}

void RawParserEx::loadColumnTypes() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadColumnTypes: Loading columns type configurations.");
    columnTypes_.clear();
    std::string tempVars;
    try {
        tempVars = confAgent_.getString("%matchobjects%.temp-vars");
    } catch (const ConfAgent::Query_NotFound&) {
    }
    // The target columns (as configured or given on the command line), then the temp-vars.
    for (const std::string* list : {&columns(), static_cast<const std::string*>(&tempVars)}) {
        // Entries take the form "name:type", and anything after a second colon is ignored: " start
        // : time : x" gives start of type time. An entry with no colon gets the type of an empty
        // word.
        for (const auto& entry : splitTrimmed(*list, '|')) {
            auto colon = entry.find(':');
            std::string name = StringTools::trim(entry.substr(0, colon));
            std::string type = colon == std::string::npos ? "" : entry.substr(colon + 1);
            type = StringTools::trim(type.substr(0, type.find(':')));
            columnTypes_[name] = DataCommons::columnTypeOf(type);
        }
    }
    // The time columns are derived afresh from the final types.
    timeColumns_.clear();
    for (const auto& [name, type] : columnTypes_)
        if (type == DataCommons::Time) timeColumns_.push_back(name);
}

void RawParserEx::loadRequiredFields() {
    NEXLOR_LOG(exLogger_, LogLevel::Debug, "RawParserEx::loadRequiredFields: Loading required fields configuration.");
    requiredFields_.clear();
    std::string text;
    try {
        text = confAgent_.getString("%matchobjects%.required-fields");
    } catch (const ConfAgent::Query_NotFound&) {
    }
    // Only the name before any colon counts. A name listed twice stays twice, while an implied
    // field is added only when it is absent.
    for (const auto& entry : splitTrimmed(text, '|'))
        requiredFields_.push_back(StringTools::trim(entry.substr(0, entry.find(':'))));
    // What the parser itself needs of a finished record, whatever the file lists.
    for (const auto& field : impliedRequiredFields())
        if (std::find(requiredFields_.begin(), requiredFields_.end(), field) == requiredFields_.end())
            requiredFields_.push_back(field);
}

// Every name an expression may use becomes a record variable; each expression
// is parsed once here. One that does not parse is reported now and skipped.
void RawParserEx::prepareEvaluator() {
    // A fresh evaluator is made on each call, so names from an earlier load do not stay
    // registered.
    evaluator_ = Evaluator();
    evaluatorVariables_.clear();
    // A set is used, so a name that is a column, a key and an expression word is registered only
    // once.
    std::set<std::string> names;
    for (const auto& [column, type] : columnTypes_) names.insert(column);
    for (const auto& [id, keys] : keyMap_) names.insert(keys.begin(), keys.end());
    for (const auto& expression : postProcessing_) {
        auto words = wordsOf(expression.text);
        names.insert(words.begin(), words.end());
    }
    for (const auto& name : names) {
        // Each variable is built over variables_ with its name. Only those the evaluator accepts
        // are kept in evaluatorVariables_.
        auto variable = std::make_shared<MatchObjVar>(variables_, name);
        try {
            evaluator_.registerVariable(name, variable);
            evaluatorVariables_.push_back(variable);
        } catch (const Exception&) {
            // a word the language itself uses ("true", an operator)
        }
    }
    // An expression that does not parse would be skipped at every record, and
    // every record would lack what it makes: the file is refused.
    for (auto& expression : postProcessing_) {
        try {
            // Parsing starts only after every name is registered, so an expression may use any
            // column, key or word of another expression.
            expression.postfix = evaluator_.parse(expression.text);
            expression.valid = true;
        } catch (const Exception& e) {
            // The failure names the expression and the match-objects file, and it carries the
            // parser's error as its inner exception.
            Initialize_BadMatchObjects failure(
                "@rawparserex.initialize.bad-expression{Post-processing expression \"%\" of \"%\" does not parse};",
                locationMarker(__FILE__, __LINE__), makeParameters(expression.text, matchObjectsFile()));
            failure.addInner(e);
            throw failure;
        }
    }
}

} // namespace Nexlor
