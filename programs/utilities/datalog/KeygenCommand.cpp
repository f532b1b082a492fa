/*
 * Parses the keygen options and writes a key file of 64 random bytes, split into four keys written
 * as hex. Randomness and the private file write both come from platform calls. settingsOf fills in
 * the defaults for path and group; run makes a single write and prints the path when it succeeds.
 */
#include "KeygenCommand.h"

#include "SignatureKeys.h"
#include "platform/KeyFile.h"

#include <cstdio>

namespace Nexlor::DataLogTool {

namespace {

// Writes each byte as two uppercase hex digits, for example {0x0A, 0xFF} gives "0AFF". from +
// count must not exceed bytes.size().
std::string hex(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t i = from; i < from + count; ++i) {
        // The three-char buffer holds two digits and the terminating NUL.
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

KeygenCommand::Settings KeygenCommand::settingsOf(const std::vector<std::string>& args) {
    CommandLine line(args, {"--out", "--group"}, {"--force"});
    if (!line.files().empty()) throw UsageError("keygen takes no file; name it with --out");
    Settings settings;
    // Without --out, the path comes from SignatureKeys::keyFilePath(), the path the tools read
    // keys from.
    settings.file = line.value("--out").value_or(NexlorCorelib::SignatureKeys::keyFilePath());
    if (line.value("--group")) settings.group = *line.value("--group");
    else if (DataLogToolPlatform::groupExists("nexlor")) settings.group = "nexlor";
    settings.force = line.has("--force");
    return settings;
}

int KeygenCommand::run(const Settings& settings, std::ostream& out, std::ostream& err) {
    // 16 bytes of initial words, 32 of AES key, 8 and 8 of DES keys.
    std::vector<unsigned char> bytes;
    // 64 = 16 + 32 + 8 + 8, matching the offsets 0, 16, 48 and 56 used below.
    if (!DataLogToolPlatform::randomBytes(64, bytes)) {
        err << "datalog keygen: the system gave no random bytes\n";
        return 1;
    }
    std::string content = "# Signature keys of this installation: keep them secret, the same on every\n"
                          "# host that writes or reads its data logs.\n"
                          "md5-iv=" + hex(bytes, 0, 16) + "\naes-key=" + hex(bytes, 16, 32) +
                          "\ndes-key=" + hex(bytes, 48, 8) + "\ndes-old-key=" + hex(bytes, 56, 8) + "\n";
    std::string reason;
    if (!DataLogToolPlatform::writePrivateFile(settings.file, content, settings.group, settings.force, reason)) {
        err << "datalog keygen: " << reason;
        // The hint about replacing the file depends on the platform reason containing "exists
        // already".
        if (reason.find("exists already") != std::string::npos)
            err << "; its keys sign the data logs written so far (--force replaces it)";
        err << '\n';
        return 1;
    }
    // Only the path goes to out, never the keys.
    out << settings.file << '\n';
    return 0;
}

} // namespace Nexlor::DataLogTool
