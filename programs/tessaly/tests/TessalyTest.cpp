#include "ProgramFixture.h"

using namespace ProgramTest;

namespace {

class Program : public ProgramFixture {};

} // namespace

TEST_F(Program, ExitCodes) {
    configuration("record");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"--help", 0, "--type"},
        {"--version", 0, "Version=1"},
        {"--revision", 0, "Revision="},
        {"--type bogus --disable-statlogging", 2, "ERROR: Invalid argument to 'type' option"},
        // No source file: a normal end.
        {"--type record --disable-statlogging", 0, "Parsed 0 source file(s)"},
        {"--type record --disable-statlogging --matchobjects " + dir() + "/nosuch.conf", 2,
         "Parameter \"match objects\" must be an existing file."},
        {"--type record --disable-statlogging --srcdir " + dir() + "/nosuch", 2, "does not exist or is not accessible"},
        {"--type record --disable-statlogging --resolution PT-1H", 2, "should be positive timespan"},
    };
    for (const auto& c : cases) {
        RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << c.arguments << "\n" << result.output;
    }
}

TEST_F(Program, BrokenConfigurationFileEndsWithTwo) {
    std::ofstream(dir() + "/conf/tessaly.conf") << "tessaly(String) = \"\" { source(String) = \"\" {";
    RunResult result = run("--disable-statlogging");
    EXPECT_EQ(result.exitCode, 2) << result.output;
}

TEST_F(Program, StatusFilesAreWrittenUnlessSwitchedOff) {
    configuration("record");
    auto sources = [&] {
        sourceLog("a.data", {"2011-03-27 08:00:00 logon  Modeler/solid_core v5.2 alice@ws1 auth=A1 count=2",
                             "2011-03-27 09:00:00 logoff Modeler/solid_core v5.2 alice@ws1 auth=A1"});
    };
    sources();
    RunResult off = run("--type record --disable-statlogging");
    ASSERT_EQ(off.exitCode, 0) << off.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir() + "/lookout"));
    EXPECT_FALSE(std::filesystem::exists(data() + "license-usage-.temp"));
    EXPECT_FALSE(std::filesystem::exists(data() + "products-info-.temp"));

    sources();
    RunResult on = run("--type record");
    ASSERT_EQ(on.exitCode, 0) << on.output;
    std::ifstream in(dir() + "/lookout/status-Modeler.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\npolling-interval=900\npolling-offset=0\ncollector=tessaly\nproduct=Modeler\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nentry=alice::ws1:2:0::1301212800\n"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(data() + "license-usage-.temp"));
    EXPECT_TRUE(std::filesystem::exists(data() + "products-info-.temp"));
}
