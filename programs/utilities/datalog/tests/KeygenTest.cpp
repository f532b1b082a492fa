// datalog keygen: a new key file of fresh random keys that the tools accept,
// readable by owner and group only; an existing one is kept unless --force.
#include "DataLogToolFixture.h"

#include <sys/stat.h>

namespace {

using Keygen = DataLogToolTest;

TEST_F(Keygen, WritesAKeyFileTheToolsSignWith) {
    Outcome made = run({"keygen", "--out", "keys", "--group", ""});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "keys\n");
    struct stat info {};
    ASSERT_EQ(::stat(path("keys").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::string content = readFile("keys");
    for (const char* key : {"\nmd5-iv=", "\naes-key=", "\ndes-key=", "\ndes-old-key="})
        EXPECT_NE(content.find(key), std::string::npos) << key;
    // The keys are read as a key file, and sign differently from the defaults.
    useKeyFile("keys");
    NexlorCorelib::SignatureKeys keys = NexlorCorelib::SignatureKeys::load(path("keys"));
    EXPECT_NE(keys.aesKey, NexlorCorelib::SignatureKeys::defaults().aesKey);
    std::string name = wrapped("a line\n");
    EXPECT_EQ(run({"verify", name}).exitCode, 0);
    useKeyFile("no-such-key-file");
    EXPECT_EQ(run({"verify", name}).exitCode, 1);

    // Two runs give two different sets of keys.
    ASSERT_EQ(run({"keygen", "--out", "other", "--group", ""}).exitCode, 0);
    EXPECT_NE(readFile("other"), content);
}

TEST_F(Keygen, KeepsAnExistingFileUnlessForced) {
    writeFile("keys", "aes-key=" + std::string(64, '1') + "\n");
    Outcome kept = run({"keygen", "--out", "keys", "--group", ""});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("exists already"), std::string::npos) << kept.err;
    EXPECT_EQ(readFile("keys"), "aes-key=" + std::string(64, '1') + "\n");
    Outcome forced = run({"keygen", "--out", "keys", "--group", "", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(readFile("keys"), "aes-key=" + std::string(64, '1') + "\n");
    EXPECT_FALSE(std::filesystem::exists(path("keys.new")));
    EXPECT_EQ(run({"keygen", "--out", "keys2", "--group", "no-such-group-here"}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(path("keys2")));
}

} // namespace
