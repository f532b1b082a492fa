// A usage record: a map from column name to text value. Two columns have a
// fixed meaning: "time" holds the start as a decimal count of milliseconds of
// the core epoch (DateTime value), "duration" the length in milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Nexlor {

using Record = std::map<std::string, std::string>;

namespace RecordFields {

inline bool has(const Record& record, const std::string& name) { return record.find(name) != record.end(); }

// The column read as a C-library integer (leading blanks, sign, digits); 0 when
// absent or not a number.
std::int64_t integer(const Record& record, const std::string& name);

// The column's text, empty when absent.
const std::string& text(const Record& record, const std::string& name);

} // namespace RecordFields

} // namespace Nexlor
