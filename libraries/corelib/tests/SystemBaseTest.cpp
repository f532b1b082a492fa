/*
 * Tests the registry kept as a text file in the registry export format, plus the configuration
 * agent's local and system keys and host facts from SystemBase. The Registry fixture points
 * NEXLOR_REGISTRY at a file in a scratch directory, so every WinRegistry call in those tests reads
 * and rewrites that file. Each test also starts with no NEXLOR_ENV redirection. Rewrites are
 * checked byte for byte to keep other lines, comments and line endings, and failures are compared
 * by their full message text.
 */
#include "ConfAgent.h"
#include "ConfNode.h"
#include "SystemBase.h"
#include "WinRegistry.h"
#include "platform/Registry.h"

#include "Failure.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh fixture and so its own scratch directory, so no registry state passes
// from one test to the next.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("NEXLOR_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        ::unsetenv("NEXLOR_ENV");
    }
    // Clearing both variables keeps tests outside the fixture from reaching this file or its
    // redirection.
    void TearDown() override {
        ::unsetenv("NEXLOR_REGISTRY");
        ::unsetenv("NEXLOR_ENV");
    }
    // Binary mode writes the bytes unchanged, so CR LF endings reach the file as given.
    void write(const std::string& text) { std::ofstream(dir + "/registry.reg", std::ios::binary) << text; }
    std::string file() const {
        std::ifstream in(dir + "/registry.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Returns the text of the failure that call throws, or "no failure" when it returns normally,
    // as a later case expects.
    std::string failure(const std::function<void()>& call) { return TestFailure::of(call); }
    ScratchDir scratch{"registry"};
    // Declared after scratch because members are initialised in declaration order, so
    // scratch.path() already exists when this reference binds.
    const std::string& dir = scratch.path();
};

} // namespace

TEST_F(Registry, ExportFormatIsReadIgnoringCase) {
    // Mixes CR LF endings, a comment, escaped quotes and backslashes, a dword and a multi-string
    // continued on a second line. It also has a line that is no value and a key deletion, which
    // the reader has to handle or skip.
    write("Windows Registry Editor Version 5.00\r\n\r\n"
          "; a comment\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources]\r\n"
          "\"ConfigurationDir\"=\"/etc/nexlor \\\"quoted\\\" \\\\ back\"\r\n"
          "\"Count\"=dword:0000000a\r\n"
          "\"Paths\"=hex(7):61,00,2f,00,62,00,00,00,63,00,00,00,\\\r\n"
          "  00,00\r\n"
          "garbage line\r\n"
          "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n");
    // Key path and value name differ in case from the file and still match.
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "software\\NEXLOR\\resources", "configurationdir"),
              "/etc/nexlor \"quoted\" \\ back");
    EXPECT_EQ(WinRegistry::getList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Paths"),
              (std::vector<std::string>{"a/b", "c"}));
    // getString asks for type 1 and the dword reports type 4, so the message names both.
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Count"); }),
              "Get_WrongType: Cannot get \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources\"->\"Count\" of type 1 "
              "because the actual type is 4");
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "None"); }),
              "Get_NotFound: Could not find registry key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\"->\"None\"");
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_NOWHERE", "x", "y"); }),
              "Get_BadArguments: Invalid argument \"HKEY_NOWHERE\"");
}

