// Reading data logs: opening (with the signature pass), the meta blocks, the
// columns and the data lines.
#include "DataLog.h"

#include "FileTools.h"
#include "StringTools.h"

namespace NexlorCorelib {

namespace {
// A line that a reader hands back as an empty line.
bool isSignatureMarker(const std::string& line) { return line.rfind("@SIGNATURE:", 0) == 0; }
} // namespace

// Copies the next whole line into line and counts it in linesRead_, which the warning uses as its
// line number. It returns false only at a clean end of file, and a read failure throws. A line the
// reader hands back in pieces is read to its end and dropped with a warning, and the loop goes on
// to the following line.
bool DataLog::nextLine(std::string& line) {
    std::string_view view;
    bool terminated;
    for (;;) {
        if (!reader_.next(view, terminated)) {
            if (reader_.failed())
                NEXLOR_THROW(ReadLine_ReadError, "@data-log.read-line.file-error{Failed to read from file \"%\"};",
                             currentPath_);
            return false;
        }
        ++linesRead_;
        if (!reader_.partial()) break;
        // No record is that long: such a line (a file of one endless line, a
        // device) is read over, not held.
        while (reader_.partial() && reader_.next(view, terminated)) {
        }
        NEXLOR_LOG(log_, LogLevel::Warning,
                   "@data-log.read-line.too-long{Line % of \"%\" is longer than % bytes and is skipped};", linesRead_,
                   currentPath_, static_cast<std::uint64_t>(LineReader::kLongestLine));
    }
    // The view points into the reader's buffer, which the next read may move, so the text is
    // copied.
    line.assign(view.data(), view.size());
    return true;
}

// Adds the key=value lines of a meta block to meta_ until "@DATA:" and returns true, or returns
// false when the file ends after a signature line with no data. Only the first block has its
// "@META:" line checked here, because for later blocks read has already consumed it.
bool DataLog::readMetaBlock(bool firstBlock) {
    std::string line;
    if (firstBlock) {
        if (!nextLine(line))
            NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                         currentPath_);
        if (line != "@META:")
            NEXLOR_THROW(ReadLine_ReadError, "@data-log.read-line.file-error{Failed to read from file \"%\"};", currentPath_);
    }
    // A block closed without records ends at its signature; a part appended
    // later (a further "@META:" block, then "@DATA:") continues the meta.
    ++metaBlocksRead_;
    // Once a signature line is seen, end of file is a normal end: "@META:", "a=1", "@SIGNATURE: x"
    // and then end gives false, while the same end without the signature line throws.
    bool signedEnd = false;
    for (;;) {
        if (!nextLine(line)) {
            if (signedEnd) return false;
            NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                         currentPath_);
        }
        if (line == "@DATA:") {
            afterData_ = true;
            return true;
        }
        if (isSignatureMarker(line)) {
            signedEnd = true;
            continue;
        }
        // A repeated "@META:" line from an appended part is passed over, so its keys land in the
        // same meta_.
        if (line == "@META:") continue;
        // A line without '=' is a key with an empty value, and a later key overwrites an earlier
        // one: " name = x " gives "name" and "x", and "flag" gives "flag" and "".
        auto equals = line.find('=');
        std::string key = StringTools::trim(line.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : StringTools::trim(line.substr(equals + 1));
        meta_[key] = value;
        noteVersion(key, value);
    }
}

void DataLog::readColumnsLine() {
    // Raw-line data has no columns line: its data follows "@DATA:" at once.
    if (logType() != Nexlor) return;
    std::string columns;
    if (!nextLine(columns))
        NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                     currentPath_);
    parseColumnList(columns);
    resetFields();
}

void DataLog::openFileForReading(const std::string& path) {
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::openFileForReading: Opening \"%\"", path);
    if (file_)
        NEXLOR_THROW(OpenReadFile_HaveFileAlready,
                     "@data-log.open-read-file.have-file-already {Was given file to read from (%), but we already have an "
                     "open file (%)};",
                     path, currentPath_);
    if (!FileTools::exists(path))
        NEXLOR_THROW(OpenReadFile_FileNotFound, "@data-log.open-read-file.file-not-found{Attempting to open non-existing file \"%\"};",
                     path);
    file_ = std::make_unique<DataFile>();
    if (!file_->open(path, BasicFile::Mode::Read)) {
        file_.reset();
        NEXLOR_THROW(OpenReadFile_CannotOpen, "@data-log.open-read-file.cannot-open{Failed to open file for reading: \"%\"};",
                     path);
    }
    // These are set before the signature pass because it throws unless the file is open for
    // reading, and its read error names currentPath_.
    forReading_ = true;
    currentPath_ = path;
    linesRead_ = 0;
    afterData_ = false;
    // A file that holds no signed line at all cannot be verified.
    bool verified;
    try {
        // Only a file with no signed line, or a pass that throws, is refused here; a result of
        // Invalid still opens the file, with signatureInvalid_ as the pass set it.
        verified = signaturePass(false, nullptr) != SignatureCheck::NothingSigned;
    } catch (const Exception&) {
        verified = false;
    }
    if (!verified) {
        dropFile();
        NEXLOR_THROW(OpenReadFile_InvalidSignature, "@data-log.open-read-file.invalid-signature{Invalid signature in file \"%\"};",
                     path);
    }
    reader_.attach(file_.get());
    bool haveData;
    try {
        haveData = readMetaBlock(true);
    } catch (const Exception& e) {
        dropFile();
        NEXLOR_WRAP(OpenReadFile_FailedToReadMeta, e);
    }
    // A file whose meta ended at a signature, with no "@DATA:", opens without a columns line.
    if (logType() == Nexlor && haveData) {
        try {
            readColumnsLine();
        } catch (const Exception&) {
            dropFile();
            NEXLOR_THROW(OpenReadFile_BadColumns,
                         "@data-log.open-read-file.bad-columns{Could not get (proper) columns from file \"%\"};", path);
        }
    }
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::openFileForReading: Opened \"%\"", path);
}

