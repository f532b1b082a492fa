/*
 * Turns the dump command line into Settings, then prints data logs as CSV or as JSON lines through
 * one RecordWriter that every file shares. run expands folders to their sorted *.data files.
 * dumpFile checks each file with FileVerdict and then reads it line by line through DataLines.
 * Whenever the columns line or log version changes, the columns are parsed again and passed to the
 * writer. Record lines are split, string fields unescaped and, with --iso, time fields rewritten.
 * With --meta only the meta blocks are printed. An error in one file is reported on the error
 * stream and sets the exit status to 1, but the other files are still dumped.
 */
#include "DumpCommand.h"

#include "DataCommons.h"
#include "DataLines.h"
#include "ErrorText.h"
#include "FileVerdict.h"
#include "RecordFields.h"
#include "RecordWriter.h"

#include "DateTime.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace Nexlor::DataLogTool {

using NexlorCorelib::DataCommons;

namespace {

// Facts about the columns of one block, kept as four parallel vectors with one entry per column in
// column order; dumpFile indexes them by field position.
struct BlockColumns {
    std::vector<std::string> names;
    std::vector<bool> isString;
    std::vector<bool> isNumeric;
    std::vector<bool> isTime;
};

// The columns of a columns line, parsed as the data-log reader does.
BlockColumns columnsOf(const std::string& line, unsigned logVersion) {
    // A fresh DataCommons is used, so the parse depends only on the type and version given here. A
    // NexlorCorelib::Exception thrown while parsing reaches dumpFile's last catch, which reports a
    // bad columns line.
    DataCommons commons;
    commons.setLogTypeAndVersion(DataCommons::Nexlor, logVersion);
    commons.parseColumns(line);
    BlockColumns columns;
    for (const auto& column : commons.columns()) {
        columns.names.push_back(column.name);
        columns.isString.push_back(column.type == DataCommons::String);
        columns.isTime.push_back(column.type == DataCommons::Time);
        // Every type except String and UndefType counts as numeric, Time included. So without
        // --iso, millisecond times are written as JSON numbers.
        columns.isNumeric.push_back(column.type != DataCommons::String && column.type != DataCommons::UndefType);
    }
    return columns;
}

// A time field (milliseconds since 1899-12-31 UTC) as ISO 8601 UTC; empty for
// none (0 or empty); the text as it is when it is no such number.
std::string isoTime(const std::string& field) {
    // Signs, points, spaces and any other non-digit text come back unchanged. The cap of 19 digits
    // keeps the value at or below 9999999999999999999, which is under the 64-bit maximum of about
    // 1.8e19, so stoull cannot overflow.
    if (field.empty() || field.size() > 19 || field.find_first_not_of("0123456789") != std::string::npos) return field;
    std::uint64_t milliseconds = std::stoull(field);
    // Zero gives an empty text, which JsonWriter writes as null in a numeric column.
    if (milliseconds == 0) return "";
    return NexlorCorelib::DateTime(milliseconds).toUtcText(true);
}

// The data logs a folder holds (*.data, not hidden, regular files), in name order.
std::vector<std::string> dataLogsIn(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code overload, an unreadable folder yields no entries instead of throwing,
    // and run then reports that it holds no data log.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        // The extension match is case-sensitive, so "x.DATA" is not taken.
        if (name.empty() || name[0] == '.' || entry.path().extension() != ".data") continue;
        // is_regular_file follows symbolic links, so a link to a regular file counts as well.
        if (entry.is_regular_file(error)) found.push_back(entry.path().string());
    }
    // The sort is by bytes of the full path, so "b10.data" comes before "b2.data".
    std::sort(found.begin(), found.end());
    return found;
}

// The meta blocks of one file: key=value lines, or one JSON object per block.
void printMeta(const std::string& path, bool json, bool named, std::ostream& out) {
    // The "==> path <==" header appears only in text form when several files are dumped; JSON
    // objects carry the path in their "file" key. In text form a file without meta blocks prints
    // only that header, and in JSON it prints nothing.
    auto blocks = DataLines::metaBlocks(path);
    if (!json && named) out << "==> " << path << " <==\n";
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (json) {
            out << "{\"file\":" << JsonWriter::string(path) << ",\"meta\":{";
            bool first = true;
            for (const auto& [key, value] : blocks[b]) {
                if (key.empty()) continue; // the empty line that ends the block
                out << (first ? "" : ",") << JsonWriter::string(key) << ':' << JsonWriter::string(value);
                first = false;
            }
            out << "}}\n";
            continue;
        }
        // A blank line separates the blocks of one file in text form.
        if (b > 0) out << '\n';
        for (const auto& [key, value] : blocks[b])
            if (!key.empty()) out << key << '=' << value << '\n';
    }
}

} // namespace

