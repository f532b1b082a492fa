// The parser driver's run: every source file opened and parsed; its output
// closed as working files; then the commit (the state file names the working
// files and the source), the working files finalised and the source file left,
// deleted or renamed. A run that ends at any moment leaves either the state
// before the commit (the source is parsed again, its unfinished output set
// aside) or after it (the next run finishes what the journal lists).
#include "RawParser.h"

#include "FileTools.h"

#include <algorithm>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// The source files named in one message.
std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

} // namespace

void RawParser::parseAll() {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseAll: Going to parse all source files (%)",
               static_cast<std::uint64_t>(sourceFiles_.size()));
    std::vector<std::string> failed, unreadable, notDataLogs;
    if (!recovered_) {
        failed = recover();
        recovered_ = true;
    }
    if (sourceHandling_ == Leave) passOverLeftSources();
    if (sourceFiles_.empty() && failed.empty() && damaged_.empty()) NEXLOR_THROW(Parse_NoMoreSources, "");
    // The failure that ended the loop early, if any; every failure of the run
    // is named at the end, not only the last.
    std::exception_ptr stopped;
    // The run stops at a source that cannot be parsed when the sources after
    // it go on with what it holds.
    auto holdBack = [&](const Exception& cause) {
        if (sourceFiles_.empty()) {
            stopped = std::make_exception_ptr(Exception(locationMarker(__FILE__, __LINE__), cause));
            return;
        }
        Get_ReadError heldBack("@raw-parser.parse.held-back{% source file(s) wait behind \"%\": uses open before it "
                               "go on in them; move it aside to let them be parsed};",
                               locationMarker(__FILE__, __LINE__),
                               makeParameters(static_cast<std::uint64_t>(sourceFiles_.size()), currentSource_));
        heldBack.addInner(cause);
        stopped = std::make_exception_ptr(heldBack);
    };
    for (;;) {
        if (!sourceFiles_.empty() && stopRequested_ && stopRequested_()) {
            stopped = std::make_exception_ptr(Parse_Interrupted(
                "@raw-parser.parse.interrupted{Stopped on request; % source file(s) left for the next run};",
                locationMarker(__FILE__, __LINE__), makeParameters(static_cast<std::uint64_t>(sourceFiles_.size()))));
            break;
        }
        try {
            parseNext();
        } catch (const Parse_NoMoreSources&) {
            break;
        } catch (const Parse_FailedToDeleteSource&) {
            failed.push_back(currentSource_);
        } catch (const Parse_FailedToRenameSource&) {
            failed.push_back(currentSource_);
        } catch (const Get_BadSignature& e) {
            logger_.error(e);
            // Set aside, the others are parsed meanwhile, unless uses carry from
            // file to file: then the run stops at it, as at an unreadable one.
            if (carriesState()) {
                holdBack(e);
                break;
            }
            setAsideBadSignature();
        } catch (const Get_ReadError& e) {
            // A source that cannot be read stays unhandled for a later run. The
            // others are parsed meanwhile only when nothing is carried from file
            // to file; otherwise the run stops at it, keeping the order.
            logger_.error(e);
            if (carriesState()) {
                holdBack(e);
                break;
            }
            (sourceNotDataLog_ ? notDataLogs : unreadable).push_back(currentSource_);
        } catch (const Exception& e) {
            stopped = std::make_exception_ptr(Exception(locationMarker(__FILE__, __LINE__), e));
            break;
        }
    }
    std::vector<std::exception_ptr> failures;
    if (!failed.empty()) {
        try {
            throwCollectedFailures(failed);
        } catch (...) {
            failures.push_back(std::current_exception());
        }
    }
    if (!unreadable.empty())
        failures.push_back(std::make_exception_ptr(Get_ReadError("@raw-parser.get.read-error{Failed to read from \"%\"};",
                                                                 locationMarker(__FILE__, __LINE__),
                                                                 makeParameters(joinNames(unreadable)))));
    if (!badSignatures_.empty())
        failures.push_back(std::make_exception_ptr(
            Get_BadSignature("@raw-parser.parse.bad-signatures{Source file(s) whose signature does not match, not "
                             "parsed: %};",
                             locationMarker(__FILE__, __LINE__), makeParameters(joinNames(badSignatures_)))));
    if (!damaged_.empty())
        failures.push_back(std::make_exception_ptr(Output_FailedToWrite(
            "@raw-parser.finalise.damaged-output{Committed output failed its check: %};",
            locationMarker(__FILE__, __LINE__), makeParameters(joinNames(damaged_)))));
    for (const auto& name : notDataLogs)
        failures.push_back(std::make_exception_ptr(Get_ReadError(
            "@raw-parser.get.not-a-data-log{\"%\" is not a data log: wrap it with `datalog wrap`};",
            locationMarker(__FILE__, __LINE__), makeParameters(name))));
    if (stopped) failures.push_back(stopped);
    if (failures.size() == 1) std::rethrow_exception(failures.front());
    if (failures.empty()) return;
    Parse_SeveralFailures several("", locationMarker(__FILE__, __LINE__));
    for (const auto& failure : failures) {
        try {
            std::rethrow_exception(failure);
        } catch (const Exception& e) {
            several.addInner(e);
        }
    }
    throw several;
}

