// Reading data logs: the signature pass, the meta blocks, the columns and the
// data lines.
#include "DataLog.h"

#include "FileTools.h"
#include "StringTools.h"

namespace NexlorCorelib {

namespace {
const std::string kSignaturePrefix = "@SIGNATURE: ";

bool isSignatureLine(const std::string& line) { return line.rfind(kSignaturePrefix, 0) == 0; }
} // namespace

bool DataLog::signaturePass(bool readMeta, Crypto::Signature* writerState) {
    if (!file_ || (!forReading_ && !appendMode_))
        NEXLOR_THROW(GetSignature_CannotRead, "@data-log.get-signature.cannot-read{Current file is not open for reading};");
    signatureInvalid_ = true;
    std::int64_t position = file_->tell();
    file_->seek(0);
    Crypto::Signature current(Crypto::DigestMd5, true), old(Crypto::DigestMd5, false);
    std::string stored, line;
    bool signed_ = false, inMeta = false;
    while (file_->readLine(line)) {
        if (isSignatureLine(line)) {
            stored = line.substr(kSignaturePrefix.size());
            signed_ = true;
            continue;
        }
        line += '\n';
        current.update(line);
        old.update(line);
        line.pop_back();
        if (!readMeta) continue;
        if (line == "@META:") inMeta = true;
        else if (line == "@DATA:") inMeta = false;
        else if (inMeta) {
            auto equals = line.find('=');
            std::string key = StringTools::trim(line.substr(0, equals));
            readBackMeta_[key] = equals == std::string::npos ? "" : StringTools::trim(line.substr(equals + 1));
        }
    }
    if (writerState) *writerState = current;
    file_->seek(position);
    if (!signed_ || !current.hasData()) return false;
    std::string expected = StringTools::globMatch("*(*)*", stored)
                               ? current.finalise(Crypto::CipherAes, true)
                               : StringTools::toLower(old.finalise(Crypto::CipherOldDes, false));
    signatureInvalid_ = expected != stored;
    return !signatureInvalid_;
}

bool DataLog::nextLine(std::string& line) {
    if (!file_->readLine(line)) return false;
    ++linesRead_;
    return true;
}

void DataLog::readMetaBlock(bool firstBlock) {
    std::string line;
    if (firstBlock) {
        if (!nextLine(line))
            NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                         currentPath_);
        if (line != "@META:")
            NEXLOR_THROW(ReadLine_ReadError, "@data-log.read-line.file-error{Failed to read from file \"%\"};", currentPath_);
    }
    for (;;) {
        if (!nextLine(line))
            NEXLOR_THROW(ReadLine_AtEndOfFile, "@data-log.read-line.at-end-of-file{Attempting to read beyond the end of file \"%\"};",
                         currentPath_);
        if (line == "@DATA:") {
            afterData_ = true;
            return;
        }
        // A file closed without records ends its meta at the signature.
        if (isSignatureLine(line)) return;
        auto equals = line.find('=');
        std::string key = StringTools::trim(line.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : StringTools::trim(line.substr(equals + 1));
        meta_[key] = value;
        noteVersion(key, value);
    }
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
    file_ = std::make_unique<File>(false);
    if (!file_->open(path, BasicFile::Mode::Read)) {
        file_.reset();
        NEXLOR_THROW(OpenReadFile_CannotOpen, "@data-log.open-read-file.cannot-open{Failed to open file for reading: \"%\"};",
                     path);
    }
    forReading_ = true;
    currentPath_ = path;
    linesRead_ = 0;
    afterData_ = false;
    try {
        signaturePass(false, nullptr);
    } catch (const Exception&) {
        dropFile();
        NEXLOR_THROW(OpenReadFile_InvalidSignature, "@data-log.open-read-file.invalid-signature{Invalid signature in file \"%\"};",
                     path);
    }
    try {
        readMetaBlock(true);
    } catch (const Exception& e) {
        dropFile();
        NEXLOR_WRAP(OpenReadFile_FailedToReadMeta, e);
    }
    if (logType() == Nexlor && afterData_) {
        std::string columns;
        try {
            if (!nextLine(columns)) throw Exception();
            parseColumnList(columns);
            fields_.assign(columns_.size(), Value());
        } catch (const Exception&) {
            dropFile();
            NEXLOR_THROW(OpenReadFile_BadColumns,
                         "@data-log.open-read-file.bad-columns{Could not get (proper) columns from file \"%\"};", path);
        }
    }
    NEXLOR_LOG(log_, LogLevel::Debug, "DataLog::openFileForReading: Opened \"%\"", path);
}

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
        if (isSignatureLine(text)) text.clear();
        if (!skipEmpty || !StringTools::trim(text).empty()) return;
    }
}

void DataLog::read(std::string& text, bool skipEmpty) {
    try {
        for (;;) {
            readLine(text, skipEmpty);
            if (text == "@DATA:") {
                // A further data block (of an appended file) repeats the columns line.
                std::string columns;
                readLine(columns, false);
                continue;
            }
            if (text == "@META:") {
                readMetaBlock(false);
                if (afterData_) {
                    std::string columns;
                    readLine(columns, false);
                }
                continue;
            }
            return;
        }
    } catch (const ReadLine_AtEndOfFile&) {
        NEXLOR_THROW(Read_EndOfData, "@data-log.read.end-of-data{Reached end of file \"%\"};", currentPath_);
    }
}

void DataLog::readRaw() {
    if (logType() != Raw) NEXLOR_THROW(Read_TypeNotRaw, "@data-log.read.not-record{Trying to read raw line when non-raw data};");
    read(rawLine_, false);
}

} // namespace NexlorCorelib
