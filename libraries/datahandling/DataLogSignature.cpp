// The signature pass over a whole data log: the form of its last signature
// line, one digest of every signed line in that form, and the comparison.
#include "DataLog.h"

#include "StringTools.h"

#include <optional>

namespace NexlorCorelib {

namespace {

const std::string kSignaturePrefix = "@SIGNATURE: ";

// The text after the prefix of the last line that begins with "@SIGNATURE: ",
// found from the end of the file backwards; none when no line does.
std::optional<std::string> lastSignature(File& file) {
    constexpr std::uint64_t kChunk = 65536;
    const std::size_t prefix = kSignaturePrefix.size();
    std::uint64_t end = file.size();
    std::string window; // the bytes from `end` on: the chunk read last, plus the prefix length after it
    while (end > 0) {
        std::uint64_t start = end > kChunk ? end - kChunk : 0;
        std::string chunk(static_cast<std::size_t>(end - start), '\0');
        if (!file.seek(static_cast<std::int64_t>(start)) || file.read(chunk.data(), chunk.size()) != chunk.size())
            return std::nullopt;
        window = chunk + window.substr(0, std::min(window.size(), prefix));
        for (std::size_t at = window.rfind(kSignaturePrefix); at != std::string::npos;
             at = at == 0 ? std::string::npos : window.rfind(kSignaturePrefix, at - 1)) {
            // A match at the window's start is a line start only at the file's start;
            // otherwise the next (earlier) window sees the byte before it.
            bool lineStart = at > 0 ? window[at - 1] == '\n' : start == 0;
            if (!lineStart) continue;
            std::string line;
            if (!file.seek(static_cast<std::int64_t>(start + at)) || !file.readLine(line)) return std::nullopt;
            return line.substr(prefix);
        }
        end = start;
    }
    return std::nullopt;
}

} // namespace

DataLog::SignatureCheck DataLog::signaturePass(bool readMeta, Crypto::Signature* writerState) {
    if (!file_ || (!forReading_ && !appendMode_))
        NEXLOR_THROW(GetSignature_CannotRead, "@data-log.get-signature.cannot-read{Current file is not open for reading};");
    signatureInvalid_ = true;
    std::int64_t position = file_->tell();
    // The last signature line decides the form, so the lines are digested once:
    // with the private initial words ("AES(MD5):..."), or for files from before
    // the header with the standard ones. Continuing a file always needs the
    // private digest of its lines.
    std::optional<std::string> last = lastSignature(*file_);
    bool headed = !last || StringTools::globMatch("*(*)*", *last);
    bool needPrivate = headed || writerState != nullptr;
    bool needStandard = !headed;
    Crypto::Signature current(Crypto::DigestMd5, true), old(Crypto::DigestMd5, false);
    auto feed = [&](const char* data, std::size_t size) {
        if (needPrivate) current.update(data, size);
        if (needStandard) old.update(data, size);
    };
    file_->seek(0);
    LineReader lines;
    lines.attach(file_.get());
    std::optional<std::string> stored;
    std::string_view line;
    bool terminated, anySigned = false, inMeta = false, continuing = false;
    while (lines.next(line, terminated)) {
        // A piece of a line too long to hold whole is digested as it comes.
        bool piece = continuing || lines.partial();
        continuing = lines.partial();
        if (piece) {
            feed(line.data(), line.size());
            if (!continuing) feed("\n", 1);
            anySigned = true;
            continue;
        }
        if (line.starts_with(kSignaturePrefix)) {
            stored = std::string(line.substr(kSignaturePrefix.size()));
            continue;
        }
        // Every other line is signed with one line feed after it, also the
        // last line of a file that lacks one.
        if (terminated) feed(line.data(), line.size() + 1);
        else {
            feed(line.data(), line.size());
            feed("\n", 1);
        }
        anySigned = true;
        if (!readMeta) continue;
        if (line == "@META:") inMeta = true;
        else if (line == "@DATA:") inMeta = false;
        else if (inMeta) {
            std::string text(line);
            auto equals = text.find('=');
            std::string key = StringTools::trim(text.substr(0, equals));
            readBackMeta_[key] = equals == std::string::npos ? "" : StringTools::trim(text.substr(equals + 1));
        }
    }
    if (lines.failed())
        NEXLOR_THROW(ReadLine_ReadError, "@data-log.read-line.file-error{Failed to read from file \"%\"};", currentPath_);
    if (writerState) *writerState = current;
    file_->seek(position);
    signatureMissing_ = anySigned && !stored && !last;
    if (!anySigned) return SignatureCheck::NothingSigned;
    // No signature line, or one other than found from the end (the file changed
    // during the pass): invalid.
    if (!stored || stored != last) return SignatureCheck::Invalid;
    std::string expected = headed ? current.finalise(Crypto::CipherAes, true)
                                  : StringTools::toLower(old.finalise(Crypto::CipherOldDes, false));
    signatureInvalid_ = expected != *stored;
    return signatureInvalid_ ? SignatureCheck::Invalid : SignatureCheck::Valid;
}

bool DataLog::endsWithLineFeed() {
    std::int64_t position = file_->tell();
    char last = '\n';
    if (file_->size() > 0) {
        file_->seek(static_cast<std::int64_t>(file_->size() - 1));
        if (file_->read(&last, 1) != 1) last = '\n';
    }
    file_->seek(position);
    return last == '\n';
}

} // namespace NexlorCorelib
