// The parser driver's run: every source file opened, parsed, its output
// closed and finalised, then the source file left, deleted or renamed.
#include "RawParser.h"

#include "FileTools.h"

namespace Nexlor {

using namespace NexlorCorelib;

void RawParser::parseAll() {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseAll: Going to parse all source files (%)",
               static_cast<std::uint64_t>(sourceFiles_.size()));
    if (sourceFiles_.empty()) NEXLOR_THROW(Parse_NoMoreSources, "");
    std::vector<std::string> failed;
    for (;;) {
        try {
            parseNext();
        } catch (const Parse_NoMoreSources&) {
            break;
        } catch (const Parse_FailedToDeleteSource&) {
            failed.push_back(currentSource_);
        } catch (const Parse_FailedToRenameSource&) {
            failed.push_back(currentSource_);
        } catch (const Exception& e) {
            NEXLOR_WRAP(Exception, e);
        }
    }
    if (!failed.empty()) throwCollectedFailures(failed);
}

void RawParser::throwCollectedFailures(const std::vector<std::string>& failed) {
    std::string names;
    for (const auto& name : failed) names += (names.empty() ? "" : ", ") + name;
    if (sourceHandling_ == Delete)
        NEXLOR_THROW(Parse_FailedToDeleteSource,
                     "@raw-parser.parse.failed-to-delete-source{Failed to delete the following source file(s): %};", names);
    NEXLOR_THROW(Parse_FailedToRenameSource,
                 "@raw-parser.parse.failed-to-rename-source{Failed to rename the following source file(s): %};", names);
}

void RawParser::parseNext() {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseNext: Going to parse the next source file");
    if (sourceFiles_.empty()) NEXLOR_THROW(Parse_NoMoreSources, "");
    std::string name = sourceFiles_.front();
    sourceFiles_.pop_front();
    parseFile(name);
}

void RawParser::parseFile(const std::string& name) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseFile: Going to parse source file \"%\"", name);
    prepareToParse(name);
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseFile: Starting parsing");
    parse();
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseFile: Parsing ended");
    source_.reset();
    closeOutput();
    handleParsedSourceFile();
}

void RawParser::prepareToParse(const std::string& name) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::prepareToParse: Preparing to parse");
    currentSource_ = sourceDir_ + name;
    source_.reset();
    try {
        source_.openFileForReading(currentSource_);
    } catch (const Exception& e) {
        Get_ReadError failure("@raw-parser.get.read-error{Failed to read from \"%\"};",
                              locationMarker(__FILE__, __LINE__), makeParameters(currentSource_));
        failure.addInner(e);
        throw failure;
    }
    if (source_.signatureInvalid())
        NEXLOR_LOG(logger_, LogLevel::Warning,
                   "@raw-parser.prepare.invalid-signature{The signature of source file \"%\" does not match its "
                   "content};",
                   currentSource_);
}

void RawParser::handleParsedSourceFile() {
    NEXLOR_LOG(logger_, LogLevel::Debug,
               "RawParser::handleParsedSourceFile: Deciding what to do with source file after successful parsing");
    switch (sourceHandling_) {
    case Delete:
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Deleting");
        if (!FileTools::removeFile(currentSource_, false))
            NEXLOR_THROW(Parse_FailedToDeleteSource,
                         "@raw-parser.parse.failed-to-delete-source{Failed to delete the following source file(s): %};",
                         currentSource_);
        break;
    case Rename:
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Renaming");
        renameSourceFile();
        break;
    default:
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Leaving unmodified");
        break;
    }
}

void RawParser::renameSourceFile() {
    std::string target = currentSource_ + ".parsed";
    if (!FileTools::moveFile(currentSource_, target, true, 4096))
        NEXLOR_THROW(Parse_FailedToRenameSource,
                     "@raw-parser.parse.failed-to-rename-source{Failed to rename the following source file(s): %};",
                     currentSource_);
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::renameSourceFile: Source file renamed from \"%\" to \"%\"",
               currentSource_, target);
}

} // namespace Nexlor