TEST_F(Registry, WritesGoThroughTheFileAndKeepOtherValues) {
    // Only the prefix is compared; no file exists yet, and that reads as an empty registry.
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor", "x"); }).substr(0, 13),
              "Get_NotFound:") << "a missing file is an empty registry";
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Name", "first");
    WinRegistry::setList("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor\\Lists", "Set", {"x", "é"});
    // The same key and name in other case overwrite "first" instead of adding a second value.
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "software\\nexlor", "NAME", "second");
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Name"), "second");
    EXPECT_EQ(WinRegistry::getList("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor\\Lists", "Set"),
              (std::vector<std::string>{"x", "é"}));
    std::ifstream in(dir + "/registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    // The written file begins with the export header using an LF line end.
    EXPECT_EQ(text.str().rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    // Two keys result, one per root, so the repeated write added no key.
    EXPECT_EQ(Platform::parseRegistryText(text.str()).keyCount(), 2u);
    // No temporary file named after the process id may remain after the writes.
    EXPECT_FALSE(fs::exists(dir + "/registry.reg.tmp." + std::to_string(::getpid())));
}

TEST_F(Registry, RewritesChangeOnlyTheLineOfTheValueWritten) {
    const std::string original = "Windows Registry Editor Version 5.00\n"
                                 "\n"
                                 "; kept comment\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor]\n"
                                 "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                                 "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
                                 "\"Blob\"=hex:de,ad,\\\n"
                                 "  be,ef\n"
                                 "\"Name\"=\"old\"\n"
                                 "; a note before the next key\n"
                                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                 "\"Odd line\n"
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\Nexlor]\n"
                                 "\"Other\"=\"x\"\n";
    struct Case {
        const char* what;
        std::string subkey, name, value;
        std::string from, to; // the expected file: the original with `from` replaced by `to`
    };
    // A changed value's line is replaced in place. A new value goes right after the key's last
    // value line, before the following comment. A new key is appended at the end after a blank
    // line.
    const Case cases[] = {
        {"an existing value", "SOFTWARE\\Nexlor", "name", "new", "\"Name\"=\"old\"\n", "\"Name\"=\"new\"\n"},
        {"a new value of a key", "SOFTWARE\\Nexlor", "Added", "a", "\"Name\"=\"old\"\n",
         "\"Name\"=\"old\"\n\"Added\"=\"a\"\n"},
        {"a new key", "SOFTWARE\\Nexlor\\New", "Val", "v", "\"Other\"=\"x\"\n",
         "\"Other\"=\"x\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\New]\n\"Val\"=\"v\"\n"},
    };
    auto withLineEnd = [](std::string text, const std::string& end) {
        std::string out;
        for (char c : text) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    // Every case runs with LF and with CR LF, and written lines must take the file's own ending.
    for (const std::string end : {"\n", "\r\n"}) {
        for (const auto& c : cases) {
            // Each case starts again from the original text, so cases do not build on one another.
            write(withLineEnd(original, end));
            WinRegistry::setString("HKEY_LOCAL_MACHINE", c.subkey, c.name, c.value);
            std::string expected = original;
            // The expected file is the original with one span replaced, so all other bytes,
            // including the odd line and the deletion, must pass through unchanged.
            expected.replace(expected.find(c.from), c.from.size(), c.to);
            EXPECT_EQ(file(), withLineEnd(expected, end)) << c.what << (end == "\n" ? "" : " (CR LF)");
            EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", c.subkey, c.name), c.value) << c.what;
        }
    }
    // A hex value cut off by the end of the file does not swallow the value written after it.
    write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor]\n\"Blob\"=hex:de,ad,\\");
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Added", "a");
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Added"), "a");
    // The cut-off blob line keeps its content and gets a line end before the value added after it.
    EXPECT_EQ(file().rfind("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor]\n\"Blob\"=hex:de,ad,\\\n", 0), 0u) << file();

    write(original);
    // A hex(2) value reports type 2, so getString refuses it.
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Path"); }),
              "Get_WrongType: Cannot get \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\"->\"Path\" of type 1 because the "
              "actual type is 2");
}

