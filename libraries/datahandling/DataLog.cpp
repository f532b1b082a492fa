// Writing data logs: preparing the directory, naming, opening (with the append
// check), records, rotation, closing and finalising.
#include "DataLog.h"

#include "FileTools.h"
#include "ParamStream.h"
#include "StringTools.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstring>

namespace NexlorCorelib {

DataLog::DataLog() { reset(); }

DataLog::~DataLog() { closeQuietly(); }

// A file open for writing is signed and finalised as on a normal close. A file open for reading,
// or one whose close throws, is dropped, and no exception leaves here.
void DataLog::closeQuietly() {
    if (!file_) return;
    try {
        if (forWriting_) closeFile(false);
        else dropFile();
    } catch (const Exception&) {
        dropFile();
    }
}

// Forgets the file and everything buffered for it: pending lines are discarded unwritten and all
// mode flags go false. currentPath_ and openTime_ are left to the caller.
void DataLog::dropFile() {
    reader_.detach();
    rawAhead_.clear();
    pending_.clear();
    undigested_ = 0;
    sinceWriteBehind_ = 0;
    file_.reset();
    forWriting_ = forReading_ = appendMode_ = false;
}

bool DataLog::makeReadyToOpenWriteFile(const std::string& directory, const std::string& lead, bool force,
                                       bool finalizeOld) {
    NEXLOR_LOG(log_, LogLevel::Debug,
               "DataLog::makeReadyToOpenWriteFile: Preparing with dir=\"%\", lead=\"%\", force=%, finalize-old=%",
               directory, lead, force, finalizeOld);
    directory_ = FileTools::normalisePath(directory);
    // The trailing "/" lets file names be appended directly; an empty result becomes "/".
    if (directory_.empty() || directory_.back() != '/') directory_ += '/';
    lead_ = lead;
    // Without force the directory is neither created nor checked here.
    if (force && !FileTools::createDirectory(directory_))
        NEXLOR_THROW(MakeReady_BadSaveDir, "@data-log.make-ready.bad-savedir{Could not access/create save directory \"%\"};",
                     directory_);
    if (finalizeOld) finalizeOldWorkingFiles();
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::makeReadyToOpenWriteFile: Prepared");
    return true;
}

void DataLog::finalizeOldWorkingFiles() {
    std::set<std::string> files;
    // Every working file of this lead and name lead is a candidate, except the one that the
    // current source time would name.
    FileTools::listDirectory(directory_, lead_ + "-" + nameLead() + "*.make", nullptr, &files);
    std::string current = fileName(DateTime(0)) + ".make";
    for (const auto& name : files) {
        if (name == current) continue;
        std::string from = directory_ + name;
        // An existing ".data" of the same name is kept: the old file takes the next free counter.
        std::string to = from.substr(0, from.size() - 5) + ".data";
        if (FileTools::exists(to)) to = finalPath(from);
        // A failed rename is only logged, so one stuck file does not stop the rest; the directory
        // is synced once, after all moves.
        if (!FileTools::moveFile(from, to, false))
            NEXLOR_LOG(log_, LogLevel::Warning, "@file.move.file.fail{Failed to rename old file \"%\" to \"%\"};", from, to);
    }
    FileTools::syncDirectory(directory_);
}

std::string DataLog::fileName(const DateTime& time) const {
    std::uint64_t value = time.value();
    int timeColumn = columnIndex("time");
    // In record-time rotation, the current record's time field names the file when it can be read.
    // A value of 0 falls back to the source.time meta. Example: lead "L", name lead "a.b" and time
    // 5000 give "L-a.b-5000".
    if (rotationMode_ == ByRecordTime && timeColumn >= 0) {
        DateTime recordTime;
        if (getTimeField(timeColumn, recordTime)) value = recordTime.value();
    }
    if (value == 0 && hasMeta("source", "time")) value = sourceTime().value();
    return lead_ + "-" + nameLead() + "-" + std::to_string(value);
}

std::string DataLog::workingPath(const DateTime& time) const { return directory_ + fileName(time) + ".make"; }

std::string DataLog::finalPath(const std::string& working) {
    std::string stem = working.size() > 5 && working.compare(working.size() - 5, 5, ".make") == 0
                           ? working.substr(0, working.size() - 5)
                           : working;
    // Strips ".make" and takes the first free counter: "d/x-5.make" gives "d/x-5-00.data", or
    // "d/x-5-01.data" when that name exists. The counter has no upper limit.
    for (int counter = 0;; ++counter) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "-%02d.data", counter);
        std::string candidate = stem + suffix;
        if (!FileTools::exists(candidate)) return candidate;
    }
}

