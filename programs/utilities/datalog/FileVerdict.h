// Whether a file is a data log with a valid signature, as the data-log reader
// sees it (DataLog::openFileForReading), with the reason for people when not:
// "cannot read", "not a data log", "no signature line", "signature mismatch".
#pragma once

#include <string>

namespace Nexlor::DataLogTool {

struct FileVerdict {
    enum Kind { Good, BadSignature, Unusable };
    Kind kind = Good;
    std::string reason;

    static FileVerdict of(const std::string& path);
};

} // namespace Nexlor::DataLogTool