void RawParser::throwCollectedFailures(const std::vector<std::string>& failed) {
    std::string names = joinNames(failed);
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
    try {
        parse();
        source_.reset();
        closeOutput();
    } catch (...) {
        // Nothing of this source is committed: back to the last commit, its
        // working files set aside (a later source must not continue them); the
        // source is parsed again by a later run.
        source_.reset();
        try {
            closeOutput();
        } catch (const Exception&) {
        }
        sourceOutputs_.clear();
        periodNames_.clear();
        sourceTotals_ = {};
        rollBack();
        dropUncommitted(true);
        throw;
    }
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::parseFile: Parsing ended");
    // The commit: from here on the source counts as parsed.
    for (const auto& working : sourceOutputs_) toFinalise_.push_back({working, currentSource_});
    sourceOutputs_.clear();
    periodNames_.clear();
    if (sourceHandling_ != Leave) toHandle_.push_back(currentSource_);
    else rememberLeftSource();
    beforeCommit();
    try {
        writeState();
    } catch (...) {
        rollBack();
        dropUncommitted(true);
        throw;
    }
    afterCommit();
    ++totals_.sourceFiles;
    totals_.records += sourceTotals_.records;
    totals_.dropped += sourceTotals_.dropped;
    sourceTotals_ = {};
    bool finalised = finaliseCommitted();
    std::exception_ptr handlingFailure;
    try {
        handleParsedSourceFile();
    } catch (const Exception&) {
        handlingFailure = std::current_exception();
    }
    // The journal is written again whatever became of the source: it must
    // never name a working file that is finished, lest a later source write
    // into a working file of that name and a roll-back keep what it wrote.
    writeState();
    if (!finalised)
        NEXLOR_THROW(Output_FailedToWrite,
                     "@raw-parser.finalise.failed{Failed to finalise the output of \"%\" in \"%\"; a later run tries "
                     "again};",
                     currentSource_, targetDir_);
    if (handlingFailure) std::rethrow_exception(handlingFailure);
}

