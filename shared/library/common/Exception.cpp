/*
 * Implements the shared parts of the exception family: turning a source path into a trace entry,
 * recording the throw site at construction, and looking a code up in the table that each derived
 * class supplies through table().
 */
#include "Exception.h"

namespace Nexlor {

TraceEntry makeTraceEntry(const char* sourcePath, int line) {
    std::string name(sourcePath);
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return {name, line};
}

Exception::Exception(unsigned code, std::string freeText, TraceEntry where)
    : code_(code), freeText_(std::move(freeText)) {
    trace_.push_back(std::move(where));
}

const std::vector<ExceptionCode>& Exception::table() const {
    static const std::vector<ExceptionCode> none;
    return none;
}

std::string Exception::codeName() const {
    for (const auto& row : table())
        if (row.code == code_) return row.name;
    return {};
}

std::string Exception::text() const {
    std::string description = "Unknown error";
    for (const auto& row : table())
        if (row.code == code_) description = row.description;
    // For example, FileException code 6 renders "File: File is closed. (Code: 60.6)".
    return std::string(category()) + ": " + description + " (Code: " + std::to_string(kind()) + "." +
           std::to_string(code_) + ")";
}

} // namespace Nexlor
