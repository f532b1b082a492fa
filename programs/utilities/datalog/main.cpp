// datalog: the operators' tool for data logs. Wraps plain license-manager logs
// into signed raw data logs, verifies signatures, dumps records as CSV or JSON
// lines. Exit codes: 0 success, 1 a bad file or a failure, 2 a usage error.
#include "CollectCommand.h"
#include "DumpCommand.h"
#include "ErrorText.h"
#include "KeygenCommand.h"
#include "SignatureKeys.h"
#include "VerifyCommand.h"
#include "WrapCommand.h"

#include <algorithm>
#include <iostream>

using namespace Nexlor::DataLogTool;

namespace {

// Printed whole to standard output when help is asked for, before any command is parsed; as a raw
// string literal its quotes, backslashes and line breaks appear exactly as written.
const char* const kUsage = R"(Usage: datalog <command> [options] FILE...

  datalog wrap [--out DIR] [--host H] [--time T] [--module M] [--datatype D] FILE...
      Turns each plain license-manager log into a signed raw data log, as the
      collection job would, and prints the path of each file written:
      DIR/Nexlor-collector.M.D-<time>-NN.data (NN: the first free number).
      A trailing carriage return is dropped from every line. A file with a line
      beginning with "@META:", "@DATA:" or "@SIGNATURE:" is refused whole.
        --out DIR       existing directory for the new files (default: .)
        --host H        source.host (default: this machine's host name)
        --time T        source.time and the time in the name: milliseconds since
                        1899-12-31 UTC, or 2024-03-01T06:00:00Z, with +01:00 for
                        an offset, or without a zone for local time
                        (default: the file's modification time)
        --module M      source.module (default: quelvo)
        --datatype D    source.datatype (default: log)

  datalog collect [--out DIR] [--host H] [--time T] [--module M] [--datatype D] LOG...
      Wraps only the complete lines added to each growing log since its last
      collection into DIR (one raw data log per log and run) and prints the
      path of each file written. The position of each log is kept in
      DIR/.datalog-collect.positions (device, inode, bytes collected and a
      digest of its head): a log renamed by rotation has its rest collected
      from the renamed file in its folder, a log truncated or rewritten is
      collected again from its start. A kill at any moment loses and doubles
      no line. The options are wrap's.

  datalog verify FILE...
      Checks each file's signature: "OK <file>" or "BAD <file>: <reason>".

  datalog dump [--format csv|json] [--force] [--meta] [--iso] FILE|DIR...
      Prints the records with their column names: CSV with a header line
      (default), or JSON lines (one object per record; numbers as numbers, an
      empty number as null). Raw data has one column, "line". A folder stands
      for its *.data files, in name order. A file whose signature is not valid
      is refused unless --force is given.
        --meta          print the meta blocks (key=value lines, or one JSON
                        object per block) instead of the records
        --iso           times as ISO 8601 UTC (2011-06-14T07:58:00.000Z)
                        instead of milliseconds since 1899-12-31 UTC

  datalog keygen [--out FILE] [--group G] [--force]
      Writes a new signature key file with fresh random keys, readable by its
      owner and the group only (mode 0640, group G, default nexlor when that
      group exists). FILE: NEXLOR_SIGNATURE_KEYS, else
      /etc/nexlor/signature.keys. An existing file is kept unless --force.

  datalog --help
      Prints this text.

Signature keys: the file NEXLOR_SIGNATURE_KEYS names, else
/etc/nexlor/signature.keys, else the built-in defaults. A key file that cannot
be read is an error.

Exit codes: 0 success, 1 a bad file or a failure, 2 a usage error.
)";

// Only arguments before the first "--" count, so a file literally named "--help" can still be
// passed after it: for ["dump", "--", "--help"] the searched range holds just "dump" and the
// result is false. Help anywhere before that wins over everything else, so "datalog wrap --bad
// --help" prints the usage and exits 0.
bool asksForHelp(const std::vector<std::string>& args) {
    // std::find yields args.end() when there is no "--", and then the whole list is searched.
    auto end = std::find(args.begin(), args.end(), "--");
    return std::any_of(args.begin(), end, [](const std::string& a) { return a == "--help" || a == "-h"; });
}

// The key file is read before any file is signed or checked: one that cannot
// be used must never look like a bad signature.
bool keysUsable() {
    try {
        // Called only for whether it throws; the keys it returns are not kept here.
        NexlorCorelib::SignatureKeys::current();
        return true;
    } catch (const NexlorCorelib::Exception& e) {
        // A false return makes the caller exit with 1 before any file is opened.
        std::cerr << "datalog: " << errorText(e) << '\n';
        return false;
    }
}

// Each branch parses its options first and checks the keys after, so a usage error throws
// UsageError and ends in exit code 2 even when the key file is also unusable. Keygen alone is not
// preceded by the key check. The result is the command's own exit code.
int runCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "wrap") {
        auto settings = WrapCommand::settingsOf(args);
        return keysUsable() ? WrapCommand::run(settings, std::cout, std::cerr) : 1;
    }
    if (command == "verify") {
        auto files = VerifyCommand::filesOf(args);
        return keysUsable() ? VerifyCommand::run(files, std::cout) : 1;
    }
    if (command == "dump") {
        auto settings = DumpCommand::settingsOf(args);
        return keysUsable() ? DumpCommand::run(settings, std::cout, std::cerr) : 1;
    }
    if (command == "collect") {
        auto settings = CollectCommand::settingsOf(args);
        return keysUsable() ? CollectCommand::run(settings, std::cout, std::cerr) : 1;
    }
    if (command == "keygen") {
        auto settings = KeygenCommand::settingsOf(args);
        return KeygenCommand::run(settings, std::cout, std::cerr);
    }
    // Reached with an empty command when no arguments were given at all; main turns this into exit
    // code 2 with the hint to run --help.
    throw UsageError(command.empty() ? "no command given" : "unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program's own name, is left out, so args holds only what the user typed.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Checked before the command is taken off, so "datalog --help" and "datalog dump --help" both
    // print the usage.
    if (asksForHelp(args)) {
        std::cout << kUsage;
        return 0;
    }
    // The first argument is the command and the rest its options and files; with none, the empty
    // command makes runCommand throw a usage error.
    std::string command = args.empty() ? "" : args.front();
    if (!args.empty()) args.erase(args.begin());
    try {
        int result = runCommand(command, args);
        // Anything printed is flushed to standard output before the exit code is handed back.
        std::cout.flush();
        return result;
    } catch (const UsageError& e) {
        std::cerr << "datalog: " << e.what() << "\nRun \"datalog --help\" for the usage.\n";
        return 2;
    } catch (const NexlorCorelib::Exception& e) {
        std::cerr << "datalog: " << errorText(e) << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "datalog: " << e.what() << '\n';
        return 1;
    }
}