TEST_F(Registry, TextIsEncodedSoItReadsBackAndWhatCannotBeStoredIsRefused) {
    const std::string strings[] = {"line\nfeed", "cr\r\nlf\n", "tab\tand \"quotes\" \\ back", "ünïcödé\nline",
                                   "\xE9 latin-1 on one line"};
    // After each string, another value goes into the same key. S must still read back, so breaks
    // and quotes inside it must not spill into the following lines.
    for (const auto& text : strings) {
        WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "S", text);
        WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "After", "still here");
        EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "S"), text);
        EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "After"), "still here") << text;
    }
    const std::vector<std::string> list = {"\xF0\x9F\x98\x80", "é", "日本", "plain"};
    WinRegistry::setList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "L", list);
    EXPECT_EQ(WinRegistry::getList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "L"), list);
    // The multi-string is stored as UTF-16 bytes, where a character beyond 16 bits takes a
    // surrogate pair.
    EXPECT_NE(file().find("\"L\"=hex(7):3d,d8,00,de,00,00,e9,00,00,00,e5,65,2c,67,00,00,"), std::string::npos)
        << "U+1F600 is one surrogate pair";

    struct Refused {
        std::function<void()> write;
        std::string reason;
    };
    auto setList = [](std::vector<std::string> elements) {
        return [elements] { WinRegistry::setList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "R", elements); };
    };
    auto setString = [](std::string text) {
        return [text] { WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "R", text); };
    };
    const Refused refused[] = {
        {setList({"\xE9" "ab"}), "a multi-string element is not UTF-8 text"},
        {setList({"a", ""}), "a multi-string cannot hold an empty element"},
        {setList({std::string("a\0b", 3)}), "a multi-string element holds a zero byte"},
        {setString(std::string("a\0b", 3)), "the text holds a zero byte"},
        {setString("\xE9\n"), "text with a line break must be UTF-8"},
        {[] { WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "two\nlines", "x"); },
         "the value name holds a line break or zero byte"},
    };
    std::string before = file();
    // The name in the message is "two\nlines" for the case whose reason mentions the name and "R"
    // for the rest.
    for (const auto& r : refused)
        EXPECT_EQ(failure(r.write), "Set_BadArguments: Cannot store \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\"->\"" +
                                        std::string(r.reason.find("name") != std::string::npos ? "two\nlines" : "R") +
                                        "\" because " + r.reason);
    // Each refusal happens before anything is written, so the file bytes stay identical.
    EXPECT_EQ(file(), before) << "a refused value writes nothing";

    // Hand-written values test reading alone: a surrogate pair, a lone surrogate and a hex(1)
    // string holding a line break.
    write("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor]\n"
          "\"Pair\"=hex(7):3d,d8,00,de,00,00,00,00\n"
          "\"Lone\"=hex(7):00,d8,41,00,00,00,00,00\n"
          "\"One\"=hex(1):61,00,0a,00,62,00,00,00\n");
    EXPECT_EQ(WinRegistry::getList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Pair"),
              std::vector<std::string>{"\xF0\x9F\x98\x80"});
    EXPECT_EQ(WinRegistry::getList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Lone"),
              std::vector<std::string>{"\xEF\xBF\xBD" "A"}) << "a lone surrogate reads as U+FFFD";
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "One"), "a\nb");
}

TEST_F(Registry, LookupsInALargeFileParseItOncePerChange) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    // 20000 keys with one value each. The lookups below ask for "v" while the file holds "V",
    // relying on the case-insensitive match.
    for (int i = 0; i < 20000; ++i)
        text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\K" + std::to_string(i) + "]\n\"V\"=\"v" + std::to_string(i) +
                "\"\n";
    write(text);
    auto start = std::chrono::steady_clock::now();
    int done = 0;
    // The loop stops after 20 lookups or five seconds, whichever comes first, so slowness shows as
    // done below 20 rather than a hang. Keys 0 to 3781 are visited in steps of 199.
    for (; done < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5); ++done)
        EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\K" + std::to_string(done * 199), "v"),
                  "v" + std::to_string(done * 199));
    EXPECT_EQ(done, 20) << "lookups in 20000 keys took more than 5 s";

    // A change of the file in place, same size, is seen at once.
    std::string changed = text;
    // "v7" and "w7" have the same length, so the file size does not change.
    changed.replace(changed.find("\"v7\""), 4, "\"w7\"");
    write(changed);
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\K7", "V"), "w7");
}

