#include "TableWriter.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace Nexlor::Report {

namespace {

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

void TableStream::begin(const Usage::ReportTable& head) {
    begun_ = true;
    if (json_) {
        out_ << '[';
        return;
    }
    for (std::size_t i = 0; i < head.columns.size(); ++i) out_ << (i ? "," : "") << head.columns[i].name;
    out_ << '\n';
}

void TableStream::row(const Usage::ReportTable& head, const std::vector<std::string>& row) {
    bool first = !begun_;
    if (first) begin(head);
    if (!json_) {
        for (std::size_t i = 0; i < row.size(); ++i) out_ << (i ? "," : "") << csvField(row[i]);
        out_ << '\n';
        return;
    }
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto& column = head.columns[i];
        const std::string& value = row[i];
        if (value.empty() && column.kind != Usage::ReportTable::Text) object[column.name] = nullptr;
        else if (column.kind == Usage::ReportTable::Integer) object[column.name] = std::stoll(value);
        else if (column.kind == Usage::ReportTable::Decimal) object[column.name] = std::stod(value);
        else object[column.name] = value;
    }
    // Bytes that are no UTF-8 (a log in another encoding) become U+FFFD instead of failing.
    out_ << (first ? "" : ",") << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TableStream::finish(const Usage::ReportTable& head) {
    if (!begun_) begin(head);
    if (json_) out_ << "]\n";
}

void writeCsv(const Usage::ReportTable& table, std::ostream& out) {
    TableStream stream(out, false);
    for (const auto& row : table.rows) stream.row(table, row);
    stream.finish(table);
}

std::string toJson(const Usage::ReportTable& table) {
    std::ostringstream out;
    TableStream stream(out, true);
    for (const auto& row : table.rows) stream.row(table, row);
    stream.finish(table);
    std::string text = out.str();
    text.pop_back(); // the line feed
    return text;
}

void writeJson(const Usage::ReportTable& table, std::ostream& out) { out << toJson(table) << '\n'; }

} // namespace Nexlor::Report
