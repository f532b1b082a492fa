// The parser driver's options, settings and source listing.
#include "RawParser.h"

#include "ConfFile.h"
#include "FileTools.h"
#include "StringTools.h"

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

const std::map<std::string, int>& handlingTable() {
    static const std::map<std::string, int> table = {
        {"leave", RawParser::Leave}, {"delete", RawParser::Delete}, {"rename", RawParser::Rename}};
    return table;
}

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

RawParser::RawParser(const std::string& applicationName, CmdParser& cmdParser, const std::string& instance)
    : cmdParser_(cmdParser), parserName_(applicationName), instance_(instance) {}

RawParser::~RawParser() = default;

void RawParser::registerOptions(CmdParser& cmdParser) {
    cmdParser.addArgument("Source dir", 0, "srcdir");
    cmdParser.addArgument("Source pattern", 0, "srcpattern");
    cmdParser.addArgument("Source file", 0, "srcfile");
    cmdParser.addChoice("Source file handling", 0, "srcfilehandling", {"leave", "rename", "delete"});
    cmdParser.addArgument("Target dir", 0, "trgdir");
    cmdParser.addArgument("Target module", 0, "module");
    cmdParser.addArgument("Target data type", 0, "datatype");
    cmdParser.addArgument("Target columns", 0, "columns");
    cmdParser.addArgument("Target resolution", 0, "resolution");
    cmdParser.addArgument("Match objects configuration", 0, "matchobjects");
    cmdParser.addArgument("Close uses that never end after this long (e.g. PT8H); uses that end are written whole.", 0,
                          "timeout");
    cmdParser.addArgument("Explicitly specify configuration directory", 0, "confdir");
    cmdParser.addFlag("Explicitly disables license status logging.", 0, "disable-statlogging");
    cmdParser.addArgument("Append the lines no object matched to this file", 0, "unmatched");
    cmdParser.addArgument("Dry run: parse the lines of this file (- for standard input) and print what matched them "
                          "and the records a run would write, as JSON lines; touches no source, target or state file",
                          0, "test-lines");
}

bool RawParser::dryRun() const { return cmdParser_.isSet("test-lines"); }

// The option's value when given (logged), else the configuration entry (a
// dry run does without the entries it does not need).
void RawParser::takeSetting(const char* option, const std::string& path, std::string& value, bool isDir) {
    if (cmdParser_.getValue(option, value)) {
        NEXLOR_LOG(logger_, LogLevel::Debug,
                   std::string("RawParser::configure: Got '") + option + "' from command line: \"%\"", value);
        return;
    }
    try {
        value = isDir ? confAgent_.getDir(path) : confAgent_.getString(path);
    } catch (const ConfAgent::Query_NotFound&) {
        if (!dryRun()) throw;
    }
}

