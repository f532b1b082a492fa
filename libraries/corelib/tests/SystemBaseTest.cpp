#include "ConfAgent.h"
#include "ConfNode.h"
#include "SystemBase.h"
#include "WinRegistry.h"
#include "platform/Registry.h"

#include "Failure.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("NEXLOR_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        ::unsetenv("NEXLOR_ENV");
    }
    void TearDown() override {
        ::unsetenv("NEXLOR_REGISTRY");
        ::unsetenv("NEXLOR_ENV");
    }
    void write(const std::string& text) { std::ofstream(dir + "/registry.reg") << text; }
    std::string failure(const std::function<void()>& call) { return TestFailure::of(call); }
    ScratchDir scratch{"registry"};
    const std::string& dir = scratch.path();
};

} // namespace

TEST_F(Registry, ExportFormatIsReadIgnoringCase) {
    write("Windows Registry Editor Version 5.00\r\n\r\n"
          "; a comment\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources]\r\n"
          "\"ConfigurationDir\"=\"/etc/nexlor \\\"quoted\\\" \\\\ back\"\r\n"
          "\"Count\"=dword:0000000a\r\n"
          "\"Paths\"=hex(7):61,00,2f,00,62,00,00,00,63,00,00,00,\\\r\n"
          "  00,00\r\n"
          "garbage line\r\n"
          "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n");
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "software\\NEXLOR\\resources", "configurationdir"),
              "/etc/nexlor \"quoted\" \\ back");
    EXPECT_EQ(WinRegistry::getList("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Paths"),
              (std::vector<std::string>{"a/b", "c"}));
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Count"); }),
              "Get_WrongType: Cannot get \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources\"->\"Count\" of type 1 "
              "because the actual type is 4");
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "None"); }),
              "Get_NotFound: Could not find registry key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\"->\"None\"");
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_NOWHERE", "x", "y"); }),
              "Get_BadArguments: Invalid argument \"HKEY_NOWHERE\"");
}

TEST_F(Registry, WritesGoThroughTheFileAndKeepOtherValues) {
    EXPECT_EQ(failure([] { WinRegistry::getString("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor", "x"); }).substr(0, 13),
              "Get_NotFound:") << "a missing file is an empty registry";
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Name", "first");
    WinRegistry::setList("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor\\Lists", "Set", {"x", "é", ""});
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "software\\nexlor", "NAME", "second");
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor", "Name"), "second");
    EXPECT_EQ(WinRegistry::getList("HKEY_CURRENT_USER", "SOFTWARE\\Nexlor\\Lists", "Set"),
              (std::vector<std::string>{"x", "é"})) << "an empty element ends a multi-string";
    std::ifstream in(dir + "/registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_EQ(Platform::parseRegistryText(text.str()).keys.size(), 2u);
    EXPECT_FALSE(fs::exists(dir + "/registry.reg.tmp." + std::to_string(::getpid())));
}

TEST_F(Registry, ResourceKeysFollowNexlorEnv) {
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Test\\Resources", "Dir", "/test");
    WinRegistry::setString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Dir", "/production");
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE/Nexlor/Resources/Sub"), "SOFTWARE\\Nexlor\\Resources\\Sub");
    ::setenv("NEXLOR_ENV", "SOFTWARE\\Nexlor\\Test\\Resources", 1);
    EXPECT_EQ(WinRegistry::getString("HKEY_LOCAL_MACHINE", "SOFTWARE\\Nexlor\\Resources", "Dir"), "/test");
    EXPECT_EQ(WinRegistry::redirect("SOFTWARE\\Nexlor\\Resources\\Sub"), "SOFTWARE\\Nexlor\\Test\\Resources\\Sub");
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
    EXPECT_EQ(agent.getLocalString("Resources\\ConfigurationDir", false), "/etc/nexlor");
    EXPECT_EQ(agent.getLocalString("Legacy", false), "old place");
    std::int64_t top = 0;
    SystemQueryParam asInt("Top", TypeLocalInt, &top);
    agent.getLocal(&asInt);
    EXPECT_EQ(top, 12);
    std::vector<std::string> many;
    SystemQueryParam asSet("Many", TypeLocalSet, &many);
    agent.getLocal(&asSet);
    EXPECT_EQ(many, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(failure([&] { agent.getLocalString("Missing\\Key", false); }),
              "GetLocal_NotFound: Configuration key \"Missing\\Key\" was not found");
    EXPECT_EQ(failure([&] { agent.getLocalString("Many", false); }),
              "GetLocal_WrongType: Configuration key \"Many\" is not of requested type (local string)");

    std::string value = "written";
    SystemQueryParam set("Resources\\Written", TypeLocalString, &value, true);
    ImsMessage message{"system", "set", "", &set, nullptr};
    EXPECT_TRUE(agent.sendMessage(message));
    EXPECT_EQ(set.status, SystemDone);
    std::string user = SystemBase::information(10);
    EXPECT_EQ(WinRegistry::getString(user == "SYSTEM" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER",
                                     "SOFTWARE\\Nexlor\\Resources", "Written"),
              "written");
}

TEST(SystemKeys, AnswerFromThisHost) {
    SystemBase system;
    ConfAgent agent;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(agent.getSystemString("hostname"), host);
    EXPECT_EQ(agent.getSystemString("osbits"), std::to_string(sizeof(void*) * 8));
    EXPECT_EQ(agent.getSystemString("platform"), "linux-" + std::to_string(sizeof(void*) * 8));
    EXPECT_EQ(agent.getSystemString("os"), "linux");
    EXPECT_EQ(agent.getSystemString("currentuser"), ::getpwuid(::geteuid())->pw_name);
    EXPECT_GT(std::stol(agent.getSystemString("osversion")), 100);
    EXPECT_FALSE(agent.getSystemString("arch").empty());
    std::string groups = agent.getSystemString("groups");
    EXPECT_NE(("\n" + groups + "\n").find("\nroot\n"), std::string::npos) << groups;
    std::string members = agent.getSystemString("groupusers.root");
    EXPECT_NE(members.find(agent.getSystemString("machinename") + "\\root"), std::string::npos) << members;
    EXPECT_NE(members.back(), '\n');
    EXPECT_NE(("\n" + agent.getSystemString("usergroups.root") + "\n").find("\nroot\n"), std::string::npos);
    EXPECT_EQ(agent.getSystemString("ip").find("127.0.0.1"), std::string::npos);
    std::string serial = agent.getSystemString("diskserial./");
    EXPECT_FALSE(serial.empty());
    EXPECT_EQ(serial.find_first_not_of("0123456789"), std::string::npos) << serial;
    EXPECT_THROW(agent.getSystemString("cpu"), ConfAgent::GetLocal_NotFound);
}