void RawParser::prepareToParse(const std::string& name) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::prepareToParse: Preparing to parse");
    currentSource_ = sourceDir_ + name;
    sourceTotals_ = {};
    // A source left in place is remembered as it was before it was read: what
    // is added to it meanwhile is read by the next run.
    currentIdentity_.reset();
    linesToSkip_ = 0;
    if (sourceHandling_ == Leave) {
        SourceIdentity identity;
        if (SourceIdentity::of(currentSource_, identity)) currentIdentity_ = std::move(identity);
        auto grown = grownSources_.find(currentSource_);
        if (grown != grownSources_.end()) linesToSkip_ = grown->second;
    }
    source_.reset();
    sourceNotDataLog_ = false;
    try {
        source_.openFileForReading(currentSource_);
    } catch (const Exception& e) {
        // A plain log put where the wrapped ones go: the remedy is named.
        std::string head;
        sourceNotDataLog_ = FileTools::readRange(currentSource_, 0, 6, head) && head != "@META:";
        Get_ReadError failure("@raw-parser.get.read-error{Failed to read from \"%\"};",
                              locationMarker(__FILE__, __LINE__), makeParameters(currentSource_));
        failure.addInner(e);
        throw failure;
    }
    if (!source_.signatureInvalid()) return;
    // A source without any signature line comes from a writer that does not
    // sign: parsed with a warning, unless signed sources are required. One
    // whose signature does not match was changed after it was written: its
    // records are not signed anew.
    if (source_.signatureMissing() && !requireSignature_) {
        NEXLOR_LOG(logger_, LogLevel::Warning,
                   "@raw-parser.prepare.unsigned{Source file \"%\" carries no signature; it is parsed as it is};",
                   currentSource_);
        return;
    }
    source_.reset();
    std::string why = source_.signatureMissing() ? "carries no signature, and signed sources are required"
                                                 : "has a signature that does not match its content";
    NEXLOR_THROW(Get_BadSignature, "@raw-parser.prepare.invalid-signature{Source file \"%\" %};", currentSource_, why);
}

void RawParser::setAsideBadSignature() {
    std::string aside = currentSource_ + ".bad-signature";
    for (int n = 1; FileTools::exists(aside) || FileTools::isLink(aside); ++n)
        aside = currentSource_ + ".bad-signature-" + std::to_string(n);
    if (FileTools::moveFile(currentSource_, aside, false)) {
        badSignatures_.push_back(currentSource_ + " (set aside as " + aside + ")");
        return;
    }
    badSignatures_.push_back(currentSource_ + " (could not be set aside; it is tried again by the next run)");
}

void RawParser::handleParsedSourceFile() {
    NEXLOR_LOG(logger_, LogLevel::Debug,
               "RawParser::handleParsedSourceFile: Deciding what to do with source file after successful parsing");
    if (sourceHandling_ == Leave) {
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Leaving unmodified");
        return;
    }
    bool handled = handleSource(currentSource_);
    if (handled) {
        toHandle_.erase(std::remove(toHandle_.begin(), toHandle_.end(), currentSource_), toHandle_.end());
        return;
    }
    // The source stays in the journal: it is not parsed again, and a later run tries once more.
    if (sourceHandling_ == Delete)
        NEXLOR_THROW(Parse_FailedToDeleteSource,
                     "@raw-parser.parse.failed-to-delete-source{Failed to delete the following source file(s): %};",
                     currentSource_);
    NEXLOR_THROW(Parse_FailedToRenameSource,
                 "@raw-parser.parse.failed-to-rename-source{Failed to rename the following source file(s): %};",
                 currentSource_);
}

bool RawParser::handleSource(const std::string& path) {
    switch (sourceHandling_) {
    case Delete:
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Deleting");
        return !FileTools::exists(path) || FileTools::removeFile(path, false);
    case Rename:
        NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::handleParsedSourceFile: Renaming");
        return !FileTools::exists(path) || renameSource(path);
    default: return true;
    }
}

void RawParser::renameSourceFile() {
    if (!renameSource(currentSource_))
        NEXLOR_THROW(Parse_FailedToRenameSource,
                     "@raw-parser.parse.failed-to-rename-source{Failed to rename the following source file(s): %};",
                     currentSource_);
}

bool RawParser::renameSource(const std::string& path) {
    std::string target = path + ".parsed";
    if (!FileTools::moveFile(path, target, true, 4096)) return false;
    NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::renameSourceFile: Source file renamed from \"%\" to \"%\"", path,
               target);
    return true;
}

} // namespace Nexlor
