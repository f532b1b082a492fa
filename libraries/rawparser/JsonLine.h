// One JSON object on one line, built field by field, for output that scripts
// read: texts are escaped (valid UTF-8 kept, any other byte taken as Latin-1),
// so the line is always valid UTF-8 JSON.
#pragma once

#include "Record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Nexlor {

class JsonLine {
public:
    JsonLine& text(std::string_view key, std::string_view value);
    JsonLine& number(std::string_view key, std::int64_t value);
    JsonLine& texts(std::string_view key, const std::vector<std::string>& values);
    // An object of the record's columns, each a text.
    JsonLine& record(std::string_view key, const Record& record);
    // A member whose value is already JSON.
    JsonLine& raw(std::string_view key, std::string_view json);
    // The object, without a line end.
    std::string str() const { return "{" + body_ + "}"; }

    // The text as a JSON string, quotes included.
    static std::string quote(std::string_view text);

private:
    JsonLine& key(std::string_view name);
    std::string body_;
};

} // namespace Nexlor
