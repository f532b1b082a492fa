// The fields of a record line: split at the field separator of the log version
// ("|", or byte 166 in version 1) and, for string columns, unescaped: the
// escape character "\" followed by the replacement character ("_", or "|" in
// version 1) is the separator, "\\" is one "\"; any other byte stands for itself.
#pragma once

#include <string>
#include <vector>

namespace Nexlor::DataLogTool::RecordFields {

std::vector<std::string> split(const std::string& line, unsigned logVersion);
std::string unescape(const std::string& field, unsigned logVersion);

} // namespace Nexlor::DataLogTool::RecordFields
