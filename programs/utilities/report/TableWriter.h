// Report tables for machines: CSV (RFC 4180 quoting, a header line of the
// column names, lines ended by a line feed) and JSON (an array of objects,
// numbers as numbers, times as ISO 8601 UTC texts).
#pragma once

#include "ReportTable.h"

#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::Report {

// Writes a table row by row as its rows come (the header before the first).
class TableStream {
public:
    TableStream(std::ostream& out, bool json) : out_(out), json_(json) {}
    void row(const Usage::ReportTable& head, const std::vector<std::string>& row);
    // Ends the table (a header alone when no row came).
    void finish(const Usage::ReportTable& head);

private:
    void begin(const Usage::ReportTable& head);
    std::ostream& out_;
    bool json_;
    bool begun_ = false;
};

void writeCsv(const Usage::ReportTable& table, std::ostream& out);
void writeJson(const Usage::ReportTable& table, std::ostream& out);
std::string toJson(const Usage::ReportTable& table);

} // namespace Nexlor::Report
