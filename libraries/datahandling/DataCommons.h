// The in-memory model of a data log: its meta (ordered "prefix.name" keys with
// text values), its typed columns and key columns, and what follows from the
// meta: names, rotation period, collection interval, source time, versions.
#pragma once

#include "DateTime.h"
#include "Exception.h"
#include "Logger.h"
#include "Throws.h"
#include "TimeSpan.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace NexlorCorelib {

class DataCommons : public Throws {
public:
    NEXLOR_EXCEPTION(ParseColumns_BadLogType);
    NEXLOR_EXCEPTION(CopyColumns_BadLogType);
    NEXLOR_EXCEPTION(ParseColumns_BadString);
    NEXLOR_EXCEPTION(ParseColumns_InvalidType);
    NEXLOR_EXCEPTION(ParseColumns_InvalidSum);
    NEXLOR_EXCEPTION(SetMeta_InvalidText);

    enum ColumnType : int { String = 0, Double = 1, Int32 = 2, UInt32 = 3, Int64 = 4, UInt64 = 5, Time = 6, UndefType = 7 };
    enum SumType : int { SumNone = 0, Sum = 1, Max = 2, Min = 3, Avg = 4, UndefSum = 5 };
    enum LogType : int { Nexlor = 0, Raw = 1, UndefLog = 2 };

    struct Column {
        std::string name;
        int type = String;
        int sum = SumNone;
    };

    static constexpr unsigned kCurrentLogVersion = 2;

    DataCommons();
    ~DataCommons() override = default;

    static std::string columnTypeName(int type);
    static int columnTypeOf(const std::string& name);
    static std::string sumTypeName(int sum);
    static int sumTypeOf(const std::string& name);
    // The field separator of a log version: byte 166 for version 1, "|" otherwise.
    static char separatorOf(unsigned logVersion);

    // Meta.
    void setLogTypeAndVersion(int type, unsigned version = 0);
    // Application, module, datatype, host facts, zone, time format, now, the two spans, version.
    void setSourceMeta(const std::string& application, const std::string& module, const std::string& datatype,
                       const TimeSpan& collectionInterval, const TimeSpan& rotationPeriod, unsigned sourceVersion = 1);
    // Stores prefix "." name = value. Every entry becomes one header line, so a
    // key holding a line feed or "=" or beginning with "@", or a value holding a
    // line feed, is refused with SetMeta_InvalidText (naming the key).
    void setMeta(const std::string& prefix, const std::string& name, const std::string& value);
    void setMeta(const std::string& name, const std::string& value) { setMeta("source", name, value); }
    bool hasMeta(const std::string& prefix, const std::string& name) const;
    std::string getLogMeta(const std::string& name);
    std::string getSourceMeta(const std::string& name);
    const std::map<std::string, std::string>& meta() const { return meta_; }
    int logType() const { return logType_; }
    unsigned logVersion() const { return logVersion_; }
    unsigned sourceVersion() const { return sourceVersion_; }
    TimeSpan rotationPeriod() const { return TimeSpan(rotationPeriodMs_); }
    TimeSpan collectionInterval() const;
    DateTime sourceTime() const;
    // application[.module][.datatype], each part only when it differs from the one before.
    std::string nameLead() const;
    // Now, floored to the rotation period in the local zone when it is positive.
    DateTime startTime() const;

    // Columns.
    virtual bool parseColumns(const std::string& text);
    virtual bool copyColumns(const std::vector<Column>& columns, const std::set<int>& keyColumns);
    virtual void parseColumnList(const std::string& text);
    int columnIndex(const std::string& name) const;
    // "name:type[:sum][:*]" joined by the separator of the log version.
    std::string columnsDefinition() const;
    const std::vector<Column>& columns() const { return columns_; }
    const std::set<int>& keyColumns() const { return keyColumns_; }

protected:
    // Keeps the values derived from meta keys (versions, log type, rotation
    // period) in step with a key just stored.
    void noteVersion(const std::string& key, const std::string& value);
    void clearCommons();

    std::map<std::string, std::string> meta_;
    std::vector<Column> columns_;
    std::map<std::string, int> columnIndex_;
    std::set<int> keyColumns_;
    unsigned logVersion_ = kCurrentLogVersion;
    unsigned sourceVersion_ = 1;
    int logType_ = UndefLog;
    std::int64_t rotationPeriodMs_ = 0;
    Logger logger_{"datacommon"};
};

} // namespace NexlorCorelib
