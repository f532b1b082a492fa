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