// Signature lines come back as empty text with lastWasSignature_ set, so readRaw can tell them
// from real empty lines. With skipEmpty, both kinds are passed over.
void DataLog::readLine(std::string& text, bool skipEmpty) {
    if (!file_) NEXLOR_THROW(ReadLine_NoFile, "@data-log.read-line.no-file{Attempting to write, but have no file};");
    if (!forReading_)
        NEXLOR_THROW(ReadLine_NotOpenForReading,
                     "@data-log.read-line.not-open-for-reading{Attempting to read from file \"%s\", but it is not open "
                     "for reading};");
    for (;;) {
        if (!nextLine(text))
            NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                         currentPath_);
        lastWasSignature_ = isSignatureMarker(text);
        if (lastWasSignature_) text.clear();
        // A line whose first byte is no white space is not empty after trimming.
        if (!skipEmpty || (!text.empty() && static_cast<unsigned char>(text[0]) > ' ')) return;
        // Only a line that begins with white space reaches the trim: "  \t" trims to empty and the
        // loop reads on.
        if (!StringTools::trim(text).empty()) return;
    }
}

// Returns the next data line. The "@DATA:" and "@META:" lines of appended parts are consumed here
// together with their meta and columns lines, and any end of file becomes Read_EndOfData.
void DataLog::read(std::string& text, bool skipEmpty) {
    auto columnsOfBlock = [this] {
        try {
            readColumnsLine();
        } catch (const ReadLine_AtEndOfFile&) {
            throw;
        } catch (const Exception& e) {
            NEXLOR_WRAP(Read_ReadError, e);
        }
    };
    try {
        for (;;) {
            readLine(text, skipEmpty);
            // A further data block (of an appended file) brings its own columns line.
            if (text == "@DATA:") columnsOfBlock();
            else if (text == "@META:") {
                // A meta block that returns false ended at the end of file, so the next readLine
                // throws and the loop ends in Read_EndOfData.
                if (readMetaBlock(false)) columnsOfBlock();
            } else {
                return;
            }
        }
    } catch (const ReadLine_AtEndOfFile&) {
        NEXLOR_THROW(Read_EndOfData, "@data-log.read.end-of-data{Reached end of file \"%\"};", currentPath_);
    }
}

// Sets rawLine_ to the next raw line, through rawAhead_, a queue of (text, was-signature) pairs.
// Signature lines are dropped, and so is an empty line followed by a second empty line and a
// signature line. For "a", "", "", "@SIGNATURE: x", "b", only "a" and then "b" come back.
void DataLog::readRaw() {
    if (logType() != Raw) NEXLOR_THROW(Read_TypeNotRaw, "@data-log.read.not-record{Trying to read raw line when non-raw data};");
    // Reads one more line into the look-ahead; false at the end of the data.
    auto fetch = [this] {
        std::string text;
        try {
            read(text, false);
        } catch (const Read_EndOfData&) {
            return false;
        }
        // A further block of another type holds no raw lines.
        if (logType() != Raw)
            NEXLOR_THROW(Read_TypeNotRaw, "@data-log.read.not-record{Trying to read raw line when non-raw data};");
        rawAhead_.emplace_back(std::move(text), lastWasSignature_);
        return true;
    };
    for (;;) {
        if (rawAhead_.empty() && !fetch())
            NEXLOR_THROW(Read_EndOfData, "@data-log.read.end-of-data{Reached end of file \"%\"};", currentPath_);
        auto& [text, signature] = rawAhead_.front();
        if (signature) {
            rawAhead_.pop_front();
            continue;
        }
        if (text.empty()) {
            // If the file ends before three lines are held, the empty line is not a closing one
            // and comes back as a line.
            while (rawAhead_.size() < 3 && fetch()) {
            }
            bool closing = rawAhead_.size() == 3 && rawAhead_[1].first.empty() && !rawAhead_[1].second &&
                           rawAhead_[2].second;
            if (closing) {
                rawAhead_.erase(rawAhead_.begin(), rawAhead_.begin() + 3);
                continue;
            }
        }
        rawLine_ = std::move(rawAhead_.front().first);
        rawAhead_.pop_front();
        return;
    }
}

} // namespace NexlorCorelib
