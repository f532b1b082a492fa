/*
 * Checks the MD5 digest, the Crypto::Signature steps of digest then cipher, and the loading of
 * signing keys. md5Hex feeds text either whole or in slices, so digests can be compared across
 * different splits of the input. The DefaultKeys fixture points the key variable at a path that
 * does not exist and reloads, so its tests sign with the built-in keys. Its tear-down unsets the
 * variable and reloads again. In every test, SignatureKeys::reload follows each change of the
 * variable, before any signature is made.
 */
#include "Crypto.h"
#include "Md5.h"
#include "SignatureKeys.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace NexlorCorelib;

namespace {
// A piece of 0 means one update for the whole text. Any other piece size feeds slices of that
// size, with a shorter last slice.
std::string md5Hex(const std::string& text, std::size_t piece = 0) {
    Md5 md5;
    if (piece == 0) md5.update(text.data(), text.size());
    // When piece is 0, the loop condition fails at once, so the text is not fed twice.
    for (std::size_t at = 0; piece && at < text.size(); at += piece) md5.update(text.data() + at, std::min(piece, text.size() - at));
    auto digest = md5.finish();
    // The digest bytes are turned into hex and compared with lower-case vectors.
    return Crypto::hex(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()), false);
}

class DefaultKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("NEXLOR_SIGNATURE_KEYS", "/nonexistent/signature.keys", 1);
        SignatureKeys::reload();
    }
    void TearDown() override {
        ::unsetenv("NEXLOR_SIGNATURE_KEYS");
        SignatureKeys::reload();
    }
};
} // namespace

// Known MD5 digests, each also fed in slices. Slices of 63, 64 and 65 bytes fall on each side of
// the 64-byte block edge, and slices of 1 and 3 bytes build blocks bit by bit.
TEST(Md5Test, Rfc1321TestVectors) {
    struct Case {
        std::string text, digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.text), c.digest) << c.text;
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) EXPECT_EQ(md5Hex(c.text, piece), c.digest) << c.text << piece;
    }
}

TEST_F(DefaultKeys, SignatureOfKnownLinesIsStableAndKeyed) {
    const char* lines[] = {"@META:", "log.type=nexlor", "log.version=2", "", "@DATA:", "user:string", "alice", "", ""};
    auto sign = [&](bool privateInitial) {
        Crypto::Signature signature(Crypto::DigestMd5, privateInitial);
        // Each line gets its line feed, as a file body would.
        for (const char* line : lines) signature.update(std::string(line) + "\n");
        return signature.finalise(Crypto::CipherAes, true);
    };
    std::string text = sign(true);
    // Pinned: every installation's files were signed this way; a change here breaks their verification.
    EXPECT_EQ(text, "AES(MD5):71707E6ECBA70E76432D99181BB33BD2BC3FF7C9CDD61E7D5D80141B8928F85B");
    // The text is the 9-byte header "AES(MD5):" followed by 64 hex digits.
    EXPECT_EQ(text.size(), 9u + 64u);
    EXPECT_NE(sign(false), text) << "the private initial words change the digest";
}

TEST_F(DefaultKeys, DigestsCiphersAndTheirErrors) {
    Crypto::Signature hash(Crypto::DigestHash, false);
    hash.update("abc");
    // With header true, CipherNone adds the "NON(HSH):" header and leaves the digest as plain hex.
    EXPECT_EQ(hash.finalise(Crypto::CipherNone, true), "NON(HSH):" + Crypto::hex("136518"));
    EXPECT_THROW(hash.update("more"), Crypto::Signature::Digest_AlreadyFinalized);
    // Once finalised, the signature keeps its digest. A second finalise returns the same value,
    // while update throws.
    EXPECT_EQ(hash.finalise(Crypto::CipherNone, false), Crypto::hex("136518")) << "finalised once, reused";

    Crypto::Signature empty;
    // Finalising before any update throws Signature_NoDigest.
    EXPECT_THROW(empty.finalise(Crypto::CipherAes, true), Crypto::Signature::Signature_NoDigest);
    Crypto::Signature unknown(7, false);
    // An unknown digest method is found at the first update, not when the signature is built.
    EXPECT_THROW(unknown.update("x"), Crypto::Signature::Digest_NoMethod);
    Crypto::Signature none(Crypto::DigestNone, false);
    none.update("x");
    // DigestNone leaves nothing to encipher, so the AES cipher throws.
    EXPECT_THROW(none.finalise(Crypto::CipherAes, true), Crypto::Crypto_InvalidInput);
    EXPECT_THROW(Crypto::encrypt(9, "x"), Crypto::Crypto_InvalidMethod);

    // Worked example: the zero byte is escaped, which makes a\0b 4 bytes long. The text is
    // prefixed with "4\n" and padded with zero bytes to the block of 8.
    EXPECT_EQ(Crypto::prepare(std::string("a\0b", 3), 8), std::string("4\na\\0b\0\0", 8));
    // Worked example: "16\n" plus 16 bytes is 19 bytes, which pads up to 32.
    EXPECT_EQ(Crypto::prepare(std::string(16, 'x'), 16).size(), 32u);
    // Worked example: "8\n" plus 8 bytes is 10 bytes, which pads up to two DES blocks, or 16
    // bytes.
    EXPECT_EQ(Crypto::encrypt(Crypto::CipherDes, "12345678").size(), 16u);
    EXPECT_EQ(Crypto::encrypt(Crypto::CipherOldDes, std::string(16, 'y')).size(), 16u);
    // Ids outside the known methods are named "-ERROR-".
    EXPECT_EQ(Crypto::cipherName(5), "-ERROR-");
    EXPECT_EQ(Crypto::digestName(3), "-ERROR-");
}

