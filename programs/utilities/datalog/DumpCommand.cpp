#include "DumpCommand.h"

#include "DataCommons.h"
#include "DataLines.h"
#include "ErrorText.h"
#include "FileVerdict.h"
#include "RecordFields.h"
#include "RecordWriter.h"

#include <memory>
#include <optional>

namespace Nexlor::DataLogTool {

using NexlorCorelib::DataCommons;

namespace {

struct BlockColumns {
    std::vector<std::string> names;
    std::vector<bool> isString;
};

// The columns of a columns line, parsed as the data-log reader does.
BlockColumns columnsOf(const std::string& line, unsigned logVersion) {
    DataCommons commons;
    commons.setLogTypeAndVersion(DataCommons::Nexlor, logVersion);
    commons.parseColumns(line);
    BlockColumns columns;
    for (const auto& column : commons.columns()) {
        columns.names.push_back(column.name);
        columns.isString.push_back(column.type == DataCommons::String);
    }
    return columns;
}

} // namespace

DumpCommand::Settings DumpCommand::settingsOf(const std::vector<std::string>& args) {
    CommandLine line(args, {"--format"}, {"--force"});
    Settings settings;
    std::string format = line.value("--format").value_or("csv");
    if (format != "csv" && format != "json") throw UsageError("option --format takes csv or json, not \"" + format + "\"");
    settings.json = format == "json";
    settings.force = line.has("--force");
    if (line.files().size() != 1) throw UsageError("dump takes exactly one file");
    settings.file = line.files().front();
    return settings;
}

int DumpCommand::run(const Settings& settings, std::ostream& out, std::ostream& err) {
    const std::string& path = settings.file;
    FileVerdict verdict = FileVerdict::of(path);
    if (verdict.kind == FileVerdict::Unusable) {
        err << "datalog dump: " << path << ": " << verdict.reason << '\n';
        return 1;
    }
    if (verdict.kind == FileVerdict::BadSignature) {
        if (!settings.force) {
            err << "datalog dump: " << path << ": " << verdict.reason << " (--force dumps it all the same)\n";
            return 1;
        }
        err << "datalog dump: " << path << ": " << verdict.reason << "; dumped because of --force\n";
    }

    std::unique_ptr<RecordWriter> writer;
    if (settings.json) writer = std::make_unique<JsonWriter>(out);
    else writer = std::make_unique<CsvWriter>(out);
    int result = 0;
    try {
        DataLines lines(path);
        DataLines::Line line;
        // The columns of the block being printed, told apart by their line and version.
        std::optional<std::string> block;
        BlockColumns columns;
        while (lines.next(line)) {
            bool hasColumns = lines.hasColumns();
            std::string key = hasColumns ? std::to_string(lines.logVersion()) + ":" + lines.columnsLine() : "";
            if (key != block) {
                columns = hasColumns ? columnsOf(lines.columnsLine(), lines.logVersion()) : BlockColumns{{"line"}, {false}};
                writer->columns(columns.names);
                block = key;
            }
            if (!hasColumns) {
                writer->record({line.text});
                continue;
            }
            std::vector<std::string> fields = RecordFields::split(line.text, lines.logVersion());
            if (fields.size() != columns.names.size()) {
                err << "datalog dump: " << path << ": line " << line.number << " has " << fields.size()
                    << " fields for " << columns.names.size() << " columns; left out\n";
                result = 1;
                continue;
            }
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (columns.isString[i]) fields[i] = RecordFields::unescape(fields[i], lines.logVersion());
            writer->record(fields);
        }
    } catch (const DataLines::LayoutError& e) {
        err << "datalog dump: " << path << ": " << e.what() << '\n';
        result = 1;
    } catch (const RecordWriter::ColumnsChanged& e) {
        err << "datalog dump: " << path << ": " << e.what() << '\n';
        result = 1;
    } catch (const NexlorCorelib::Exception& e) {
        err << "datalog dump: " << path << ": bad columns line: " << errorText(e) << '\n';
        result = 1;
    }
    out.flush();
    if (!out) {
        err << "datalog dump: cannot write the output\n";
        return 1;
    }
    return result;
}

} // namespace Nexlor::DataLogTool