TEST_F(Registry, ResourceKeysFollowNexlorEnv) {
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Test\\Resources", "Dir", "/test");
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Dir", "/production");
    // Without NEXLOR_ENV, redirect only turns slashes into backslashes.
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE/Nexlor/Resources/Sub"), "SOFTWARE\\Nexlor\\Resources\\Sub");
    ::setenv("NEXLOR_ENV", "SOFTWARE\\Nexlor\\Test\\Resources", 1);
    // With NEXLOR_ENV set, reads of the Resources key come from the redirected key, so "/test"
    // wins over "/production".
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Dir"), "/test");
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE\\Nexlor\\Resources\\Sub"), "SOFTWARE\\Nexlor\\Test\\Resources\\Sub");
    // Only the whole component Resources is redirected; ResourcesX and other keys keep their path.
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE\\Nexlor\\ResourcesX"), "SOFTWARE\\Nexlor\\ResourcesX");
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE\\Nexlor\\Other"), "SOFTWARE\\Nexlor\\Other");
}

TEST_F(Registry, LocalKeysThroughTheAgent) {
    SystemBase system;
    ConfAgent agent;
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "ConfigurationDir", "/etc/nexlor");
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Wow6432Node\\Nexlor", "Legacy", "old place");
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Top", "12");
    WinRegistry::setList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Many", {"a", "b"});
    // Local keys are relative to SOFTWARE\Nexlor, with backslashes between subkeys.
    EXPECT_EQ(agent.getLocalString("Resources\\ConfigurationDir", false), "/etc/nexlor");
    // Legacy exists only under the Wow6432Node key, so local lookups also search there.
    EXPECT_EQ(agent.getLocalString("Legacy", false), "old place");
    std::int64_t top = 0;
    // The value is stored as the text "12", and TypeLocalInt parses it into the int64 target.
    SystemQueryParam asInt("Top", TypeLocalInt, &top);
    agent.getLocal(&asInt);
    EXPECT_EQ(top, 12);
    std::vector<std::string> many;
    SystemQueryParam asSet("Many", TypeLocalSet, &many);
    agent.getLocal(&asSet);
    EXPECT_EQ(many, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(failure([&] { agent.getLocalString("Missing\\Key", false); }),
              "GetLocal_NotFound: Configuration key \"Missing\\Key\" was not found");
    // A multi-string read as a local string is a type error, not a missing key.
    EXPECT_EQ(failure([&] { agent.getLocalString("Many", false); }),
              "GetLocal_WrongType: Configuration key \"Many\" is not of requested type (local string)");

    std::string value = "written";
    SystemQueryParam set("Resources\\Written", TypeLocalString, &value, true);
    ImsMessage message{"system", "set", "", &set, nullptr};
    // Sending the "set" message to "system" performs the write, and the parameter's status becomes
    // SystemDone.
    EXPECT_TRUE(agent.sendMessage(message));
    EXPECT_EQ(set.status, SystemDone);
    // The value lands under HKEY_LOCAL_MACHINE when information(10) reports SYSTEM and under
    // HKEY_CURRENT_USER otherwise.
    std::string user = SystemBase::information(10);
    EXPECT_EQ(WinRegistry::getString(user == "SYSTEM" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER",
                                     "SOFTWARE\\Nexlor\\Resources", "Written"),
              "written");
}

