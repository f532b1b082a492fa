/*
 * Splits record lines at the separator of the log version and undoes the escaping of string
 * fields. split runs on every record line and unescape only on string columns, both keyed by the
 * same version.
 */
#include "RecordFields.h"

#include "DataCommons.h"

namespace Nexlor::DataLogTool::RecordFields {

std::vector<std::string> split(const std::string& line, unsigned logVersion) {
    // An escaped string never holds the separator itself, so every one divides fields.
    char separator = NexlorCorelib::DataCommons::separatorOf(logVersion);
    std::vector<std::string> fields;
    std::size_t start = 0;
    // "a||b" gives "a", "" and "b". An empty line gives one empty field, and a trailing separator
    // gives a trailing empty field.
    for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string unescape(const std::string& field, unsigned logVersion) {
    char separator = NexlorCorelib::DataCommons::separatorOf(logVersion);
    char replacement = logVersion == 1 ? '|' : '_';
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // A lone "\" at the end, or one followed by any other byte, is kept as it is. Outside
        // version 1, "a\_b" becomes "a|b".
        if (c == '\\' && i + 1 < field.size() && (field[i + 1] == replacement || field[i + 1] == '\\')) {
            text += field[i + 1] == replacement ? separator : '\\';
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace Nexlor::DataLogTool::RecordFields
