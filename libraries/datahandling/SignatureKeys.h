// The secrets of the data-log signature, shared by every writer and reader of
// an installation: the four private MD5 initial words, the AES-256 key and the
// two DES keys. They are read once per process from the key file (the path in
// NEXLOR_SIGNATURE_KEYS, else /etc/nexlor/signature.keys), lines of
//   md5-iv=<32 hex digits>  aes-key=<64 hex digits>
//   des-key=<16 hex digits> des-old-key=<16 hex digits>
// An entry the file does not have keeps its built-in default; without a file
// every value is the default. A file that exists but cannot be read (access
// rights, a directory) is an error, never the defaults. Values are never
// logged or printed.
#pragma once

#include "Exception.h"
#include "Md5.h"

#include <array>
#include <string>

namespace NexlorCorelib {

struct SignatureKeys {
    NEXLOR_EXCEPTION(Load_InvalidEntry);
    NEXLOR_EXCEPTION(Load_Unreadable);

    Md5::Words md5Initial{};
    std::array<unsigned char, 32> aesKey{};
    std::array<unsigned char, 8> desKey{};
    std::array<unsigned char, 8> desOldKey{};

    // The keys of this process (loaded on first use).
    static const SignatureKeys& current();
    // Reads a key file; Load_InvalidEntry names the file and line (never the
    // value), Load_Unreadable a file that exists but cannot be read.
    static SignatureKeys load(const std::string& path);
    static SignatureKeys defaults();
    // Forgets the loaded keys, so the next use reads the file again (tests).
    static void reload();
    static std::string keyFilePath();
};

} // namespace NexlorCorelib