TEST_F(Registry, LocalNumbersBeyond64BitsAreOfTheWrongType) {
    SystemBase system;
    ConfAgent agent;
    struct Case {
        int kind;
        std::string text;
        std::string read; // empty: the wrong-type error
    };
    // The int64 minimum and the uint64 maximum read back. One past either limit, or a 20-digit
    // number, is a type error rather than a wrapped value.
    const Case cases[] = {
        {TypeLocalInt, "-9223372036854775808", "-9223372036854775808"},
        {TypeLocalInt, "9223372036854775808", ""},
        {TypeLocalInt, "99999999999999999999", ""},
        {TypeLocalUInt, "18446744073709551615", "18446744073709551615"},
        {TypeLocalUInt, "18446744073709551616", ""},
    };
    for (const auto& c : cases) {
        WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Number", c.text);
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        // The target pointer must match the kind: int64 for TypeLocalInt, uint64 for
        // TypeLocalUInt.
        SystemQueryParam param("Number", c.kind, c.kind == TypeLocalInt ? static_cast<void*>(&signedValue)
                                                                        : static_cast<void*>(&unsignedValue));
        std::string text = failure([&] { agent.getLocal(&param); });
        if (c.read.empty()) {
            EXPECT_EQ(text, "GetLocal_WrongType: Configuration key \"Number\" is not of requested type (" +
                                confTypeName(c.kind) + ")")
                << c.text;
        } else {
            EXPECT_EQ(text, "no failure") << c.text;
            EXPECT_EQ(c.kind == TypeLocalInt ? std::to_string(signedValue) : std::to_string(unsignedValue), c.read);
        }
    }
}

TEST(SystemKeys, AddressesInNumericOrderWithoutLoopback) {
    struct Case {
        std::vector<std::string> addresses;
        std::string lines;
    };
    const Case cases[] = {
        {{"10.0.0.10", "127.0.0.1", "10.0.0.9", "192.168.1.2", "9.255.255.255"},
         "9.255.255.255\n10.0.0.9\n10.0.0.10\n192.168.1.2"},
        {{"127.0.0.1"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemBase::addressLines(c.addresses), c.lines);
}

TEST(SystemKeys, AnswerFromThisHost) {
    SystemBase system;
    ConfAgent agent;
    // The zeroed buffer and the byte held back below keep the name terminated even if gethostname
    // truncates it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(agent.getSystemString("hostname"), host);
    // The bit count follows this build's pointer size, for example 64 with 8-byte pointers.
    EXPECT_EQ(agent.getSystemString("osbits"), std::to_string(sizeof(void*) * 8));
    EXPECT_EQ(agent.getSystemString("platform"), "linux-" + std::to_string(sizeof(void*) * 8));
    EXPECT_EQ(agent.getSystemString("os"), "linux");
    EXPECT_EQ(agent.getSystemString("currentuser"), ::getpwuid(::geteuid())->pw_name);
    EXPECT_GT(std::stol(agent.getSystemString("osversion")), 100);
    EXPECT_FALSE(agent.getSystemString("arch").empty());
    std::string groups = agent.getSystemString("groups");
    // Wrapping in line breaks makes root match only as a whole line.
    EXPECT_NE(("\n" + groups + "\n").find("\nroot\n"), std::string::npos) << groups;
    std::string members = agent.getSystemString("groupusers.root");
    // Members appear as machine name, backslash and user, and the list has no trailing line break.
    EXPECT_NE(members.find(agent.getSystemString("machinename") + "\\root"), std::string::npos) << members;
    EXPECT_NE(members.back(), '\n');
    EXPECT_NE(("\n" + agent.getSystemString("usergroups.root") + "\n").find("\nroot\n"), std::string::npos);
    EXPECT_EQ(agent.getSystemString("ip").find("127.0.0.1"), std::string::npos);
    std::string serial = agent.getSystemString("diskserial./");
    EXPECT_FALSE(serial.empty());
    // The disk serial for "/" must consist of digits only.
    EXPECT_EQ(serial.find_first_not_of("0123456789"), std::string::npos) << serial;
    // An unknown system key throws GetLocal_NotFound.
    EXPECT_THROW(agent.getSystemString("cpu"), ConfAgent::GetLocal_NotFound);
}
