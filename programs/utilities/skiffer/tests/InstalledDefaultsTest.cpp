// The installed program's defaults: its own data directory and configuration
// file take the place of /tmp and "skiffer.conf" in the current directory.
#include "Skiffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace Nexlor;
using TestSupport::writeFile;

namespace {

// Runs the settings step in a scratch current directory that holds a
// "skiffer.conf" of its own, with defaults naming folders of the scratch tree.
class InstalledDefaults : public ::testing::Test {
protected:
    // The working directory is saved and changed to work/, whose skiffer.conf names server
    // from-current-dir so any case that reads it shows up. The default data directory carries a
    // doubled slash, and the cases expect it back as dir/var/data/ with a single slash and a
    // trailing one.
    void SetUp() override {
        char buffer[4096];
        previous_ = ::getcwd(buffer, sizeof buffer);
        std::filesystem::create_directories(dir / "work");
        std::filesystem::create_directories(dir / "etc");
        ASSERT_EQ(::chdir((dir / "work").c_str()), 0);
        writeFile(dir / "work/skiffer.conf", "server=from-current-dir\nport=1\nlog-dir=/cwd\n");
        defaults = {dir / "var//data/", dir / "etc/skiffer.conf"};
    }
    // Restoring the saved directory keeps later tests in this process from running inside the
    // scratch tree.
    void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

    TestSupport::TempDir dir;
    SkifferDefaults defaults;

private:
    std::string previous_;
};

} // namespace

TEST_F(InstalledDefaults, DataDirectoryAndConfigurationFileReplaceTheBuiltInOnes) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool installedFile;
        bool ok;
        std::string server;
        std::set<std::string> directories;
        std::string output;
    };
    // installed is the defaults' configuration file; absent is never created.
    const std::string installed = dir / "etc/skiffer.conf", absent = dir / "absent.conf";
    const std::string data = dir.path() + "/var/data/";
    // The installed file's log-dir /srv/data comes back as "/srv/data/" and joins the default data
    // directory. A -s without -c reads no file, and -l replaces the default instead of adding to
    // it.
    const Case cases[] = {
        {"server given: only the installed data directory", {"-s", "h"}, true, true, "h", {data}, ""},
        {"-l replaces the installed data directory", {"-s", "h", "-l", "/x"}, true, true, "h", {"/x/"}, ""},
        {"no options: the installed file, not the current directory's", {}, true, true, "installed",
         {data, "/srv/data/"}, ""},
        {"a missing -c file falls back to the installed file", {"-c", absent}, true, true, "installed",
         {data, "/srv/data/"},
         "WARNING: Configuration file \"" + absent + "\" does not exist - using \"" + installed + "\" instead\n"},
        {"no installed file: the current directory's is not read", {}, false, false, "", {data},
         "ERROR: Have no configuration file\n"},
    };
    for (const auto& c : cases) {
        // The file is removed on each pass so that only installedFile decides whether the case
        // finds it.
        std::filesystem::remove(installed);
        if (c.installedFile) writeFile(installed, "[skiffer]\nserver=installed\nport=7478\nlog-dir=/srv/data\n");
        std::ostringstream output;
        Skiffer skiffer(output, defaults);
        std::vector<std::string> args = c.args;
        // establishSettings takes the whole argument vector with the program name first, as main
        // passes it.
        args.insert(args.begin(), "skiffer");
        EXPECT_EQ(skiffer.establishSettings(args), c.ok) << c.label;
        EXPECT_EQ(skiffer.server, c.server) << c.label;
        EXPECT_EQ(skiffer.dataDirectories, c.directories) << c.label;
        EXPECT_EQ(output.str(), c.output) << c.label;
    }
}

TEST_F(InstalledDefaults, UsageNamesTheInstalledFolders) {
    std::ostringstream help;
    Skiffer skiffer(help, defaults);
    // --help prints the usage and reports no settings, as a missing setting would.
    EXPECT_FALSE(skiffer.establishSettings({"skiffer", "--help"}));
    std::ostringstream builtIn;
    Skiffer::printUsage(builtIn);

    const std::string text = help.str();
    EXPECT_NE(text.find("If you don't specify log dir, " + defaults.dataDirectory + " will be used.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n - " + defaults.configurationFile + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("/tmp for Unix"), std::string::npos) << text;
    EXPECT_EQ(text.find("<current dir>"), std::string::npos) << text;
    // Everything else is the usage text as it stands.
    auto withoutDefaultLines = [](const std::string& usage) {
        std::istringstream lines(usage);
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.find("log dir") == std::string::npos && line.rfind(" - ", 0) != 0) kept += line + "\n";
        return kept;
    };
    EXPECT_EQ(withoutDefaultLines(text), withoutDefaultLines(builtIn.str()));
}