// A key file overrides only the entries it lists, and lines starting with # are skipped. Errors
// name the line but never the value. A missing file gives the defaults.
TEST(SignatureKeysTest, KeyFileReplacesDefaultsAndNeverShowsValues) {
    ScratchDir scratch{"keys"};
    const std::string& dir = scratch.path();
    std::ofstream(dir + "/good.keys") << "# installation keys\nmd5-iv=0123456789abcdef0123456789ABCDEF\n"
                                         "des-key=0011223344556677\n";
    SignatureKeys keys = SignatureKeys::load(dir + "/good.keys");
    // Hex digits are read in order, most significant first, into each 32-bit word.
    EXPECT_EQ(keys.md5Initial[0], 0x01234567u);
    EXPECT_EQ(keys.desKey[7], 0x77);
    EXPECT_EQ(keys.aesKey, SignatureKeys::defaults().aesKey) << "an entry not in the file keeps its default";
    std::ofstream(dir + "/bad.keys") << "aes-key=SECRET-BUT-NOT-HEX\n";
    try {
        SignatureKeys::load(dir + "/bad.keys");
        FAIL();
    } catch (const SignatureKeys::Load_InvalidEntry& e) {
        // The bad value must not appear in the error text, because it may be a real key.
        EXPECT_EQ(e.getText(false).find("SECRET"), std::string::npos);
        EXPECT_NE(e.getText(false).find("line 1"), std::string::npos);
    }
    EXPECT_EQ(SignatureKeys::load(dir + "/missing.keys").desOldKey, SignatureKeys::defaults().desOldKey);

    ::setenv("NEXLOR_SIGNATURE_KEYS", (dir + "/good.keys").c_str(), 1);
    SignatureKeys::reload();
    Crypto::Signature withFile;
    withFile.update("line\n");
    std::string keyed = withFile.finalise(Crypto::CipherAes, true);
    ::unsetenv("NEXLOR_SIGNATURE_KEYS");
    SignatureKeys::reload();
    Crypto::Signature withDefaults;
    withDefaults.update("line\n");
    // The same line signed under file keys and under default keys gives different text, which
    // shows the keys were really used.
    EXPECT_NE(withDefaults.finalise(Crypto::CipherAes, true), keyed);
}

// A key path that exists but cannot be read is an error. After reload, even building a Signature
// throws that error instead of falling back to the built-in keys.
TEST(SignatureKeysTest, KeyFileThatCannotBeReadIsAnErrorNotTheDefaults) {
    ScratchDir scratch{"keys"};
    std::string directory = scratch.path() + "/signature.keys";
    std::filesystem::create_directories(directory);
    EXPECT_THROW(SignatureKeys::load(directory), SignatureKeys::Load_Unreadable);
    ::setenv("NEXLOR_SIGNATURE_KEYS", directory.c_str(), 1);
    SignatureKeys::reload();
    try {
        Crypto::Signature signature;
        FAIL() << "signed with the built-in keys";
    } catch (const SignatureKeys::Load_Unreadable& e) {
        // The error text begins with a space.
        EXPECT_EQ(e.getText(false), " Key file \"" + directory + "\" exists but cannot be read");
    }
    ::unsetenv("NEXLOR_SIGNATURE_KEYS");
    SignatureKeys::reload();
}
