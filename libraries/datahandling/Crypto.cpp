/*
 * Enciphers digest bytes and builds the signature text of a data log. encrypt takes the key for
 * the method from SignatureKeys. It runs single DES or AES-256 over the framed text from prepare,
 * or, for the old form, DES under the old key over zero-padded bytes; hex then writes the result.
 * Signature collects lines into a multiply-by-37 hash or an MD5 started from chosen initial words.
 * It computes the digest once, in the first finalise, and enciphers and hex-encodes it on every
 * finalise call.
 */
#include "Crypto.h"

#include "SignatureKeys.h"

#define OPENSSL_SUPPRESS_DEPRECATED // single DES has only the classic interface
#include <openssl/des.h>
#include <openssl/evp.h>

#include <memory>

namespace NexlorCorelib {

namespace {

// Enciphers each whole 8-byte block on its own, in ECB mode. A tail shorter than 8 bytes is not
// enciphered and stays as zero bytes in the output, so callers pad first.
std::string desEcb(const std::string& input, const std::array<unsigned char, 8>& key) {
    DES_cblock raw;
    std::copy(key.begin(), key.end(), raw);
    DES_key_schedule schedule;
    // The unchecked form takes the key bytes without checking their parity bits.
    DES_set_key_unchecked(&raw, &schedule);
    std::string out(input.size(), '\0');
    for (std::size_t at = 0; at + 8 <= input.size(); at += 8) {
        DES_cblock in, result;
        std::copy(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at) + 8, in);
        DES_ecb_encrypt(&in, &result, &schedule, DES_ENCRYPT);
        std::copy(result, result + 8, out.begin() + static_cast<long>(at));
    }
    return out;
}

std::string aesEcb(const std::string& input, const std::array<unsigned char, 32>& key) {
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) NEXLOR_THROW(Crypto::Crypto_OutOfMemory, kOutOfMemoryMessage);
    // Padding is off, so the input must be a multiple of 16 bytes; otherwise the final step fails
    // and InvalidInput is thrown. The 16 spare bytes give the final step room, and the result is
    // cut to what was actually written.
    std::string out(input.size() + 16, '\0');
    int written = 0, tail = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1)
        NEXLOR_THROW(Crypto::Crypto_InvalidInput, "");
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

} // namespace

std::string Crypto::cipherName(int method) {
    switch (method) {
    case CipherNone: return "NON";
    case CipherDes: return "DES";
    case CipherAes: return "AES";
    default: return "-ERROR-";
    }
}

std::string Crypto::digestName(int method) {
    switch (method) {
    case DigestNone: return "NON";
    case DigestHash: return "HSH";
    case DigestMd5: return "MD5";
    default: return "-ERROR-";
    }
}

// Example: "a\0b" escapes to the four bytes a, backslash, 0, b. Framed with its length this
// becomes "4\n" plus those bytes, six in all, and two zero bytes fill a block of 8. The length is
// taken after escaping, so it counts the escaped form.
std::string Crypto::prepare(const std::string& bytes, std::size_t blockSize) {
    std::string escaped;
    for (char c : bytes) {
        if (c == '\0') escaped += "\\0";
        else escaped += c;
    }
    std::string prepared = std::to_string(escaped.size()) + "\n" + escaped;
    if (prepared.size() % blockSize) prepared.append(blockSize - prepared.size() % blockSize, '\0');
    return prepared;
}

std::string Crypto::encrypt(int method, const std::string& bytes) {
    // None returns the bytes unchanged, even empty ones. Methods outside 0..3 throw, and empty
    // input to a real cipher throws.
    if (method == CipherNone) return bytes;
    if (method < CipherNone || method > CipherOldDes) NEXLOR_THROW(Crypto_InvalidMethod, "");
    if (bytes.empty()) NEXLOR_THROW(Crypto_InvalidInput, "");
    const SignatureKeys& keys = SignatureKeys::current();
    switch (method) {
    case CipherDes: return desEcb(prepare(bytes, 8), keys.desKey);
    case CipherAes: return aesEcb(prepare(bytes, 16), keys.aesKey);
    // CipherOldDes: zero-pads to a multiple of 8 and enciphers at most the first 16 bytes. A
    // 16-byte MD5 digest fits whole; longer input is cut.
    default: {
        std::string padded = bytes;
        if (padded.size() % 8) padded.append(8 - padded.size() % 8, '\0');
        return desEcb(padded.substr(0, 16), keys.desOldKey);
    }
    }
}

std::string Crypto::hex(const std::string& bytes, bool upperCase) {
    // Each byte becomes two digits, high nibble first: 0xAB gives "AB", or "ab" in lower case.
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

Crypto::Signature::Signature(int digestMethod, bool privateInitial) : digest_(digestMethod), private_(privateInitial) {
    restart();
}

void Crypto::Signature::restart() {
    hash_ = 0;
    hasData_ = false;
    finalised_ = false;
    digestBytes_.clear();
    // The private flag starts MD5 from the secret initial words in SignatureKeys; otherwise it
    // starts from the standard words.
    md5_.restart(private_ ? SignatureKeys::current().md5Initial : Md5::kStandardInitial);
}

void Crypto::Signature::update(const std::string& text) { update(text.data(), text.size()); }

void Crypto::Signature::update(const char* data, std::size_t size) {
    if (finalised_) NEXLOR_THROW(Digest_AlreadyFinalized, "");
    switch (digest_) {
    case DigestNone: break;
    case DigestHash:
        // Each byte is taken as a signed char, sign-extended, and added after multiplying by 37,
        // wrapping modulo 2^64. Example: "AB" gives 65, then 65*37+66 = 2471.
        for (std::size_t i = 0; i < size; ++i)
            hash_ = hash_ * 37 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(data[i])));
        break;
    case DigestMd5: md5_.update(data, size); break;
    default: NEXLOR_THROW(Digest_NoMethod, "");
    }
    // Set even by an update of zero bytes, so finalise then accepts the signature.
    hasData_ = true;
}

std::string Crypto::Signature::finalise(int cipherMethod, bool withHeader) {
    if (!hasData_) NEXLOR_THROW(Signature_NoDigest, "");
    // The digest is taken only once; later calls reuse digestBytes_ and may encipher it with
    // another method. The hash is digested as its decimal text, MD5 as its 16 raw bytes.
    if (!finalised_) {
        if (digest_ == DigestHash) digestBytes_ = std::to_string(hash_);
        else if (digest_ == DigestMd5) {
            auto digest = md5_.finish();
            digestBytes_.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
        }
        finalised_ = true;
    }
    std::string text = hex(encrypt(cipherMethod, digestBytes_));
    // With the header, AES over MD5 reads "AES(MD5):" followed by the hex.
    return withHeader ? cipherName(cipherMethod) + "(" + digestName(digest_) + "):" + text : text;
}

} // namespace NexlorCorelib
