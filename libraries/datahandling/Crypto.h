// The keyed digest behind every data-log signature. Crypto holds the block
// cipher step (none, DES, AES-256, and the old double-DES form, all ECB, from
// OpenSSL); its nested Signature digests lines (none, a ×37 hash, or MD5 with
// the private initial words) and finalises to "AES(MD5):<hex>" or bare hex.
#pragma once

#include "Exception.h"
#include "Md5.h"

#include <cstdint>
#include <string>

namespace NexlorCorelib {

class Crypto {
public:
    NEXLOR_EXCEPTION(Crypto_InvalidMethod);
    NEXLOR_EXCEPTION(Crypto_InvalidInput);
    NEXLOR_EXCEPTION(Crypto_OutOfMemory);

    enum Cipher : int { CipherNone = 0, CipherDes = 1, CipherAes = 2, CipherOldDes = 3 };
    enum Digest : int { DigestNone = 0, DigestHash = 1, DigestMd5 = 2 };

    // Cipher and digest names for the signature header; "-ERROR-" for others.
    static std::string cipherName(int method);
    static std::string digestName(int method);
    // Encrypts the bytes with the method (keys from SignatureKeys).
    static std::string encrypt(int method, const std::string& bytes);
    // Zero bytes written as "\0", the decimal length and a line feed in front,
    // zero-padded to a multiple of the block size.
    static std::string prepare(const std::string& bytes, std::size_t blockSize);
    static std::string hex(const std::string& bytes, bool upperCase = true);

    class Signature {
    public:
        NEXLOR_EXCEPTION(Signature_NoDigest);
        NEXLOR_EXCEPTION(Digest_NoMethod);
        NEXLOR_EXCEPTION(Digest_AlreadyFinalized);

        Signature(int digestMethod = DigestMd5, bool privateInitial = true);

        void restart();
        void update(const std::string& text);
        void update(const char* data, std::size_t size);
        // The digest enciphered and in hex; with the header "AES(MD5):<hex>".
        std::string finalise(int cipherMethod, bool withHeader);

        int digestMethod() const { return digest_; }
        bool hasData() const { return hasData_; }

    private:
        int digest_;
        bool private_;
        std::uint64_t hash_ = 0;
        Md5 md5_;
        bool hasData_ = false;
        bool finalised_ = false;
        std::string digestBytes_;
    };
};

} // namespace NexlorCorelib