// "--format" takes a value and the other three are flags. Any format other than csv or json raises
// UsageError before any file is touched.
DumpCommand::Settings DumpCommand::settingsOf(const std::vector<std::string>& args) {
    CommandLine line(args, {"--format"}, {"--force", "--meta", "--iso"});
    Settings settings;
    std::string format = line.value("--format").value_or("csv");
    if (format != "csv" && format != "json") throw UsageError("option --format takes csv or json, not \"" + format + "\"");
    settings.json = format == "json";
    settings.force = line.has("--force");
    settings.meta = line.has("--meta");
    settings.iso = line.has("--iso");
    if (line.files().empty()) throw UsageError("dump takes at least one file or folder");
    settings.files = line.files();
    return settings;
}

// One writer serves the whole run, so CSV output has a single header for all files. The result is
// 1 when any file failed, and a failed write to out gives 1 with its own message.
int DumpCommand::run(const Settings& settings, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    for (const auto& given : settings.files) {
        std::error_code error;
        // Anything that is not a folder, including a missing path, is passed on, so that dumpFile
        // reports it through FileVerdict.
        if (!std::filesystem::is_directory(given, error)) {
            files.push_back(given);
            continue;
        }
        std::vector<std::string> inside = dataLogsIn(given);
        // A folder without logs only warns: it does not change the result. If no files remain,
        // nothing is printed and 0 is returned.
        if (inside.empty()) err << "datalog dump: " << given << ": no data log (*.data) in this folder\n";
        files.insert(files.end(), inside.begin(), inside.end());
    }
    std::unique_ptr<RecordWriter> writer;
    // The JSON writer is created only for --format json. dumpFile finds it through dynamic_cast to
    // pass it the numeric column flags.
    if (settings.json) writer = std::make_unique<JsonWriter>(out);
    else writer = std::make_unique<CsvWriter>(out);
    int result = 0;
    for (const auto& path : files) {
        // "several" is counted after folders are expanded, so a single folder holding two logs
        // still gets the --meta headers.
        if (dumpFile(path, settings, *writer, out, err, files.size() > 1) != 0) result = 1;
        // A CSV header covers one set of columns: later files must have the same.
    }
    // Checking the stream after flushing catches write failures from any file, which the writers
    // do not report themselves.
    out.flush();
    if (!out) {
        err << "datalog dump: cannot write the output\n";
        return 1;
    }
    return result;
}

// Unusable files are never read. A file with a bad signature is read only with --force, and it
// gets a note on err either way. Records written before an error stay in the output.
int DumpCommand::dumpFile(const std::string& path, const Settings& settings, RecordWriter& writer, std::ostream& out,
                          std::ostream& err, bool several) {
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
        // A forced file keeps result 0 unless reading it fails later.
        err << "datalog dump: " << path << ": " << verdict.reason << "; dumped because of --force\n";
    }

    int result = 0;
    try {
        // No record is read. printMeta's errors of the types caught below are reported the same
        // way as record errors.
        if (settings.meta) {
            printMeta(path, settings.json, several, out);
            return 0;
        }
        // This is null for CsvWriter; only JSON output uses the per-column number flags.
        auto* json = dynamic_cast<JsonWriter*>(&writer);
        DataLines lines(path);
        DataLines::Line line;
        // The columns of the block being printed, told apart by their line and version.
        std::optional<std::string> block;
        BlockColumns columns;
        while (lines.next(line)) {
            bool hasColumns = lines.hasColumns();
            // The version is part of the key because separator and escaping depend on it: "2:a|b"
            // and "1:a|b" are different blocks. Lines outside any columns block get the key "".
            std::string key = hasColumns ? std::to_string(lines.logVersion()) + ":" + lines.columnsLine() : "";
            // block starts as nullopt, so the first line always sets the columns, even when its
            // key is "".
            if (key != block) {
                // Raw lines get a single non-numeric column "line", so JSON writes them as
                // strings.
                columns = hasColumns ? columnsOf(lines.columnsLine(), lines.logVersion()) : BlockColumns{{"line"}, {false}, {false}, {false}};
                // CsvWriter throws ColumnsChanged when the names differ from its header, which
                // ends this file. JsonWriter takes the new names and resets its numeric flags, so
                // numericColumns must come after this call.
                writer.columns(columns.names);
                // Times read as ISO 8601 are no JSON numbers and are written as
                // texts; an empty one stays null, as without --iso.
                if (json) json->numericColumns(columns.isNumeric);
                block = key;
            }
            if (!hasColumns) {
                // A raw line is written whole, without splitting or unescaping.
                writer.record({line.text});
                continue;
            }
            std::vector<std::string> fields = RecordFields::split(line.text, lines.logVersion());
            // For example, a line "a|b|c" under two columns splits into 3 fields for 2 columns.
            // That line is skipped with result 1, and the rest of the file is still dumped.
            if (fields.size() != columns.names.size()) {
                err << "datalog dump: " << path << ": line " << line.number << " has " << fields.size()
                    << " fields for " << columns.names.size() << " columns; left out\n";
                result = 1;
                continue;
            }
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // Fields of other columns keep their raw text, which JsonWriter writes as a number
                // when it parses as one.
                if (columns.isString[i]) fields[i] = RecordFields::unescape(fields[i], lines.logVersion());
                else if (settings.iso && columns.isTime[i]) fields[i] = isoTime(fields[i]);
            }
            writer.record(fields);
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
    return result;
}

} // namespace Nexlor::DataLogTool