void DataLog::openWriteFile(int mode, const DateTime& time) {
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::openWriteFile: Opening");
    if (file_)
        NEXLOR_THROW(OpenWriteFile_HaveFileAlready,
                     "@data-log.open-write-file.have-file-already{Attempting to open file when file is already open};");
    std::string path = workingPath(time);
    // Version 1 is refused before any file is touched. Create refuses an existing working file,
    // even an empty one.
    if (logVersion_ == 1)
        NEXLOR_THROW(OpenWriteFile_OldVersion,
                     "@data-log.open-write-file.old-version{Log version 1 is only read, never written: \"%\"};", path);
    if (mode == Create && FileTools::exists(path))
        NEXLOR_THROW(OpenWriteFile_FileError, "@data-log.open-write-file.file-error{Failed to open file \"%\" for writing};",
                     path);
    // A working file that holds data is continued, never truncated.
    bool continuing = mode != Create && openExistingWorkingFile(path) && checkAppend(path);
    // A fresh file restarts the digest and forgets the read-back meta, so the whole meta is
    // written as its header.
    if (!continuing) {
        readBackMeta_.clear();
        digest_.restart();
        file_ = std::make_unique<DataFile>();
        if (!file_->open(path, BasicFile::Mode::Write)) {
            file_.reset();
            NEXLOR_THROW(OpenWriteFile_FileError,
                         "@data-log.open-write-file.file-error{Failed to open file \"%\" for writing};", path);
        }
    }
    forWriting_ = true;
    // Set for every path here, including one that checkAppend already marked.
    appendMode_ = mode == Append || continuing;
    // A nonzero openTime_ marks a file opened this way; rotateIfDue requires it.
    openTime_ = now().value();
    sizeCounter_ = 0;
    currentPath_ = path;
    try {
        // A continued file whose last line (its signature line) lost its line
        // end gets it back, unsigned as that line, so the header starts a line.
        if (continuing && !endsWithLineFeed()) writeLine("", false);
        writeHeader();
    } catch (const Exception& e) {
        dropFile();
        currentPath_.clear();
        NEXLOR_WRAP(OpenWriteFile_WriteError, e);
    }
    // Reset after the header, so write sees 0 and puts the @DATA line and the columns before the
    // first record.
    linesWritten_ = 0;
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::openWriteFile: Opened \"%\"", path);
}

// True only for an existing non-empty file, which is left open for reading and appending. An empty
// file is released, and false lets the caller open it for writing.
bool DataLog::openExistingWorkingFile(const std::string& path) {
    if (!FileTools::exists(path)) return false;
    file_ = std::make_unique<DataFile>();
    if (!file_->open(path, BasicFile::Mode::ReadAppend)) {
        file_.reset();
        NEXLOR_THROW(OpenWriteFile_FileError, "@data-log.open-write-file.file-error{Failed to open file \"%\" for writing};",
                     path);
    }
    if (file_->size() > 0) return true;
    file_.reset();
    return false;
}

bool DataLog::checkAppend(const std::string& path) {
    appendMode_ = true;
    currentPath_ = path;
    readBackMeta_.clear();
    SignatureCheck check;
    // Passed to signaturePass together with the check. Any exception from the pass becomes
    // InvalidSignature, after the file is dropped.
    Crypto::Signature whole{Crypto::DigestMd5, true};
    try {
        check = signaturePass(true, &whole);
    } catch (const Exception&) {
        dropFile();
        currentPath_.clear();
        NEXLOR_THROW(OpenWriteFile_InvalidSignature,
                     "@data-log.open-write-file.invalid-signature{Invalid signature in existing (append) file \"%\"};", path);
    }
    if (check == SignatureCheck::Valid) {
        // The new lines continue the digest of everything already in the file, so
        // that a reader's pass over the whole file finds the signature valid.
        digest_ = whole;
        return true;
    }
    NEXLOR_LOG(log_, LogLevel::Warning,
               "@data-log.append.invalid-signature{Invalid signature on file \"%\" - cannot append new data to this file - "
               "will rename it};",
               path);
    // A file with a bad signature is moved aside, and false lets openWriteFile start a new file at
    // the same path.
    dropFile();
    currentPath_.clear();
    std::string backup = backupPath(path);
    if (!FileTools::moveFile(path, backup, false))
        NEXLOR_THROW(OpenWriteFile_BackupFailure,
                     "@data-log.open-write-file.backup-failure{Failed to back up existing file \"%\" (with incorrect "
                     "signature) to \"%\"};",
                     path, backup);
    return false;
}

