// The data-log writer and reader. Writing: working files "<lead>-<name>-<time>
// .make" in a target directory, a signed "@META:" header, "@DATA:" and the
// columns line with the first record, one signed line per record, rotation by
// wall clock, record time or size, and at close two empty lines, the
// "@SIGNATURE: " line and the rename to the first free "-NN.data" name (synced
// to disk). Appending checks the old signature first and sets a tampered file
// aside. Reading: the signature pass, the meta, the columns, then data lines.
#pragma once

#include "Crypto.h"
#include "DataCommons.h"
#include "DataFile.h"
#include "LineReader.h"
#include "PendingBytes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NexlorCorelib {

class DataLog : public DataCommons {
public:
    NEXLOR_EXCEPTION(OpenReadFile_HaveFileAlready);
    NEXLOR_EXCEPTION(OpenReadFile_FileNotFound);
    NEXLOR_EXCEPTION(OpenReadFile_OutOfMemory);
    NEXLOR_EXCEPTION(OpenReadFile_CannotOpen);
    NEXLOR_EXCEPTION(OpenReadFile_InvalidSignature);
    NEXLOR_EXCEPTION(OpenReadFile_FailedToReadMeta);
    NEXLOR_EXCEPTION(OpenReadFile_BadColumns);
    NEXLOR_EXCEPTION(OpenReadFile_ReadError);
    NEXLOR_EXCEPTION(MakeReady_BadSaveDir);
    NEXLOR_EXCEPTION(OpenWriteFile_HaveFileAlready);
    NEXLOR_EXCEPTION(OpenWriteFile_OutOfMemory);
    NEXLOR_EXCEPTION(OpenWriteFile_FileError);
    NEXLOR_EXCEPTION(OpenWriteFile_InvalidSignature);
    NEXLOR_EXCEPTION(OpenWriteFile_BackupFailure);
    NEXLOR_EXCEPTION(OpenWriteFile_WriteError);
    NEXLOR_EXCEPTION(OpenWriteFile_OldVersion);
    NEXLOR_EXCEPTION(UpdateWriteFile_CloseError);
    NEXLOR_EXCEPTION(UpdateWriteFile_OpenError);
    NEXLOR_EXCEPTION(CloseFile_NoFile);
    NEXLOR_EXCEPTION(CloseFile_InvalidFile);
    NEXLOR_EXCEPTION(CloseFile_FailedToMakeFinal);
    NEXLOR_EXCEPTION(CloseFile_WriteError);
    NEXLOR_EXCEPTION(Rotate_CloseError);
    NEXLOR_EXCEPTION(Read_EndOfData);
    NEXLOR_EXCEPTION(Read_TypeNotRaw);
    NEXLOR_EXCEPTION(Read_ReadError);
    NEXLOR_EXCEPTION(SetField_OutOfMemory);
    NEXLOR_EXCEPTION(SetField_InvalidValue);
    NEXLOR_EXCEPTION(Write_TypeNotRecord);
    NEXLOR_EXCEPTION(Write_FileError);
    NEXLOR_EXCEPTION(WriteLine_NoFile);
    NEXLOR_EXCEPTION(WriteLine_NotOpenForWriting);
    NEXLOR_EXCEPTION(WriteLine_AppendSeekError);
    NEXLOR_EXCEPTION(WriteLine_WriteError);
    NEXLOR_EXCEPTION(ReadLine_NoFile);
    NEXLOR_EXCEPTION(ReadLine_NotOpenForReading);
    NEXLOR_EXCEPTION(ReadLine_AtEndOfFile);
    NEXLOR_EXCEPTION(ReadLine_ReadError);
    NEXLOR_EXCEPTION(GetSignature_CannotRead);

    enum OpenMode : int { Create = 0, Append = 1, CreateOrTruncate = 2 };
    enum RotationMode : int { ByWallClock = 0, ByRecordTime = 1, BySize = 2 };
    static constexpr std::uint64_t kDefaultSizeLimit = 10000000;

    DataLog();
    ~DataLog() override;

