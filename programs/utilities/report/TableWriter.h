// Report tables for machines: CSV (RFC 4180 quoting, a header line of the
// column names, lines ended by a line feed) and JSON (an array of objects,
// numbers as numbers, times as ISO 8601 UTC texts).
#pragma once

#include "ReportTable.h"

#include <ostream>
#include <string>

namespace Nexlor::Report {

void writeCsv(const Usage::ReportTable& table, std::ostream& out);
void writeJson(const Usage::ReportTable& table, std::ostream& out);
std::string toJson(const Usage::ReportTable& table);

} // namespace Nexlor::Report
