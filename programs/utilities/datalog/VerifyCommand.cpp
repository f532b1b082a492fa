/*
 * Checks each named file with FileVerdict in the order given and prints one result line per file
 * on the output stream. A bad file does not stop the files after it.
 */
#include "VerifyCommand.h"

#include "FileVerdict.h"

namespace Nexlor::DataLogTool {

std::vector<std::string> VerifyCommand::filesOf(const std::vector<std::string>& args) {
    // CommandLine gets empty option lists here.
    CommandLine line(args, {}, {});
    if (line.files().empty()) throw UsageError("verify needs at least one file");
    return line.files();
}

int VerifyCommand::run(const std::vector<std::string>& files, std::ostream& out) {
    int result = 0;
    for (const auto& file : files) {
        FileVerdict verdict = FileVerdict::of(file);
        // Only Good passes, so a file that dump would accept with --force is still BAD here.
        if (verdict.kind == FileVerdict::Good) {
            out << "OK " << file << '\n';
        } else {
            out << "BAD " << file << ": " << verdict.reason << '\n';
            result = 1;
        }
    }
    return result;
}

} // namespace Nexlor::DataLogTool