std::string DataLog::backupPath(const std::string& working) {
    // "<working>-<pid>-tampered.make", else the first free "-tampered-NN.make":
    // an earlier backup is never replaced, and the name still ends in ".make"
    // so that a later run finalises it like any working file.
    std::string stem = working + "-" + std::to_string(Platform::processId()) + "-tampered";
    std::string candidate = stem + ".make";
    for (int counter = 1; FileTools::exists(candidate); ++counter) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "-%02d.make", counter);
        candidate = stem + suffix;
    }
    return candidate;
}

// Writes the marker and only the entries that are new or changed against readBackMeta_; when it is
// empty, every entry goes. If nothing differs, no @META block is written at all.
void DataLog::writeHeader() {
    std::vector<std::string> lines;
    for (const auto& [key, value] : meta_) {
        auto known = readBackMeta_.find(key);
        if (readBackMeta_.empty() || known == readBackMeta_.end() || known->second != value)
            lines.push_back(key + "=" + value);
    }
    if (lines.empty()) return;
    writeLine("@META:", true);
    for (const auto& line : lines) writeLine(line, true);
}

void DataLog::writeLine(const std::string& text, bool sign) {
    if (!file_) NEXLOR_THROW(WriteLine_NoFile, "@data-log.write-line.no-file{Attemting to write, but have no file};");
    if (!forWriting_)
        NEXLOR_THROW(WriteLine_NotOpenForWriting,
                     "@data-log.write-line.not-open-for-reading{Attempting to write to file \"%s\", but it is not open "
                     "for writing};");
    // Signed lines are digested in bulk; an unsigned one first has the signed
    // lines before it digested, and is then passed over.
    if (!sign) digestPending();
    // The line goes into pending_ with its line feed. For an unsigned line, moving undigested_
    // past it keeps it out of the digest.
    std::size_t start = pending_.size();
    char* room = pending_.room(text.size() + 1);
    std::memcpy(room, text.data(), text.size());
    room[text.size()] = '\n';
    pending_.setEnd(room + text.size() + 1);
    if (!sign) undigested_ = pending_.size();
    lineAppended(start);
}

void DataLog::writeRecordLine() {
    // The line is formatted straight behind the lines already collected.
    char* end = formatRecord(pending_.room(recordLineBound() + 1));
    // A null end means the formatted record does not fit the reserved bound; the extra byte holds
    // the line feed.
    if (!end) NEXLOR_THROW(Write_FileError, "@data-log.write.bad-record{The record does not fit the columns};");
    if (!file_) NEXLOR_THROW(WriteLine_NoFile, "@data-log.write-line.no-file{Attemting to write, but have no file};");
    if (!forWriting_)
        NEXLOR_THROW(WriteLine_NotOpenForWriting,
                     "@data-log.write-line.not-open-for-reading{Attempting to write to file \"%s\", but it is not open "
                     "for writing};");
    std::size_t start = pending_.size();
    *end++ = '\n';
    pending_.setEnd(end);
    lineAppended(start);
}

// Counts lines and bytes, line feed included, for size rotation; pending_ is written out once it
// reaches kPendingLimit.
void DataLog::lineAppended(std::size_t start) {
    ++linesWritten_;
    sizeCounter_ += pending_.size() - start;
    if (pending_.size() >= kPendingLimit) flushPending();
}

void DataLog::digestPending() {
    // Feeds only the bytes after undigested_, so each signed byte is digested exactly once.
    if (undigested_ == pending_.size()) return;
    digest_.update(pending_.data() + undigested_, pending_.size() - undigested_);
    undigested_ = pending_.size();
}

