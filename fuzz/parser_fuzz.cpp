// A match-objects file and a log, as any bytes, through the record or the
// event parser: parsed, refused at start or failed with an Exception, never a
// crash. The input: one byte choosing the parser (odd: record), the
// match-objects file, a line "%%", then the log's lines.
#include "CmdParser.h"
#include "ConfAgent.h"
#include "ConfBase.h"
#include "DataLog.h"
#include "QuelvoEvtParser.h"
#include "QuelvoRcdParser.h"
#include "SystemBase.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace NexlorCorelib;

namespace {

// Built once as a static in the fuzz entry. The keywords are registered on the agent before any
// parser is constructed.
struct Services {
    Services() {
        agent.registerKeyword("parser", "tessaly");
        agent.registerKeyword("matchobjects", "matchobjects");
    }
    ConfBase base;
    SystemBase system;
    ConfAgent agent;
};

// Writes text as the data lines of a Raw data log. Each piece split at '\n' becomes one line, and
// a trailing newline adds no empty line: "a\nb\n" gives "a" and "b". Empty text leaves only the
// two header lines.
void writeLog(const std::string& path, const std::string& text) {
    std::string scratch = path + ".writing";
    DataLog log;
    log.setLogTypeAndVersion(DataCommons::Raw);
    log.setSourceMeta("collector", "quelvo", "log", TimeSpan(86400000), TimeSpan(86400000));
    log.setMeta("source", "host", "lic-srv");
    // The log is made in the scratch directory first; the file written there is then moved to
    // path.
    log.makeReadyToOpenWriteFile(scratch, "Raw", true, false);
    log.openWriteFile(DataLog::Create, DateTime(3497644800000ULL));
    log.writeLine("", true);
    log.writeLine("@DATA:", true);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        log.writeLine(text.substr(start, end - start), true);
        start = end + 1;
    }
    log.closeFile(false);
    // Moves the file written in scratch to path, then removes scratch.
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::rename(entry.path(), path);
    std::filesystem::remove_all(scratch);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Services services;
    static const std::string dir = "/dev/shm/parser-fuzz-" + std::to_string(::getpid());
    // An empty input has no byte to choose the parser.
    if (size < 1) return 0;
    bool record = data[0] & 1;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Without the "\n%%\n" line, the whole input becomes the match-objects file and the log stays
    // empty; the +4 skips the separator.
    std::size_t split = input.find("\n%%\n");
    std::string matchObjects = input.substr(0, split);
    std::string lines = split == std::string::npos ? std::string() : input.substr(split + 4);

    // Each input starts from an empty directory, so files from earlier inputs cannot affect it;
    // the process id keeps parallel fuzz processes apart.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/src");
    std::filesystem::create_directories(dir + "/trg");
    std::filesystem::permissions(dir + "/trg", std::filesystem::perms(0700));
    std::ofstream(dir + "/match.conf", std::ios::binary) << matchObjects;
    try {
        writeLog(dir + "/src/a.data", lines);
        CmdParser cmd;
        cmd.setup("tessaly", true, false, true);
        Nexlor::RawParser::registerOptions(cmd);
        std::string message;
        std::vector<std::string> args = {"tessaly", "--srcdir", dir + "/src", "--srcpattern", "*.data",
                                         "--srcfilehandling", "delete", "--trgdir", dir + "/trg", "--module", "quelvo",
                                         "--datatype", "usage", "--resolution", "PT1H", "--matchobjects",
                                         dir + "/match.conf", "--timeout", "PT8H"};
        // Arguments the command parser refuses end the input here, which counts as refused at
        // start.
        if (!cmd.parse(args, message)) return 0;
        std::unique_ptr<Nexlor::RawParserEx> parser;
        if (record) parser = std::make_unique<Nexlor::QuelvoRcdParser>("tessaly", cmd, "");
        else parser = std::make_unique<Nexlor::QuelvoEvtParser>("tessaly", cmd, "");
        // The parser is configured, then initialised, then run over every source file, in that
        // order.
        parser->configure();
        parser->initialize();
        parser->parseAll();
    } catch (const Exception&) {
    }
    return 0;
}
