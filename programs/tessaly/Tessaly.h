// The log parser's application: its options and configuration keywords, the
// choice of parser (event logs, the default, or record logs), and one run:
// configure the parser (and the license-status logging unless it is switched
// off), parse every source file, write the status files. Exit code 0 when the
// run went through (also with no source file), 2 on any failure.
#pragma once

#include "AppFrame.h"
#include "RawParserEx.h"

#include <memory>
#include <iosfwd>
#include <string>

namespace Nexlor {

class Tessaly : public NexlorCorelib::AppFrame {
public:
    Tessaly(int argc, const char* const* argv);
    ~Tessaly() override;

    // The arguments of the process, kept for the run (argument 0 is the program path).
    static int argumentCount;
    static const char* const* argumentVector;

    bool initParser();
    RawParserEx* parser() { return parser_.get(); }

protected:
    void init() override;
    void finish() override;
    void registerConfigurationKeys() override;
    int run() override;

private:
    // Logs the failure and prints it for the person at the console.
    void report(const NexlorCorelib::Exception& failure);
    void printSummary();
    // One line on the console stream, and the same text in the log file at `level`.
    void tell(std::ostream& stream, int level, const std::string& line);
    // --test-lines: the dry run; --check: every problem of the configuration.
    int testLines();
    bool removeOldFiles();
    std::string parserType();
    int check();

    std::unique_ptr<RawParserEx> parser_;
};

} // namespace Nexlor