void RawParser::configure(const std::string& parserName, CmdParser& cmdParser) {
    NEXLOR_LOG(logger_, LogLevel::Verbose,
               "RawParser::configure: Configuring raw parser using the command line options (and configuration system "
               "for missing items)");
    parserName_ = parserName;
    (void)cmdParser; // the same parser the constructor was given

    takeSetting("srcdir", "%parser%.source.dir", sourceDir_, true);
    takeSetting("srcpattern", "%parser%.source.pattern", sourcePattern_, false);
    std::string handling;
    if (cmdParser_.getValue("srcfilehandling", handling)) {
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::configure: Got 'srcfilehandling' from command line: \"%\"",
                   handling);
        sourceHandling_ = handlingTable().at(StringTools::toLower(handling));
    } else if (!dryRun()) {
        sourceHandling_ = confAgent_.getOption("%parser%.source.file-handling", handlingTable());
    }
    takeSetting("trgdir", "%parser%.target.dir", targetDir_, true);
    takeSetting("module", "%parser%.target.module", module_, false);
    takeSetting("datatype", "%parser%.target.datatype", dataType_, false);
    std::string resolution;
    if (cmdParser_.getValue("resolution", resolution)) {
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::configure: Got 'resolution' from command line: \"%\"",
                   resolution);
        resolution_ = readSpan("resolution", resolution);
    } else {
        try {
            resolution_ = confAgent_.getTimeSpan("%parser%.target.resolution");
        } catch (const ConfAgent::Query_NotFound&) {
            if (!dryRun()) throw;
        }
    }
    if (cmdParser_.getValue("matchobjects", matchObjectsFile_)) {
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::configure: Got 'matchobjects' from command line: \"%\"",
                   matchObjectsFile_);
    } else {
        matchObjectsFile_ = confAgent_.getFile("%parser%.matchobjects");
    }

    // The match objects answer queries under %matchobjects% once loaded. A
    // missing file is reported by the checks below, in their order.
    bool matchObjectsExist = !matchObjectsFile_.empty() && FileTools::exists(matchObjectsFile_) &&
                             !FileTools::isDirectory(matchObjectsFile_);
    if (matchObjectsExist) {
        ConfFile loader;
        loader.load(matchObjectsFile_, false);
    }
    if (!cmdParser_.getValue("columns", columns_) && matchObjectsExist)
        columns_ = confAgent_.getString("%matchobjects%.columns");

    try {
        TimeSpan longest = confAgent_.getTimeSpan("%parser%.target.longest-use");
        // A month or a negative span would silently switch the bound off.
        if (longest.years() != 0 || longest.months() != 0 || longest.milliseconds() <= 0)
            NEXLOR_THROW(Configure_InvalidResolution,
                         "@raw-parser.configure.invalid-longest-use{Parameter \"%\" is \"%\": write a positive span in "
                         "days, hours, minutes or seconds, such as P366D};",
                         "target.longest-use", longest.toText());
        longestUseMs_ = longest.milliseconds();
    } catch (const ConfAgent::Query_NotFound&) {
    }
    try {
        requireSignature_ = confAgent_.getBool("%parser%.source.require-signature");
    } catch (const ConfAgent::Query_NotFound&) {
    }

    sourceDir_ = withSlash(FileTools::normalisePath(sourceDir_));
    targetDir_ = withSlash(FileTools::normalisePath(targetDir_));
    if (dryRun()) {
        if (!matchObjectsExist)
            NEXLOR_THROW(Configure_FileNotFound,
                         "@raw-parser.configure.match-objects-missing{The match-objects file \"%\" does not exist};",
                         matchObjectsFile_);
        return;
    }
    checkSettings(matchObjectsExist);
    takeTargetFolder();
    getSourceFiles();
}

TimeSpan RawParser::readSpan(const char* option, const std::string& text) {
    // A slip ("P1H", "1h", "-PT1H") would otherwise read as another span or
    // as none, and turn splitting or the timeout off in silence.
    TimeSpan span;
    if (!TimeSpan::read(text, span))
        NEXLOR_THROW(Configure_InvalidResolution,
                     "@raw-parser.configure.bad-span{Option --% is \"%\", which is no span: write it as an ISO-8601 "
                     "duration such as PT1H};",
                     option, text);
    return span;
}

