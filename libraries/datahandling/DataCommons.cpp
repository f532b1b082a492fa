/*
 * Holds a data log's meta and columns, and derives values from them. setMeta stores each entry and
 * at once calls noteVersion, which keeps the log type, the versions and the rotation period in
 * step with the map. Parsing or copying columns requires the log type nexlor to be set first, and
 * the field separator follows the log version. parseColumnList and columnsDefinition are each
 * other's inverse over "name:type[:sum][:*]" pieces, and columnIndex_ maps each name to its
 * position.
 */
#include "DataCommons.h"

#include "ConfAgent.h"
#include "StringTools.h"
#include "SystemBase.h"

namespace NexlorCorelib {

namespace {
const char* const kTypeNames[] = {"string", "double", "int32", "uint32", "int64", "uint64", "time"};
const char* const kSumNames[] = {"none", "sum", "max", "min", "avg"};

// A host fact through the system information service, or straight from the
// host when no service runs in this process.
std::string systemValue(const std::string& key) {
    try {
        ConfAgent agent;
        return agent.getSystemString(key);
    } catch (const Exception&) {
        std::string value;
        SystemBase::systemValue(key, value);
        return value;
    }
}
} // namespace

DataCommons::DataCommons() = default;

// The bound 7 matches the seven names in kTypeNames; anything else, a negative value included,
// prints "undef".
std::string DataCommons::columnTypeName(int type) { return type >= 0 && type < 7 ? kTypeNames[type] : "undef"; }

int DataCommons::columnTypeOf(const std::string& name) {
    for (int i = 0; i < 7; ++i)
        if (name == kTypeNames[i]) return i;
    return UndefType;
}

std::string DataCommons::sumTypeName(int sum) { return sum >= 0 && sum < 5 ? kSumNames[sum] : "undef"; }

int DataCommons::sumTypeOf(const std::string& name) {
    // An empty name means no sum, so a key column without a sum, written "id:int32::*", parses
    // back. An unknown name gives UndefSum.
    if (name.empty()) return SumNone;
    for (int i = 0; i < 5; ++i)
        if (name == kSumNames[i]) return i;
    return UndefSum;
}

char DataCommons::separatorOf(unsigned logVersion) { return logVersion == 1 ? static_cast<char>(166) : '|'; }

void DataCommons::noteVersion(const std::string& key, const std::string& value) {
    // Only these four keys feed derived fields. A log.type other than nexlor or raw becomes
    // UndefLog.
    if (key == "log.version") logVersion_ = static_cast<unsigned>(StringTools::toUInt64(value));
    else if (key == "source.version") sourceVersion_ = static_cast<unsigned>(StringTools::toUInt64(value));
    else if (key == "log.type") logType_ = value == "nexlor" ? Nexlor : value == "raw" ? Raw : UndefLog;
    else if (key == "source.rotation-period") rotationPeriodMs_ = StringTools::toInt64(value);
}

void DataCommons::setMeta(const std::string& prefix, const std::string& name, const std::string& value) {
    // The key always contains the ".", so key[0] exists even when the prefix is empty; an "@" at
    // the start can only come from the prefix.
    std::string key = prefix + "." + name;
    const char* refusal = nullptr;
    if (key.find_first_of("\n=") != std::string::npos || key[0] == '@')
        refusal = "a key must hold no line feed or \"=\" and must not begin with \"@\"";
    else if (value.find('\n') != std::string::npos)
        refusal = "a value must hold no line feed";
    if (refusal)
        NEXLOR_THROW(SetMeta_InvalidText, "@data-commons.set-meta.invalid-text{Meta entry \"%\" refused: %};", key,
                     std::string(refusal));
    // A repeated key overwrites its value. The map keeps keys sorted, not in the order they were
    // set.
    meta_[key] = value;
    noteVersion(key, value);
}

bool DataCommons::hasMeta(const std::string& prefix, const std::string& name) const {
    return meta_.count(prefix + "." + name) != 0;
}

// operator[] creates an empty entry for a missing name, so hasMeta and meta() report that entry
// afterwards.
std::string DataCommons::getLogMeta(const std::string& name) { return meta_["log." + name]; }
std::string DataCommons::getSourceMeta(const std::string& name) { return meta_["source." + name]; }

void DataCommons::setLogTypeAndVersion(int type, unsigned version) {
    setMeta("log", "type", type == Nexlor ? "nexlor" : type == Raw ? "raw" : "undef");
    // Version 0 stands for the current version, 2.
    setMeta("log", "version", std::to_string(version == 0 ? kCurrentLogVersion : version));
}

void DataCommons::setSourceMeta(const std::string& application, const std::string& module, const std::string& datatype,
                                const TimeSpan& collectionInterval, const TimeSpan& rotationPeriod,
                                unsigned sourceVersion) {
    // The two-argument setMeta stores each of these under the "source." prefix. Host facts go
    // through systemValue, and "time" is now, as its raw value.
    setMeta("application", application);
    setMeta("module", module);
    setMeta("datatype", datatype);
    setMeta("host", systemValue("hostname"));
    setMeta("domain", systemValue("domain"));
    setMeta("architecture", systemValue("arch"));
    setMeta("os", systemValue("os"));
    setMeta("tz", TimeZone::local().toText());
    setMeta("timeformat", "1900epoch");
    setMeta("time", std::to_string(DateTime::now().value()));
    setMeta("collection-interval", std::to_string(collectionInterval.milliseconds()));
    setMeta("rotation-period", std::to_string(rotationPeriod.milliseconds()));
    setMeta("version", std::to_string(sourceVersion));
}

TimeSpan DataCommons::collectionInterval() const {
    auto found = meta_.find("source.collection-interval");
    return TimeSpan(found == meta_.end() ? 0 : StringTools::toInt64(found->second));
}

DateTime DataCommons::sourceTime() const {
    auto found = meta_.find("source.time");
    return DateTime(found == meta_.end() ? 0 : StringTools::toUInt64(found->second));
}

std::string DataCommons::nameLead() const {
    auto value = [this](const char* key) {
        auto found = meta_.find(key);
        return found == meta_.end() ? std::string() : found->second;
    };
    std::string application = value("source.application"), module = value("source.module"),
                datatype = value("source.datatype");
    // Each part is compared only with the part just before it. Application "a", module "a",
    // datatype "b" gives "a.b"; "a", "m", "a" gives "a.m.a".
    std::string lead = application;
    if (module != application) lead += "." + module;
    if (datatype != module) lead += "." + datatype;
    return lead;
}

DateTime DataCommons::startTime() const {
    DateTime now = DateTime::now();
    std::int64_t period = rotationPeriod().milliseconds();
    // Without a positive rotation period the start is simply now.
    return period > 0 ? now.floorToPeriod(static_cast<std::uint64_t>(period)) : now;
}

bool DataCommons::parseColumns(const std::string& text) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "DataCommons::parseColumns: Setting \"%\"", text);
    // The check comes before any parsing, so a wrong log type leaves the columns as they were.
    if (logType() != Nexlor)
        NEXLOR_THROW(ParseColumns_BadLogType, "@data-commons.set-columns.bad-logtype{The meta key \"log.type\" must be set "
                                              "to \"nexlor\" before column parsing};");
    parseColumnList(text);
    return true;
}

