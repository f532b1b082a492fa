/*
 * Builds a process's signature keys from the built-in defaults, replacing each one the key file
 * sets. current() loads them once under a mutex and keeps them in a process-wide object until
 * reload() drops it, so the next current() reads the file again. load() reads the file line by
 * line and throws on any line it cannot take, so a file that is only partly valid never yields
 * keys.
 */
#include "SignatureKeys.h"

#include "FileTools.h"
#include "StringTools.h"
#include "platform/Environment.h"

#include <memory>
#include <mutex>

namespace NexlorCorelib {

namespace {

// Guards loaded. It is held through the whole load, so concurrent first calls read the file only
// once.
std::mutex guard;
std::unique_ptr<SignatureKeys> loaded;

// Accepts exactly 2*size hex digits in either case, two per byte with the high digit first: "0aF0"
// gives 0x0A, 0xF0.
bool fromHex(const std::string& text, unsigned char* out, std::size_t size) {
    if (text.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[i * 2 + j];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

} // namespace

SignatureKeys SignatureKeys::defaults() {
    SignatureKeys keys;
    // The installation defaults; an installation sets its own in the key file.
    keys.md5Initial = {0x3C6EF372u, 0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu};
    const unsigned char aes[32] = {0x4E, 0x65, 0x78, 0x6C, 0x6F, 0x72, 0x2D, 0x44, 0x61, 0x74, 0x61, 0x4C, 0x6F, 0x67, 0x2D, 0x41,
                                   0x45, 0x53, 0x2D, 0x32, 0x35, 0x36, 0x2D, 0x4B, 0x65, 0x79, 0x2D, 0x30, 0x30, 0x30, 0x31, 0x21};
    const unsigned char des[8] = {0x4E, 0x78, 0x4C, 0x6F, 0x67, 0x44, 0x45, 0x53};
    const unsigned char desOld[8] = {0x4F, 0x6C, 0x64, 0x4E, 0x78, 0x44, 0x45, 0x53};
    std::copy(std::begin(aes), std::end(aes), keys.aesKey.begin());
    std::copy(std::begin(des), std::end(des), keys.desKey.begin());
    std::copy(std::begin(desOld), std::end(desOld), keys.desOldKey.begin());
    return keys;
}

std::string SignatureKeys::keyFilePath() {
    std::string path;
    // An empty variable counts as unset.
    if (Platform::environmentVariable("NEXLOR_SIGNATURE_KEYS", path) && !path.empty()) return path;
    return "/etc/nexlor/signature.keys";
}

SignatureKeys SignatureKeys::load(const std::string& path) {
    SignatureKeys keys = defaults();
    std::string content;
    if (!FileTools::readWholeFile(path, content)) {
        if (!FileTools::exists(path)) return keys;
        // A key file that is there but cannot be read must never fall back to
        // the built-in keys: they are no secret.
        NEXLOR_THROW(Load_Unreadable, "@signature-keys.load.unreadable{Key file \"%\" exists but cannot be read};", path);
    }
    // Counts every line, including blank and comment lines, so the number in Load_InvalidEntry
    // matches the file's own line.
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        std::string line = StringTools::trim(content.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        // A last line without a line end runs to the end of the content. After a final line end
        // the loop stops without an extra empty line.
        pos = end == std::string::npos ? content.size() : end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        auto equals = line.find('=');
        // A line without "=" is taken whole as the name, with an empty value, and no entry accepts
        // that.
        std::string name = equals == std::string::npos ? line : StringTools::trim(line.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : StringTools::trim(line.substr(equals + 1));
        bool ok = false;
        if (name == "md5-iv") {
            unsigned char bytes[16];
            ok = fromHex(value, bytes, 16);
            // The 16 bytes fill the words high byte first: 01 23 45 67 becomes 0x01234567.
            for (int i = 0; ok && i < 4; ++i)
                keys.md5Initial[i] = (std::uint32_t(bytes[i * 4]) << 24) | (std::uint32_t(bytes[i * 4 + 1]) << 16) |
                                     (std::uint32_t(bytes[i * 4 + 2]) << 8) | bytes[i * 4 + 3];
        } else if (name == "aes-key") {
            ok = fromHex(value, keys.aesKey.data(), keys.aesKey.size());
        } else if (name == "des-key") {
            ok = fromHex(value, keys.desKey.data(), keys.desKey.size());
        } else if (name == "des-old-key") {
            ok = fromHex(value, keys.desOldKey.data(), keys.desOldKey.size());
        }
        // A name that matches none of the four entries leaves ok false and is refused too. A
        // repeated entry overwrites the earlier value.
        if (!ok)
            NEXLOR_THROW(Load_InvalidEntry, "@signature-keys.load.invalid-entry{Invalid entry in line % of key file \"%\"};",
                         lineNumber, path);
    }
    return keys;
}

const SignatureKeys& SignatureKeys::current() {
    std::lock_guard<std::mutex> lock(guard);
    // If load throws, loaded stays empty and the next call tries again.
    if (!loaded) loaded = std::make_unique<SignatureKeys>(load(keyFilePath()));
    // The reference stays valid until the next reload().
    return *loaded;
}

void SignatureKeys::reload() {
    std::lock_guard<std::mutex> lock(guard);
    loaded.reset();
}

} // namespace NexlorCorelib
