#include "TableWriter.h"

#include <nlohmann/json.hpp>

namespace Nexlor::Report {

namespace {

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

void writeCsv(const Usage::ReportTable& table, std::ostream& out) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) out << (i ? "," : "") << table.columns[i].name;
    out << '\n';
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << csvField(row[i]);
        out << '\n';
    }
}

std::string toJson(const Usage::ReportTable& table) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : table.rows) {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto& column = table.columns[i];
            const std::string& value = row[i];
            if (value.empty() && column.kind != Usage::ReportTable::Text) object[column.name] = nullptr;
            else if (column.kind == Usage::ReportTable::Integer) object[column.name] = std::stoll(value);
            else if (column.kind == Usage::ReportTable::Decimal) object[column.name] = std::stod(value);
            else object[column.name] = value;
        }
        rows.push_back(std::move(object));
    }
    // Bytes that are no UTF-8 (a log in another encoding) become U+FFFD instead of failing.
    return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeJson(const Usage::ReportTable& table, std::ostream& out) { out << toJson(table) << '\n'; }

} // namespace Nexlor::Report
