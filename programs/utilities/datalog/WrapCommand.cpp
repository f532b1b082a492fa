// GCC 12 takes the state copies inside std::regex for maybe uninitialised
// when it builds this file with the sanitizers: a false positive within the
// standard library, silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "WrapCommand.h"

#include "DataLog.h"
#include "ErrorText.h"
#include "DateTimeDetails.h"
#include "FileTools.h"
#include "platform/FileTime.h"

#include <regex>
#include <stdexcept>

namespace Nexlor::DataLogTool {

using NexlorCorelib::BasicFile;
using NexlorCorelib::DataCommons;
using NexlorCorelib::DataLog;
using NexlorCorelib::DateTime;
using NexlorCorelib::File;
using NexlorCorelib::TimeSpan;
namespace FileTools = NexlorCorelib::FileTools;

namespace {

// Why one input file was not wrapped.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names (application, module, data type) become part of the file name.
void checkNamePart(const std::string& option, const std::string& value) {
    // For example, --module a/b is refused, while spaces and other characters pass.
    if (value.empty() || value.find_first_of("/\n\r") != std::string::npos)
        throw UsageError("option " + option + " needs a non-empty value without \"/\" or line breaks");
}

// A wrapped file is one collection of its source: no collection cycle, no rotation.
const TimeSpan kNoPeriod(0);

// Leaves nothing of an unfinished file: the working file is removed first, so
// that the close which follows (it always signs and finalises) finds nothing
// to rename into place.
void abandon(DataLog& log, const std::string& working) {
    auto remove = [&] {
        // Existence is checked first, so a working file that is already gone is no error.
        if (!working.empty() && FileTools::exists(working)) FileTools::removeFile(working, false);
    };
    remove();
    log.reset();
    // Removing again after reset ensures that no file is left at the working path, whatever reset
    // did.
    remove();
}

} // namespace

// All five options take values; there are no flags. Options that are not given keep the Settings
// defaults.
WrapCommand::Settings WrapCommand::settingsOf(const std::vector<std::string>& args) {
    CommandLine line(args, {"--out", "--host", "--time", "--module", "--datatype"}, {});
    Settings settings;
    if (auto out = line.value("--out")) {
        if (out->empty()) throw UsageError("option --out needs a directory");
        settings.outDir = *out;
    }
    // --host may contain "/": here it is only written as the meta "host".
    if (auto host = line.value("--host")) {
        if (host->empty() || host->find_first_of("\n\r") != std::string::npos)
            throw UsageError("option --host needs a host name without line breaks");
        settings.host = *host;
    }
    if (auto module = line.value("--module")) {
        checkNamePart("--module", *module);
        settings.module = *module;
    }
    if (auto datatype = line.value("--datatype")) {
        checkNamePart("--datatype", *datatype);
        settings.datatype = *datatype;
    }
    if (auto time = line.value("--time")) {
        // parseTime returns nothing both for text that is no instant and for zero.
        settings.time = parseTime(*time);
        if (!settings.time) throw UsageError("option --time: \"" + *time + "\" is no instant");
    }
    settings.files = line.files();
    if (settings.files.empty()) throw UsageError("wrap needs at least one file");
    return settings;
}

std::optional<std::uint64_t> WrapCommand::parseTime(const std::string& text) {
    static const std::regex milliseconds("[0-9]{1,19}");
    static const std::regex instant("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{3})?)?"
                                    "(Z|[+-][0-9]{2}(:?[0-9]{2})?)?");
    if (std::regex_match(text, milliseconds)) {
        std::uint64_t value = std::stoull(text);
        return value > 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
    }
    if (!std::regex_match(text, instant)) return std::nullopt;
    NexlorCorelib::DateTimeDetails details(text);
    // The regex checks only the shape and accepts, for example, month 13. The value is used only
    // when DateTimeDetails reports it normalised.
    if (!details.normalised) return std::nullopt;
    std::uint64_t value = details.toMilliseconds();
    return value > 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// Markers are matched at position 0 only, so " @DATA:" with a leading space passes.
const char* WrapCommand::structureMarker(const std::string& line) {
    for (const char* marker : {"@META:", "@DATA:", "@SIGNATURE:"})
        if (line.rfind(marker, 0) == 0) return marker;
    return nullptr;
}

// The output directory is checked once, before any file. Each input is wrapped on its own, and the
// path of each log written goes to out on its own line. A Refusal stops only that input.
int WrapCommand::run(const Settings& settings, std::ostream& out, std::ostream& err) {
    if (!FileTools::isDirectory(settings.outDir)) {
        err << "datalog wrap: the output directory \"" << settings.outDir << "\" does not exist\n";
        return 1;
    }
    int result = 0;
    for (const auto& input : settings.files) {
        try {
            out << wrapFile(input, settings) << '\n';
        } catch (const Refusal& refusal) {
            err << "datalog wrap: " << input << ": " << refusal.what() << "; nothing written for it\n";
            result = 1;
        }
    }
    return result;
}

std::string WrapCommand::wrapFile(const std::string& input, const Settings& settings) {
    if (FileTools::isDirectory(input)) throw Refusal("cannot read: it is a directory");
    File source(false);
    if (!source.open(input, BasicFile::Mode::Read)) throw Refusal("cannot read the file");

    std::uint64_t time = settings.time.value_or(0);
    std::int64_t changed = 0;
    // The time comes from --time if given. Otherwise it is the input's modification time,
    // converted from Unix milliseconds. If that call fails, changed stays 0 and the time falls
    // back to now.
    if (!settings.time && Nexlor::DataLogToolPlatform::modificationTime(input, changed))
        time = DateTime::fromUnixMilliseconds(changed);
    if (time == 0) time = DateTime::now().value();

    // The lambda reads one line per call, and writeRawLog stops at the first false.
    std::string path = writeRawLog(settings.outDir, settings, time, [&source](std::string& line) {
        return source.readLine(line);
    });
    // The end of the lines is the end of the file, or a read failed.
    if (source.tell() < static_cast<std::int64_t>(source.size())) {
        FileTools::removeFile(path, false);
        throw Refusal("cannot read the file to its end");
    }
    return path;
}

// Sets up a raw-type DataLog in dir with source meta, optional host and time. It creates the
// working file, writes "@DATA:" before the first input line and then each line, and closes the
// file, which signs it and renames it to its final path. On a Refusal or a library exception the
// working file is abandoned.
std::string WrapCommand::writeRawLog(const std::string& dir, const Settings& settings, std::uint64_t time,
                                     const std::function<bool(std::string&)>& next) {
    DataLog log;
    std::string working;
    try {
        // Other working files in the directory belong to other writers: left alone.
        log.makeReadyToOpenWriteFile(dir, kLead, false, false);
        log.setLogTypeAndVersion(DataCommons::Raw);
        log.setSourceMeta(kApplication, settings.module, settings.datatype, kNoPeriod, kNoPeriod);
        if (!settings.host.empty()) log.setMeta("host", settings.host);
        log.setMeta("time", std::to_string(time));
        log.openWriteFile(DataLog::Create, DateTime(time));
        // The working path is known only after opening. If the open throws, working stays empty
        // and abandon removes nothing.
        working = log.currentPath();

        std::string line;
        for (std::uint64_t number = 1; next(line); ++number) {
            // Only one trailing CR is dropped, for CRLF input: "a\r\r" keeps one.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (const char* marker = structureMarker(line))
                throw Refusal("line " + std::to_string(number) + " begins with \"" + marker +
                              "\", which a data-log reader takes for structure");
            // "@DATA:" is written only once there is a first line, so empty input gives a log with
            // meta and no data section. The leading line feed writes the empty line that ends the
            // meta block.
            if (number == 1) log.writeLine("\n@DATA:", true);
            log.writeLine(line, true);
        }
        // The returned path is derived from the working path.
        std::string final = DataLog::finalPath(working);
        log.closeFile(false);
        return final;
    } catch (const Refusal&) {
        abandon(log, working);
        throw;
    } catch (const NexlorCorelib::Exception& e) {
        abandon(log, working);
        throw Refusal("cannot write the data log: " + errorText(e));
    }
}

} // namespace Nexlor::DataLogTool
