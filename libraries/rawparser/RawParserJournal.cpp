// The parser's journal between runs: the state file (what the last commit
// left to finish, the sources left in place, what the subclass carries), the
// recovery of an interrupted run, and the finalising of committed output.
//
// The state file names files by their bare names: working files in the target
// folder, sources in the source folder. Whatever it names must be such a file
// of this configuration; a state file that names anything else is not used.
#include "RawParser.h"

#include "FileTools.h"

#include <algorithm>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

} // namespace

std::string RawParser::nameLead() const {
    DataCommons commons;
    commons.setMeta("source", "application", parserName_);
    commons.setMeta("source", "module", module_);
    commons.setMeta("source", "datatype", dataType_);
    return commons.nameLead();
}

std::string RawParser::statePath() const { return targetDir_ + ".tessaly-" + nameLead() + ".state"; }

bool RawParser::isOwnWorkingName(const std::string& name) const {
    std::string lead = std::string(kOutputLead) + "-" + nameLead() + "-";
    static const std::string suffix = ".make";
    if (name.size() <= lead.size() + suffix.size() || name.compare(0, lead.size(), lead) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    auto digits = std::string_view(name).substr(lead.size(), name.size() - lead.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string RawParser::journalPath(const std::string& entry, const std::string& folder) const {
    std::string name = baseName(entry);
    // Older versions wrote whole paths: taken when they name this folder.
    bool inFolder = entry == name || FileTools::isSameFile(folderOf(entry), folder);
    if (!inFolder || name.empty() || name == "." || name == "..")
        NEXLOR_THROW(ParserState::State_Untrusted,
                     "@rawparser.state.outside{The parser state \"%\" names \"%\", which is not in \"%\"; it is not "
                     "used - check where it came from, then remove it};",
                     statePath(), entry, folder);
    return folder + name;
}

void RawParser::takeJournal(ParserState& state) {
    toFinalise_.clear();
    for (const auto& output : state.toFinalise) {
        std::string working = journalPath(output.working, targetDir_);
        if (!isOwnWorkingName(baseName(working)))
            NEXLOR_THROW(ParserState::State_Untrusted,
                         "@rawparser.state.foreign-output{The parser state \"%\" names \"%\", which is no working file "
                         "of this parser; it is not used - check where it came from, then remove it};",
                         statePath(), output.working);
        toFinalise_.push_back({working, output.source.empty() ? std::string() : journalPath(output.source, sourceDir_)});
    }
    toHandle_.clear();
    for (const auto& source : state.toHandle) toHandle_.push_back(journalPath(source, sourceDir_));
    // Sources left in place are known by their names in the source folder:
    // one remembered in another folder (the folder was changed) is forgotten.
    leftSources_.clear();
    for (auto& left : state.leftSources) {
        std::string name = baseName(left.path);
        if (left.path != name && !FileTools::isSameFile(folderOf(left.path), sourceDir_)) continue;
        left.path = sourceDir_ + name;
        leftSources_.push_back(std::move(left));
    }
    takeState(state);
}

void RawParser::writeState() {
    ParserState state;
    for (const auto& output : toFinalise_)
        state.toFinalise.push_back({baseName(output.working), output.source.empty() ? "" : baseName(output.source)});
    for (const auto& source : toHandle_) state.toHandle.push_back(baseName(source));
    state.leftSources = leftSources_;
    for (auto& left : state.leftSources) left.path = baseName(left.path);
    fillState(state);
    state.save(statePath());
}

void RawParser::rollBack() {
    ParserState state;
    if (!state.load(statePath())) state = ParserState();
    takeJournal(state);
}

bool RawParser::finaliseCommitted() {
    std::vector<CommittedOutput> left;
    for (const auto& output : toFinalise_) {
        if (!FileTools::exists(output.working) && !FileTools::isLink(output.working)) continue; // finalised before a crash
        // What a full disk or a damaged medium left of a committed file is not
        // passed on as finished data, nor a file another account could have
        // changed.
        auto intact = [&] {
            if (!FileTools::ownershipDoubt(output.working).empty()) return false;
            try {
                DataLog check;
                check.openFileForReading(output.working);
                return !check.signatureInvalid();
            } catch (const Exception&) {
                return false;
            }
        };
        if (!intact()) {
            setAsideDamaged(output);
            continue;
        }
        std::string final;
        if (DataLog::finaliseWorkingFile(output.working, &final)) {
            ++totals_.outputFiles;
            NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::finalise: \"%\" finalised as \"%\"", output.working, final);
        } else {
            NEXLOR_LOG(logger_, LogLevel::Error,
                       "@raw-parser.finalise.failed{Failed to finalise \"%\"; a later run tries again};", output.working);
            left.push_back(output);
        }
    }
    bool all = left.empty();
    toFinalise_ = std::move(left);
    return all;
}

void RawParser::setAsideDamaged(const CommittedOutput& output) {
    std::string aside = targetDir_ + ".tessaly-damaged-" + baseName(output.working);
    for (int n = 1; FileTools::exists(aside) || FileTools::isLink(aside); ++n)
        aside = targetDir_ + ".tessaly-damaged-" + std::to_string(n) + "-" + baseName(output.working);
    bool moved = FileTools::moveFile(output.working, aside, false);
    std::string source = output.source.empty() ? std::string("an earlier source") : "\"" + output.source + "\"";
    std::string where = moved ? "set aside as \"" + aside + "\"" : "left in place";
    damaged_.push_back("\"" + output.working + "\" (from " + source + ") fails its check and is " + where +
                       ": parse the source again to write its records");
    NEXLOR_LOG(logger_, LogLevel::Error,
               "@raw-parser.finalise.damaged{Committed output \"%\" of % fails its signature check (a full disk or a "
               "damaged medium) and is %; parse the source again to write its records};",
               output.working, source, where);
}

void RawParser::dropUncommitted(bool journalTrusted) {
    std::set<std::string> names, others;
    if (!FileTools::listDirectory(targetDir_, std::string(kOutputLead) + "-" + nameLead() + "-*.make", nullptr, &names,
                                  &others))
        NEXLOR_THROW(Output_FailedToPrepearWriteFile,
                     "@raw-parser.output.failed-to-prepare-write-file{Could not prepare output file in \"%\"};",
                     targetDir_);
    for (const auto& name : names) {
        if (!isOwnWorkingName(name)) continue; // another configuration's, such as a datatype that begins alike
        std::string path = targetDir_ + name;
        auto committed = std::find_if(toFinalise_.begin(), toFinalise_.end(),
                                      [&](const CommittedOutput& output) { return output.working == path; });
        if (committed != toFinalise_.end()) continue;
        // With the journal known, what it does not name is output of a source
        // that is parsed again: a copy of what will be written anew.
        if (journalTrusted) {
            if (FileTools::removeFile(path, false)) {
                NEXLOR_LOG(logger_, LogLevel::Warning,
                           "@raw-parser.recover.deleted{Unfinished output \"%\" of an interrupted run deleted; its "
                           "source is parsed again};",
                           path);
                continue;
            }
            NEXLOR_LOG(logger_, LogLevel::Error,
                       "@raw-parser.recover.delete-failed{Unfinished output \"%\" of an interrupted run could not be "
                       "deleted; it is set aside};",
                       path);
        }
        std::string aside = targetDir_ + ".tessaly-discarded-" + name;
        for (int n = 1; FileTools::exists(aside) || FileTools::isLink(aside); ++n)
            aside = targetDir_ + ".tessaly-discarded-" + std::to_string(n) + "-" + name;
        if (FileTools::moveFile(path, aside, false))
            NEXLOR_LOG(logger_, LogLevel::Warning,
                       "@raw-parser.recover.set-aside{Unfinished output \"%\" of an interrupted run set aside as \"%\"; "
                       "its source is parsed again};",
                       path, aside);
        else
            NEXLOR_LOG(logger_, LogLevel::Error,
                       "@raw-parser.recover.set-aside-failed{Unfinished output \"%\" of an interrupted run could not be "
                       "set aside};",
                       path);
    }
    // Temporary files of a state write that was cut short.
    std::set<std::string> stale;
    std::string stateName = statePath().substr(targetDir_.size());
    FileTools::listDirectory(targetDir_, stateName + ".*.tmp", nullptr, &stale, &stale);
    for (const auto& name : stale) FileTools::removeFile(targetDir_ + name, false);
    for (const auto& name : others)
        if (isOwnWorkingName(name))
            NEXLOR_LOG(logger_, LogLevel::Warning,
                       "@raw-parser.recover.not-a-file{\"%\" is no regular file (a link or a special file); it is left "
                       "alone and not used};",
                       targetDir_ + name);
}

void RawParser::passOverLeftSources() {
    std::vector<SourceIdentity> stillThere, gone;
    for (auto& earlier : leftSources_) {
        std::string name = earlier.path.compare(0, sourceDir_.size(), sourceDir_) == 0
                               ? earlier.path.substr(sourceDir_.size())
                               : std::string();
        bool listed = !name.empty() && std::find(sourceFiles_.begin(), sourceFiles_.end(), name) != sourceFiles_.end();
        // A source gone (or no longer matching the pattern) is forgotten,
        // unless it is found under another name below.
        if (!listed) {
            gone.push_back(std::move(earlier));
            continue;
        }
        SourceIdentity now;
        if (!SourceIdentity::of(earlier.path, now)) {
            stillThere.push_back(std::move(earlier));
            continue;
        }
        switch (earlier.changeOf(now)) {
        case SourceIdentity::Change::Same:
            NEXLOR_LOG(logger_, LogLevel::Debug, "RawParser::getSourceFiles: \"%\" is left as it was parsed", earlier.path);
            sourceFiles_.remove(name);
            break;
        case SourceIdentity::Change::Grown:
            NEXLOR_LOG(logger_, LogLevel::Info,
                       "@raw-parser.left-source.grown{\"%\" grew since it was parsed: the lines after the first % are "
                       "parsed};",
                       earlier.path, earlier.lines);
            grownSources_[earlier.path] = earlier.lines;
            break;
        case SourceIdentity::Change::Other:
            NEXLOR_LOG(logger_, LogLevel::Warning,
                       "@raw-parser.left-source.changed{\"%\" changed since it was parsed (not only by lines added at "
                       "its end): it is parsed again whole, and what it held before may be written again};",
                       earlier.path);
            break;
        }
        stillThere.push_back(std::move(earlier));
    }
    // A source renamed in place (a rotation to a name the pattern still
    // takes) is the same content under a new name: not parsed again.
    for (auto it = sourceFiles_.begin(); !gone.empty() && it != sourceFiles_.end();) {
        std::string path = sourceDir_ + *it;
        SourceIdentity now;
        bool known = std::any_of(stillThere.begin(), stillThere.end(),
                                 [&](const SourceIdentity& left) { return left.path == path; });
        if (known || !SourceIdentity::of(path, now)) {
            ++it;
            continue;
        }
        auto same = std::find_if(gone.begin(), gone.end(), [&](const SourceIdentity& earlier) {
            return earlier.changeOf(now) == SourceIdentity::Change::Same;
        });
        if (same == gone.end()) {
            ++it;
            continue;
        }
        NEXLOR_LOG(logger_, LogLevel::Info,
                   "@raw-parser.left-source.renamed{\"%\" is \"%\" as it was parsed, renamed: it is passed over};", path,
                   same->path);
        same->path = path;
        stillThere.push_back(std::move(*same));
        gone.erase(same);
        it = sourceFiles_.erase(it);
    }
    leftSources_ = std::move(stillThere);
}

void RawParser::rememberLeftSource() {
    if (!currentIdentity_) return;
    currentIdentity_->lines = linesRead();
    leftSources_.erase(std::remove_if(leftSources_.begin(), leftSources_.end(),
                                      [&](const SourceIdentity& left) { return left.path == currentSource_; }),
                       leftSources_.end());
    leftSources_.push_back(std::move(*currentIdentity_));
    currentIdentity_.reset();
}

std::vector<std::string> RawParser::recover() {
    ParserState state;
    bool hadState = state.load(statePath());
    if (hadState) {
        takeJournal(state);
        recovered();
    }
    // Without a state file, working files may be of a version that kept its
    // journal elsewhere: they are set aside, not deleted. A state is written
    // before anything is parsed, so that what a run killed before its first
    // commit leaves is known for what it is.
    dropUncommitted(hadState);
    if (!hadState && !sourceFiles_.empty()) writeState();
    finaliseCommitted();
    std::vector<std::string> failed, stillToHandle;
    for (const auto& path : toHandle_) {
        // A source that was parsed and committed is not parsed again.
        if (path.compare(0, sourceDir_.size(), sourceDir_) == 0) sourceFiles_.remove(path.substr(sourceDir_.size()));
        if (handleSource(path)) continue;
        failed.push_back(path);
        stillToHandle.push_back(path);
    }
    toHandle_ = std::move(stillToHandle);
    if (hadState) writeState();
    return failed;
}

} // namespace Nexlor