    // Writing.
    bool makeReadyToOpenWriteFile(const std::string& directory, const std::string& lead, bool force, bool finalizeOld);
    // Opens the working file of the instant. A working file that already holds
    // data (kept by closeFile(true), or left by a crash) is continued in both
    // Append and CreateOrTruncate mode, never truncated: its signature is
    // checked first, and one that fails is set aside under the first free
    // tampered-backup name before a fresh file starts. Create fails when the file
    // exists. Log version 1 is only read: OpenWriteFile_OldVersion.
    void openWriteFile(int mode, const DateTime& time);
    void write(bool useRecordTime = false);
    // Signs and closes; finalises to ".data" unless `keepWorking` is set and the
    // collection interval differs from the rotation period.
    void closeFile(bool keepWorking = false);
    // Signs and closes the file but leaves it a working file, whatever the
    // spans, for its writer to finalise once it is sure of the content.
    void closeWorkingFile();
    // Renames a closed working file to its first free final name without
    // replacing anything and syncs its directory; false when the rename failed.
    static bool finaliseWorkingFile(const std::string& working, std::string* final = nullptr);
    // Writes text and a line feed (signed: also into the digest). Lines are
    // collected and handed to the file in large pieces; closeFile hands over
    // the rest and syncs, so a write error may show at a later line or there.
    void writeLine(const std::string& text, bool sign);

    bool parseColumns(const std::string& text) override;
    bool copyColumns(const std::vector<Column>& columns, const std::set<int>& keyColumns) override;

    // Fields of the current record: false when the log is not record data, the
    // index is outside the columns or the column has another type.
    // A string that would break the line structure of the file is refused with
    // SetField_InvalidValue naming the column: one holding a line feed, a first
    // field beginning with "@SIGNATURE:", or the whole of a one-column record
    // being "@META:" or "@DATA:". The slot keeps its old value then.
    bool setString(int index, const std::string& value);
    bool setDouble(int index, double value);
    bool setInt32(int index, std::int32_t value);
    bool setUInt32(int index, std::uint32_t value);
    bool setInt64(int index, std::int64_t value);
    bool setUInt64(int index, std::uint64_t value);
    bool setTime(int index, const DateTime& value);
    void clearField(int index);
    bool isFieldSet(int index, int type) const;
    bool getTimeField(int index, DateTime& value) const;
    bool buildRecordLine(std::string& line) const;
    void clearAllFields();

    // Reading.
    void openFileForReading(const std::string& path);
    // The next line ("@SIGNATURE:" lines read as empty); ReadLine_AtEndOfFile past the end.
    void readLine(std::string& text, bool skipEmpty);
    // The next data line; further "@META:" blocks are read, "@DATA:" and the
    // columns line after it passed over; Read_EndOfData at the end.
    void read(std::string& text, bool skipEmpty);
    // The next line of raw-line data into rawLine(); Read_EndOfData at the end.
    // The two empty lines a writer puts before each signature line, and the
    // signature line itself, close a block of the file and are no data.
    void readRaw();
    const std::string& rawLine() const { return rawLine_; }

    // Closes an open file as the destructor does (a file being written is signed
    // and finalised; errors are swallowed and the file dropped) and clears
    // everything else.
    void reset();

    // Settings.
    void setAutoOpen(bool on) { autoOpen_ = on; }
    void setRotationMode(int mode) { rotationMode_ = mode; }
    void setSizeLimit(std::uint64_t bytes) { sizeLimit_ = bytes; }
    void setRotationPattern(const std::string& glob) { rotationPattern_ = glob; }

    // State.
    bool signatureInvalid() const { return signatureInvalid_; }
    // The file read holds lines but no signature line at all (written by a
    // writer that does not sign); signatureInvalid() is true then too.
    bool signatureMissing() const { return signatureMissing_; }
    const std::map<std::string, std::string>& readBackMeta() const { return readBackMeta_; }
    // How many meta blocks reading has passed: a further block of an appended
    // file changes the meta for the lines after it.
    std::uint64_t metaBlocksRead() const { return metaBlocksRead_; }
    const std::string& currentPath() const { return currentPath_; }
    const std::string& directory() const { return directory_; }
    bool isOpen() const { return file_ != nullptr; }
    std::uint64_t bytesWritten() const { return sizeCounter_; }
    // The working path the name of an instant gives, and the first free final path for it.
    std::string workingPath(const DateTime& time) const;
    static std::string finalPath(const std::string& working);

protected:
    // The clock of the rotation decisions and start times (tests fix it).
    virtual DateTime now() const { return DateTime::now(); }

private:
    // Written lines are handed to the file in pieces of about this size.
    static constexpr std::size_t kPendingLimit = 64 * 1024;
    // Every this many bytes the system is asked to start writing them to the disk.
    static constexpr std::size_t kWriteBehindStep = 8 * 1024 * 1024;
    // One field of the current record: the type it was set with (kUnset when
    // empty), a number's bits (a double's pattern, an integer widened to 64
    // bits, a time's milliseconds) or a string's escaped text. The text keeps
    // its buffer from record to record.
    static constexpr int kUnset = -1;
    struct Field {
        int type = kUnset;
        std::uint64_t bits = 0;
        std::string text;
    };