void DataLog::flushPending() {
    if (pending_.empty()) return;
    digestPending();
    // The digest is updated before the write, so signed bytes are counted even if the write then
    // fails. The buffer is cleared before that throw.
    bool written = file_->write(pending_.data(), pending_.size()) == pending_.size();
    sinceWriteBehind_ += pending_.size();
    pending_.clear();
    undigested_ = 0;
    if (!written)
        NEXLOR_THROW(WriteLine_WriteError, "@data-log.write-line.write-error{Failed to write to file \"%\"};", currentPath_);
    // The disk takes the data while more is written, not all of it at close.
    if (sinceWriteBehind_ >= kWriteBehindStep) {
        file_->startWriteBehind();
        sinceWriteBehind_ = 0;
    }
}

bool DataLog::rotationDue() {
    std::int64_t period = rotationPeriod().milliseconds();
    switch (rotationMode_) {
    case ByWallClock: {
        if (period == 0) return false;
        DateTime opened(openTime_);
        // Due once now passes the end of the period the file was opened in. Example: opened at
        // 10:20 with a one-hour period, it is due strictly after 11:00. A zero period never
        // rotates.
        return now().value() > opened.floorToPeriod(static_cast<std::uint64_t>(period)).addSpan(TimeSpan(period)).value();
    }
    case ByRecordTime: {
        DateTime recordTime;
        int timeColumn = columnIndex("time");
        if (timeColumn < 0 || !getTimeField(timeColumn, recordTime) || period == 0) return false;
        bool due = false;
        // The first record only sets lastRecordTime_. Every later call compares with the previous
        // record and then moves it on, so this must run once per record.
        if (lastRecordTime_) {
            DateTime last(*lastRecordTime_);
            due = recordTime.value() > last.floorToPeriod(static_cast<std::uint64_t>(period)).addSpan(TimeSpan(period)).value();
        }
        lastRecordTime_ = recordTime.value();
        return due;
    }
    // Due only when the byte count has reached sizeLimit_ and the current path matches
    // rotationPattern_.
    case BySize: return sizeCounter_ >= sizeLimit_ && StringTools::globMatch(rotationPattern_, currentPath_);
    default: return false;
    }
}

void DataLog::rotateIfDue(bool useRecordTime) {
    // An openTime_ of 0 means no file was opened through openWriteFile.
    if (!file_ || !forWriting_ || openTime_ == 0 || !rotationDue()) return;
    try {
        closeFile(false);
    } catch (const Exception& e) {
        NEXLOR_WRAP(Rotate_CloseError, e);
    }
    DateTime recordTime;
    int timeColumn = columnIndex("time");
    std::uint64_t next;
    // The next source time is the record's time when asked for and readable, else now floored to
    // the period. Stored as source.time, it goes into the next header.
    if (useRecordTime && timeColumn >= 0 && getTimeField(timeColumn, recordTime)) {
        next = recordTime.value();
    } else {
        std::int64_t period = rotationPeriod().milliseconds();
        next = period > 0 ? now().floorToPeriod(static_cast<std::uint64_t>(period)).value() : now().value();
    }
    setMeta("time", std::to_string(next));
}

void DataLog::write(bool useRecordTime) {
    if (logType() != Nexlor)
        NEXLOR_THROW(Write_TypeNotRecord, "@data-log.write.type-not-nexlor{Trying to write record for non-record data};");
    useRecordTime_ = useRecordTime;
    // Without autoOpen_ the caller must have opened a file; otherwise writeLine throws.
    if (autoOpen_) {
        try {
            rotateIfDue(useRecordTime);
        } catch (const Exception& e) {
            NEXLOR_WRAP(UpdateWriteFile_CloseError, e);
        }
        if (!file_) {
            try {
                std::int64_t period = rotationPeriod().milliseconds();
                DateTime start = period > 0 ? now().floorToPeriod(static_cast<std::uint64_t>(period)) : now();
                openWriteFile(CreateOrTruncate, start);
            } catch (const Exception& e) {
                NEXLOR_WRAP(UpdateWriteFile_OpenError, e);
            }
        }
    }
    try {
        // The line counts 0 and 1 follow the header: "\n@DATA:" yields an empty line and the
        // marker, and then the columns definition follows.
        if (linesWritten_ == 0) writeLine("\n@DATA:", true);
        if (linesWritten_ == 1) writeLine(columnsDefinition(), true);
        writeRecordLine();
        clearAllFields();
    } catch (const Write_FileError&) {
        throw;
    } catch (const Exception& e) {
        NEXLOR_WRAP(Write_FileError, e);
    }
}

