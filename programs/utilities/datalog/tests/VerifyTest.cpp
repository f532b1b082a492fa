// datalog verify: one line per file and the exit code, under the installation's keys.
#include "DataLogToolFixture.h"

#include <functional>

namespace {

using Verify = DataLogToolTest;

// Each case renames a freshly wrapped good log to its own name and then spoils it in one way, so
// every case starts from a valid signed file and tests one kind of damage.
TEST_F(Verify, TellsEachFileApart) {
    const std::string good = "quelvo line 1\nquelvo line 2\n";
    struct Case {
        std::string name;
        std::function<void(Verify&, const std::string&)> make; // from the good data log's name
        std::string verdict;
    } cases[] = {
        {"good.data", [](Verify&, const std::string&) {}, "OK good.data"},
        {"byte.data", [](Verify& t, const std::string& n) { t.change(n, "line 2", "line 3"); },
         "BAD byte.data: signature mismatch"},
        {"closing.data", [](Verify& t, const std::string& n) { t.change(n, "\n\n\n@SIGNATURE", "\n\n@SIGNATURE"); },
         "BAD closing.data: signature mismatch"},
        {"signature.data", [](Verify& t, const std::string& n) { t.change(n, "AES(MD5):", "AES(MD5):0"); },
         "BAD signature.data: signature mismatch"},
        {"unsigned.data", [](Verify& t, const std::string& n) { t.change(n, "@SIGNATURE: ", "@SIGNATURE:"); },
         "BAD unsigned.data: no signature line"},
        {"plain.txt", [](Verify& t, const std::string& n) { t.writeFile(n, "just text\n"); },
         "BAD plain.txt: not a data log: no complete \"@META:\" block at its start"},
        {"empty.data", [](Verify& t, const std::string& n) { t.writeFile(n, ""); },
         "BAD empty.data: not a data log: nothing in it is signed"},
        {"missing.data", [](Verify& t, const std::string& n) { std::filesystem::remove(t.path(n)); },
         "BAD missing.data: cannot read: no such file"},
        {"folder.data",
         [](Verify& t, const std::string& n) {
             // The file is removed first to free the name, so the verdict is about a path that
             // exists but is a folder.
             std::filesystem::remove(t.path(n));
             std::filesystem::create_directory(t.path(n));
         },
         "BAD folder.data: cannot read: it is a directory"},
    };
    std::vector<std::string> all;
    std::string allVerdicts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::rename(path(wrapped(good)), path(c.name));
        // make runs after the rename, so the missing and folder cases act on the renamed file and
        // leave that state in place.
        c.make(*this, c.name);
        Outcome outcome = run({"verify", c.name});
        EXPECT_EQ(outcome.out, c.verdict + "\n");
        // Only the untouched file may exit with 0; every spoiled case exits with 1.
        EXPECT_EQ(outcome.exitCode, c.name == "good.data" ? 0 : 1);
        all.push_back(c.name);
        allVerdicts += c.verdict + "\n";
    }
    // The files keep their spoiled state from the loop, so one call over all of them must print
    // the same verdicts, one line per file, in argument order.
    all.insert(all.begin(), "verify");
    Outcome together = run(all);
    EXPECT_EQ(together.out, allVerdicts);
    // One bad file among the others is enough to make the whole call exit with 1.
    EXPECT_EQ(together.exitCode, 1);
}

TEST_F(Verify, AllGoodIsExitCodeZero) {
    std::filesystem::rename(path(wrapped("a\n")), path("a.data"));
    std::filesystem::rename(path(wrapped("b\n")), path("b.data"));
    Outcome outcome = run({"verify", "a.data", "b.data"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "OK a.data\nOK b.data\n");
}

// A log signed under a key file verifies only while that key file is in use; when the configured
// key file does not exist, the outcome is a signature mismatch, not an error.
TEST_F(Verify, UsesTheInstallationsKeyFile) {
    // The key values are hex digits, 64 for aes-key and 32 for md5-iv, after a comment line.
    writeFile("site.keys", "# this installation's keys\naes-key=" + std::string(64, '7') + "\nmd5-iv=" +
                               std::string(32, 'a') + "\n");
    useKeyFile("site.keys");
    // Wrapped after useKeyFile, so this file is signed with the site's keys.
    std::string name = wrapped("signed with the site's keys\n");
    EXPECT_EQ(run({"verify", name}).out, "OK " + name + "\n");

    useKeyFile("no-such-key-file");
    Outcome defaults = run({"verify", name});
    EXPECT_EQ(defaults.out, "BAD " + name + ": signature mismatch\n");
    EXPECT_EQ(defaults.exitCode, 1);
}

// Unlike a missing key file, one that exists but is a folder or holds a bad entry stops verify,
// dump and wrap alike: exit 1, nothing on standard output, and an error naming both the complaint
// and the key file's path.
TEST_F(Verify, AKeyFileThatCannotBeUsedIsAnError) {
    std::string name = wrapped("line\n");
    struct Case {
        std::string keyFile;
        std::string complaint;
    } cases[] = {
        {"keys-folder", "exists but cannot be read"},
        {"bad.keys", "Invalid entry in line 2"},
    };
    std::filesystem::create_directory(path("keys-folder"));
    writeFile("bad.keys", "# keys\naes-key=not hex\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyFile);
        useKeyFile(c.keyFile);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"verify", name}, {"dump", name}, {"wrap", "--out", "out", name}}) {
            Outcome outcome = run(args);
            EXPECT_EQ(outcome.exitCode, 1) << args[0];
            EXPECT_EQ(outcome.out, "") << args[0];
            EXPECT_NE(outcome.err.find(c.complaint), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find(path(c.keyFile)), std::string::npos) << outcome.err;
        }
    }
    // Only the file made by wrapped() at the start is in "out": wrap wrote nothing under either
    // unusable key file.
    EXPECT_EQ(listing("out").size(), 1u);
}

} // namespace