bool DataCommons::copyColumns(const std::vector<Column>& columns, const std::set<int>& keyColumns) {
    if (logType() != Nexlor)
        NEXLOR_THROW(CopyColumns_BadLogType, "@data-commons.set-columns.bad-logtype{The meta key \"log.type\" must be set "
                                             "to \"nexlor\" before column parsing};");
    columns_ = columns;
    keyColumns_ = keyColumns;
    columnIndex_.clear();
    // The index is rebuilt from the copied names; with duplicate names it keeps the last position.
    for (std::size_t i = 0; i < columns_.size(); ++i) columnIndex_[columns_[i].name] = static_cast<int>(i);
    return true;
}

void DataCommons::parseColumnList(const std::string& text) {
    // All three are cleared first. A failure part way through therefore leaves the columns parsed
    // before it, not the old set.
    columns_.clear();
    columnIndex_.clear();
    keyColumns_.clear();
    char separator = separatorOf(logVersion_);
    std::size_t start = 0;
    // The <= lets the last piece be handled once: the text after the final separator, or the whole
    // text when there is none. start then moves past the end. An empty text or a trailing
    // separator gives an empty piece, which fails with BadString.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        std::vector<std::string> parts;
        // Splits on every colon: "id:int32::*" gives "id", "int32", "" and "*".
        for (std::size_t at = 0;;) {
            std::size_t colon = piece.find(':', at);
            parts.push_back(piece.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        try {
            if (parts.size() < 2)
                NEXLOR_THROW(ParseColumns_BadString, "@data-commons.parse-columns.bad-string{Invalid columns definition "
                                                     "string: \"%\"};",
                             piece);
            Column column;
            column.name = parts[0];
            column.type = columnTypeOf(parts[1]);
            if (column.type == UndefType)
                NEXLOR_THROW(ParseColumns_InvalidType, "@data-commons.parse-columns.invalid-type{Invalid column type \"%\"};",
                             parts[1]);
            if (parts.size() > 2) {
                column.sum = sumTypeOf(parts[2]);
                if (column.sum == UndefSum)
                    NEXLOR_THROW(ParseColumns_InvalidSum, "@data-commons.parse-columns.invalid-sum{Invalid sum type \"%\"};",
                                 parts[2]);
            }
            int position = static_cast<int>(columns_.size());
            columns_.push_back(column);
            columnIndex_[column.name] = position;
            // Only a fourth part of exactly "*" marks a key; parts beyond the fourth are ignored.
            if (parts.size() > 3 && parts[3] == "*") keyColumns_.insert(position);
        } catch (const Exception& e) {
            // Each column error is rethrown wrapped with this location, keeping the inner
            // exception.
            throw Exception(locationMarker(__FILE__, __LINE__), e);
        }
    }
}

int DataCommons::columnIndex(const std::string& name) const {
    auto found = columnIndex_.find(name);
    return found == columnIndex_.end() ? -1 : found->second;
}

std::string DataCommons::columnsDefinition() const {
    std::string text;
    char separator = separatorOf(logVersion_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        if (i) text += separator;
        text += c.name + ":" + columnTypeName(c.type);
        bool key = keyColumns_.count(static_cast<int>(i)) != 0;
        // A key column without a sum still writes the empty sum field, so that "*" stays the
        // fourth part: "id:int32::*".
        if (c.sum != SumNone) text += ":" + sumTypeName(c.sum);
        else if (key) text += ":";
        if (key) text += ":*";
    }
    return text;
}

// Returns every field to the initial value it has in the header.
void DataCommons::clearCommons() {
    meta_.clear();
    columns_.clear();
    columnIndex_.clear();
    keyColumns_.clear();
    logVersion_ = kCurrentLogVersion;
    sourceVersion_ = 1;
    logType_ = UndefLog;
    rotationPeriodMs_ = 0;
}

} // namespace NexlorCorelib
