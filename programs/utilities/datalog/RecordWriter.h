// Prints records with their column names. CsvWriter: a header line of the
// column names, then one line per record, RFC 4180 quoting (a field holding a
// comma, a double quote, a carriage return or a line feed is enclosed in double
// quotes, inner double quotes doubled; a lone empty field is ""), lines ended
// by a line feed, bytes as they are. JsonWriter: JSON lines, one object per record, keys the column
// names, values strings; valid UTF-8 passes unchanged, every other byte is
// read as Latin-1 (the code page of the hosts the logs come from) and written
// as \u00XX, so the output is always valid UTF-8.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class RecordWriter {
public:
    // Columns that a format cannot take (a CSV file has one header line).
    struct ColumnsChanged : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit RecordWriter(std::ostream& out) : out_(out) {}
    virtual ~RecordWriter() = default;

    // The column names of the records that follow.
    virtual void columns(const std::vector<std::string>& names) = 0;
    // One value per column.
    virtual void record(const std::vector<std::string>& values) = 0;

protected:
    std::ostream& out_;
};

class CsvWriter : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void columns(const std::vector<std::string>& names) override;
    void record(const std::vector<std::string>& values) override;
    static std::string field(const std::string& text);

private:
    void line(const std::vector<std::string>& fields);
    bool haveHeader_ = false;
    std::vector<std::string> names_;
};

class JsonWriter : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void columns(const std::vector<std::string>& names) override {
        names_ = names;
        numeric_.assign(names.size(), false);
    }
    // Which columns hold numbers: their values are written as JSON numbers
    // (an empty one as null); a value that is no JSON number stays a string.
    void numericColumns(const std::vector<bool>& numeric) { numeric_ = numeric; }
    void record(const std::vector<std::string>& values) override;
    static std::string string(const std::string& text);
    // True for the text of a JSON number ("-12", "1.5e3"; not ".5", "01", "nan").
    static bool isNumber(const std::string& text);

private:
    std::vector<std::string> names_;
    std::vector<bool> numeric_;
};

} // namespace Nexlor::DataLogTool