void RawParser::checkSettings(bool matchObjectsExist) {
    auto asGiven = [](const std::string& dir) { return dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir; };
    if (!FileTools::isDirectory(sourceDir_))
        NEXLOR_THROW(Configure_InvalidSourceDir,
                     "@raw-parser.configure.invalid-source-dir{Source directory \"%\" does not exist or is not "
                     "accessible};",
                     asGiven(sourceDir_));
    if (!FileTools::isDirectory(targetDir_))
        NEXLOR_THROW(Configure_InvalidTargetDir,
                     "@raw-parser.configure.invalid-target-dir{Target directory \"%\" does not exist or is not "
                     "accessible};",
                     asGiven(targetDir_));
    auto notEmpty = [](const std::string& value, const char* what) {
        if (value.empty())
            NEXLOR_THROW(Configure_EmptyValue, "@raw-parser.configure.empty-value{Parameter \"%\" must have a value};",
                         what);
    };
    notEmpty(sourcePattern_, "source pattern");
    notEmpty(module_, "target module");
    notEmpty(dataType_, "target data type");
    if (resolution_.milliseconds() < 0 || resolution_.years() < 0 || resolution_.months() < 0)
        NEXLOR_THROW(Configure_InvalidResolution,
                     "@raw-parser.configure.invalid-resolution{Parameter \"%\" should be positive timespan};",
                     "target resolution");
    // Months and years have no fixed length: such a resolution would split nothing.
    if (resolution_.years() != 0 || resolution_.months() != 0)
        NEXLOR_THROW(Configure_InvalidResolution,
                     "@raw-parser.configure.calendar-resolution{Parameter \"%\" is \"%\": months and years have no "
                     "fixed length; write days, hours, minutes or seconds, such as PT1H or P1D};",
                     "target resolution", resolution_.toText());
    // Without the match-objects file there are no configured columns to check.
    if (matchObjectsExist) notEmpty(columns_, "target columns");
    if (!matchObjectsExist)
        NEXLOR_THROW(Configure_FileNotFound, "@raw-parser.configure.file-not-exist{Parameter \"%\" must be an existing file.}",
                     "match objects");
}

void RawParser::takeTargetFolder() {
    // Files in the target folder steer what is written, renamed and deleted:
    // a folder others may write in could hold files planted there.
    std::string doubt = FileTools::folderDoubt(targetDir_);
    if (!doubt.empty())
        NEXLOR_THROW(Configure_InvalidTargetDir,
                     "@raw-parser.configure.open-target-dir{Target directory \"%\" %: files planted there would be "
                     "trusted; let only its owner write in it (chmod go-w), or make it sticky};",
                     targetDir_, doubt);
    // Whatever the single-instance lock says (another lock folder, another
    // host on a shared disk), one run at a time works in a target folder.
    std::string lockPath = targetDir_ + ".tessaly.lock";
    switch (targetLock_.tryTakeFile(lockPath)) {
    case Platform::NamedLock::Result::Taken: return;
    case Platform::NamedLock::Result::HeldElsewhere:
        NEXLOR_THROW(Configure_TargetBusy,
                     "@raw-parser.configure.target-busy{Another run works in the target directory \"%\" (it holds "
                     "\"%\"); try again when it has ended};",
                     targetDir_, lockPath);
    case Platform::NamedLock::Result::Failed: break;
    }
    NEXLOR_THROW(Configure_InvalidTargetDir,
                 "@raw-parser.configure.target-lock{Could not take the lock \"%\" of the target directory (a link "
                 "or a file of another account is there?)};",
                 lockPath);
}

void RawParser::getSourceFiles() {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::getSourceFiles: Getting source files");
    std::set<std::string> names, others;
    if (!FileTools::listDirectory(sourceDir_, sourcePattern_, nullptr, &names, &others))
        NEXLOR_THROW(Get_ReadError, "@raw-parser.get.list-error{Failed to list the source folder \"%\"};", sourceDir_);
    // Only regular files are sources: a pipe would block the run, a link to a
    // device feed it without end, a link elsewhere read what is not ours to read.
    for (const auto& name : others)
        NEXLOR_LOG(logger_, LogLevel::Warning,
                   "@raw-parser.get.not-a-file{\"%\" is no regular file (a link, a pipe or a device) and is not "
                   "parsed};",
                   sourceDir_ + name);
    // Hidden files are the work of other tools (a collection's position file,
    // its work folder): never sources, unless the pattern itself asks for them.
    for (const auto& name : names)
        if (!FileTools::hiddenFrom(sourcePattern_, name)) sourceFiles_.push_back(name);
    NEXLOR_LOG(logger_, LogLevel::Trace, "Got % source file(s)", static_cast<std::uint64_t>(sourceFiles_.size()));
}

} // namespace Nexlor