void DataLog::closeFile(bool keepWorking) {
    // keepWorking counts only when the collection interval differs from the rotation period;
    // otherwise the file is finalised.
    close(keepWorking && collectionInterval().milliseconds() != rotationPeriod().milliseconds());
}

void DataLog::closeWorkingFile() { close(true); }

bool DataLog::finaliseWorkingFile(const std::string& working, std::string* final) {
    // Renames to the first free "-NN.data" name and syncs the directory part of the path.
    std::string target = finalPath(working);
    if (!FileTools::moveFile(working, target, false)) return false;
    FileTools::syncDirectory(working.substr(0, working.find_last_of('/') + 1));
    if (final) *final = target;
    return true;
}

void DataLog::close(bool keepWorking) {
    if (!file_) NEXLOR_THROW(CloseFile_NoFile, "@data-log.close-file.no-file{Attempting to close file when there is no file};");
    // A file object that is not open is dropped and reported, and no signature is written.
    if (!file_->isOpen()) {
        std::string path = currentPath_;
        dropFile();
        NEXLOR_THROW(CloseFile_InvalidFile, "@data-log.close-file.invalid-file{Attempting to close file that is not valid (%)};",
                     path);
    }
    if (forWriting_) {
        try {
            // Writing "\n" gives two signed line ends. The digest is then closed, and the
            // signature line carrying it is written unsigned.
            writeLine("\n", true);
            digestPending();
            writeLine("@SIGNATURE: " + digest_.finalise(Crypto::CipherAes, true), false);
            flushPending();
        } catch (const Exception& e) {
            dropFile();
            NEXLOR_WRAP(CloseFile_WriteError, e);
        }
        if (keepWorking) {
            // The file is kept to be finalised once its content is sure: a
            // failed flush or close (a full disk) must not pass for that.
            std::string path = currentPath_;
            bool synced = file_->sync();
            bool closed = file_->close();
            dropFile();
            if (!synced || !closed)
                NEXLOR_THROW(CloseFile_WriteError,
                             "@data-log.close-file.write-error{Failed to write the end of \"%\" to the disk};", path);
        } else {
            finalise();
        }
    } else {
        dropFile();
    }
    currentPath_.clear();
    openTime_ = 0;
}

void DataLog::finalise() {
    std::string working = currentPath_;
    // A finished file must survive a crash: its bytes reach the disk before the
    // rename, and the rename itself before we go on.
    bool synced = file_->sync();
    bool closed = file_->close();
    dropFile();
    // The counter is chosen after the close, as the first free one at that moment.
    std::string target = finalPath(working);
    if (!synced || !closed || !FileTools::moveFile(working, target, false))
        NEXLOR_THROW(CloseFile_FailedToMakeFinal,
                     "@data-log.close-file.failed-to-make-final{Failed to finalize file from \"%\" to \"%\"};", working,
                     target);
    // When directory_ is empty, the directory part of the working path is synced instead.
    FileTools::syncDirectory(directory_.empty() ? working.substr(0, working.find_last_of('/') + 1) : directory_);
}

void DataLog::reset() {
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::reset: Resetting");
    // Any open file is closed first, and finalised when writing, before the state it needs is
    // cleared.
    closeQuietly();
    fields_.clear();
    clearCommons();
    readBackMeta_.clear();
    linesWritten_ = linesRead_ = sizeCounter_ = 0;
    currentPath_.clear();
    openTime_ = 0;
    lastRecordTime_.reset();
    signatureInvalid_ = false;
    signatureMissing_ = false;
    afterData_ = false;
    rawLine_.clear();
    rawAhead_.clear();
    lastWasSignature_ = false;
    // The digest starts again for the next file.
    digest_.restart();
}

} // namespace NexlorCorelib
