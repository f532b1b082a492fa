/*
 * Classifies a path by opening it with the data-log reader. Each open failure maps to an Unusable
 * verdict with a reason for people. A file that opens but whose signature the reader marks invalid
 * becomes BadSignature, and its reason depends on whether any line starts with the signature
 * marker. Both dump and verify rely on these verdicts.
 */
#include "FileVerdict.h"

#include "BasicFile.h"
#include "DataLog.h"
#include "ErrorText.h"
#include "FileTools.h"

namespace Nexlor::DataLogTool {

using NexlorCorelib::DataLog;

namespace {

// True when some line of the file begins with the signature marker.
bool hasSignatureLine(const std::string& path) {
    // A file that cannot be opened here counts as having no signature line.
    NexlorCorelib::File file(false);
    if (!file.open(path, NexlorCorelib::BasicFile::Mode::Read)) return false;
    std::string line;
    while (file.readLine(line))
        if (line.rfind("@SIGNATURE: ", 0) == 0) return true;
    return false;
}

FileVerdict unusable(const std::string& reason) { return {FileVerdict::Unusable, reason}; }

} // namespace

FileVerdict FileVerdict::of(const std::string& path) {
    // A directory is refused before the reader tries to open it.
    if (NexlorCorelib::FileTools::isDirectory(path)) return unusable("cannot read: it is a directory");
    DataLog log;
    try {
        log.openFileForReading(path);
    } catch (const DataLog::OpenReadFile_FileNotFound&) {
        return unusable("cannot read: no such file");
    } catch (const DataLog::OpenReadFile_CannotOpen&) {
        return unusable("cannot read: the file cannot be opened");
    } catch (const DataLog::OpenReadFile_InvalidSignature&) {
        // Thrown only when nothing in the file could be signed (an empty file).
        return unusable("not a data log: nothing in it is signed");
    } catch (const DataLog::OpenReadFile_FailedToReadMeta&) {
        return unusable("not a data log: no complete \"@META:\" block at its start");
    } catch (const DataLog::OpenReadFile_BadColumns&) {
        return unusable("not a data log: its columns line cannot be read");
    } catch (const NexlorCorelib::Exception& e) {
        return unusable("cannot read: " + errorText(e));
    }
    // A default FileVerdict is Good with an empty reason.
    if (!log.signatureInvalid()) return {};
    log.reset();
    return {BadSignature, hasSignatureLine(path) ? "signature mismatch" : "no signature line"};
}

} // namespace Nexlor::DataLogTool