    std::string fileName(const DateTime& time) const;
    void finalizeOldWorkingFiles();
    // Opens an existing working file for continuing; false when there is none
    // (a file without any byte counts as none).
    bool openExistingWorkingFile(const std::string& path);
    // Checks the signature of the file opened for continuing. True: writing
    // continues the file. False: the file was set aside as a tampered backup.
    bool checkAppend(const std::string& path);
    static std::string backupPath(const std::string& working);
    void closeQuietly();
    void writeHeader();
    bool rotationDue();
    void rotateIfDue(bool useRecordTime);
    void finalise();
    void close(bool keepWorking);
    void dropFile();
    enum class SignatureCheck { Valid, Invalid, NothingSigned };
    // Reads the whole file and compares its last signature; sets signatureInvalid_.
    // NothingSigned: the file holds no line the signature could cover.
    SignatureCheck signaturePass(bool readMeta, Crypto::Signature* writerState);
    bool endsWithLineFeed();
    // Meta lines up to "@DATA:" (true), or to the end of a file whose last data
    // block was closed without records (false).
    bool readMetaBlock(bool firstBlock);
    // The columns line that follows "@DATA:" in record data.
    void readColumnsLine();
    bool nextLine(std::string& line);
    // Writing goes through pending_: lines are appended there, signed ones are
    // digested in bulk, and the whole is handed to the file in large pieces.
    void writeRecordLine();
    void lineAppended(std::size_t start);
    void digestPending();
    void flushPending();
    // An upper bound of the record line's length, and the line written into a
    // buffer of at least that size (its end; null when the record does not fit
    // the columns).
    std::size_t recordLineBound() const;
    char* formatRecord(char* out) const;
    void resetFields();
    bool acceptsField(int index, int type) const;
    bool setNumber(int index, int type, std::uint64_t bits);

    std::string directory_;
    std::string lead_;
    std::string currentPath_;
    std::unique_ptr<DataFile> file_;
    LineReader reader_;
    // Lines written but not yet handed to the file; from undigested_ on they
    // are signed lines not yet in the digest.
    PendingBytes pending_;
    std::size_t undigested_ = 0;
    std::size_t sinceWriteBehind_ = 0;
    bool forWriting_ = false;
    bool forReading_ = false;
    bool appendMode_ = false;
    std::uint64_t openTime_ = 0;
    std::optional<std::uint64_t> lastRecordTime_;
    Crypto::Signature digest_{Crypto::DigestMd5, true};
    bool signatureInvalid_ = false;
    bool signatureMissing_ = false;
    std::map<std::string, std::string> readBackMeta_;
    std::uint64_t linesWritten_ = 0;
    std::uint64_t linesRead_ = 0;
    std::uint64_t metaBlocksRead_ = 0;
    std::uint64_t sizeCounter_ = 0;
    bool autoOpen_ = true;
    bool useRecordTime_ = false;
    int rotationMode_ = ByWallClock;
    std::uint64_t sizeLimit_ = kDefaultSizeLimit;
    std::string rotationPattern_ = "*";
    std::vector<Field> fields_;
    std::string rawLine_;
    // Raw lines read ahead (text, whether it was a signature line), to tell
    // the closing lines of a block from empty data lines.
    std::deque<std::pair<std::string, bool>> rawAhead_;
    bool lastWasSignature_ = false;
    bool afterData_ = false;
    Logger log_{"datalog"};
};

} // namespace NexlorCorelib
