// tessaly's license status as the packaged set-up runs it: the event and the
// record parser writing into one target folder, runs ended at any rename or
// flush to disk, status folders and saved status that are in the way.
#include "ProgramFixture.h"

#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace ProgramTest;
namespace fs = std::filesystem;

namespace {

class StatusLogging : public ProgramFixture {
protected:
    // In memory where there is such a folder: the runs flush to disk often.
    StatusLogging() : ProgramFixture(fs::is_directory("/dev/shm") ? "/dev/shm/tessaly-status" : "tessaly-status") {}

    // A configuration per layout, each with its own source folder, both
    // writing into data/; `extra` goes into the tessaly block.
    void configurations(const std::string& extra = "status-window(TimeSpan) = \"PT0\" {}") {
        for (const char* layout : {"record", "event"}) {
            fs::create_directories(source(layout));
            std::ofstream(conf(layout), std::ios::trunc)
                << "log(String) = \"\" { channels(String) = \"\" { default(String) = \"\" { severity(String) = "
                   "\"warning\" {} } } }\n"
                << "Nexlor(String) = \"\" { directories(String) = \"\" { log(DirName) = \"" << dir() << "/log\" {} } }\n"
                << "tessaly(String) = \"\" {\n"
                << "  log(String) = \"\" { debug-level(Integer) = \"0\" {} }\n"
                << "  source(String) = \"\" { dir(DirName) = \"" << source(layout)
                << "\" {} pattern(String) = \"*.data\" {}\n"
                << "    file-handling(String) = \"rename\" {} }\n"
                << "  target(String) = \"\" { dir(DirName) = \"" << data() << "\" {} module(String) = \"quelvo\" {}\n"
                << "    datatype(String) = \"" << layout << "\" {} resolution(TimeSpan) = \"0s\" {} }\n"
                << "  matchobjects(FileName) = \"" << EXAMPLES_DIR << "/quelvo-" << layout << ".conf\" {}\n"
                << "  " << extra << "\n"
                << "}\n";
        }
    }
    std::string source(const std::string& layout) const { return dir() + "/raw-" + layout + "/"; }
    std::string conf(const std::string& layout) const { return dir() + "/conf/tessaly-" + layout + ".conf"; }
    RunResult runParser(const std::string& layout, const std::string& more = "") const {
        return run("-c '" + conf(layout) + "' --type " + layout + " " + more);
    }

    // Three source files for each parser; every use in them is one entry.
    void sources() {
        for (int file = 0; file < 3; ++file) {
            std::vector<std::string> record, event;
            for (int use = 0; use < 3; ++use) {
                std::string who = "r" + std::to_string(file) + std::to_string(use) + "@ws" + std::to_string(use);
                std::string day = "2011-03-2" + std::to_string(file + 1);
                record.push_back(day + " 08:0" + std::to_string(use) +
                                 ":00 logon  Modeler/solid_core v5.2 " + who + " auth=A" + std::to_string(use) + " count=1");
                record.push_back(day + " 09:0" + std::to_string(use) + ":00 logoff Modeler/solid_core v5.2 " + who +
                                 " auth=A" + std::to_string(use));
                event.insert(event.end(), {"--- USAGE " + std::to_string(file * 10 + use) + " ---",
                                           "  Feature:  mesh_pro  Version: 5.2", "  Product:  Modeler",
                                           "  User:     e" + std::to_string(file) + std::to_string(use) + "@ws9",
                                           "  Checkout: " + day + " 10:00:00", "  Duration: 01:00:00",
                                           "  Licenses: 2", "--- END OK ---"});
            }
            ParserTest::writeSourceLog(source("record") + "r" + std::to_string(file) + ".data", record, "lic-srv");
            ParserTest::writeSourceLog(source("event") + "e" + std::to_string(file) + ".data", event, "lic-srv");
        }
    }

    // The entry lines of every status file.
    std::multiset<std::string> entries() const {
        std::multiset<std::string> out;
        for (const auto& file : fs::directory_iterator(dir() + "/lookout")) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);)
                if (line.rfind("entry=", 0) == 0) out.insert(line);
        }
        return out;
    }

    void startAfresh() {
        for (const char* folder : {"data", "lookout", "raw-record", "raw-event"}) {
            fs::remove_all(dir() + "/" + folder);
            fs::create_directories(dir() + "/" + folder);
        }
        sources();
    }
};

} // namespace

// Both parsers on one target folder, one run of either ended at each rename
// and at each flush to disk in turn: once later runs have finished, the
// status lists every use exactly once, as runs that were never ended do.
TEST_F(StatusLogging, BothParsersOnOneFolderLoseAndDoubleNothingWhenEndedAnywhere) {
    configurations();
    startAfresh();
    for (const char* layout : {"record", "event", "record", "event"}) ASSERT_EQ(runParser(layout).exitCode, 0);
    const std::multiset<std::string> reference = entries();
    ASSERT_EQ(reference.size(), 18u);

    for (const char* point : {"rename", "sync"}) {
        for (const char* victim : {"record", "event"}) {
            bool ended = true;
            for (int n = 1; ended && n < 200; ++n) {
                startAfresh();
                std::string plan = std::string(point) + ":" + std::to_string(n) + ":kill";
                ended = false;
                // The record parser runs first, the event parser after it, and again.
                for (const char* layout : {"record", "event", "record", "event"}) {
                    environment = !ended && std::string(layout) == victim ? "NEXLOR_TEST_FAULTS='" + plan + "'" : "";
                    RunResult result = runParser(layout);
                    if (!environment.empty() && result.exitCode != 0) {
                        ASSERT_EQ(result.exitCode, 128 + 9) << victim << " " << plan << "\n" << result.output;
                        ended = true;
                    }
                }
                environment.clear();
                // Runs with nothing left to parse finish what the ended one left.
                for (const char* layout : {"record", "event"}) runParser(layout);
                ASSERT_EQ(entries(), reference) << victim << " ended at " << plan;
            }
        }
    }
}

class StatusFailures : public ProgramFixture {
protected:
    void SetUp() override {
        configuration("record");
        sourceLog("a.data", {"2011-03-27 08:00:00 logon  Modeler/solid_core v5.2 alice@ws1 auth=A1 count=1",
                             "2011-03-27 09:00:00 logoff Modeler/solid_core v5.2 alice@ws1 auth=A1"});
    }
    static constexpr const char* kUse = "alice 2011-03-27T08:00:00Z +60";
};

// A status folder that cannot be written: the data are written, the run
// ends with exit 2 and an error naming the folder and the reason.
TEST_F(StatusFailures, AnUnwritableStatusFolderEndsWithTwoAndSaysWhy) {
    fs::remove_all(dir() + "/lookout");
    std::ofstream(dir() + "/lookout") << "a file where the folder should be";
    RunResult result = run("--type record");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("ERROR: The license status could not be written to the folder \"" + dir() +
                                 "/lookout/\" (Not a directory)"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(uses(), std::vector<std::string>{kUse});
    EXPECT_TRUE(fs::exists(data() + "license-usage-.temp"));
}

// Saved status that is in the way (a folder in its place) never stops the
// parse: it is set aside, named, and the run goes on without it.
TEST_F(StatusFailures, SavedStatusInTheWayIsSetAsideAndTheParseGoesOn) {
    fs::create_directories(dir() + "/victim");
    const std::string victim = dir() + "/victim/products";
    const std::string planted = "product: name:Planted\n\tfeature: name:evil|version:1|issued:0|expire:0|licenses:99|"
                                "vendor:v|daemon:d\n";
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const std::string& path)> plant;
        fs::file_type setAside;
    };
    const Case cases[] = {
        {"a folder", "license-usage-.temp", [](const std::string& path) { fs::create_directories(path + "/inside"); },
         fs::file_type::directory},
        {"a folder", "products-info-.temp", [](const std::string& path) { fs::create_directories(path + "/inside"); },
         fs::file_type::directory},
        // Read through, the link would list the products of another folder.
        {"a link", "products-info-.temp",
         [&](const std::string& path) {
             std::ofstream(victim) << planted;
             fs::create_symlink(victim, path);
         },
         fs::file_type::symlink},
        {"product data larger than any", "products-info-.temp",
         [](const std::string& path) {
             std::ofstream(path) << "x";
             fs::resize_file(path, 65ULL * 1024 * 1024);
         },
         fs::file_type::regular},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(data()))
            if (entry.path().filename().string().rfind(".tessaly-damaged-", 0) == 0) fs::remove_all(entry.path());
        fs::remove_all(data() + c.name);
        c.plant(data() + c.name);
        RunResult result = run("--type record");
        EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.output;
        EXPECT_NE(result.output.find(std::string("WARNING: the saved status data \"") + data() + c.name + "\" cannot be used"),
                  std::string::npos)
            << c.what << "\n" << result.output;
        EXPECT_EQ(fs::symlink_status(data() + ".tessaly-damaged-" + c.name).type(), c.setAside) << c.what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data() + c.name))) << c.what;
        EXPECT_FALSE(fs::exists(dir() + "/lookout/status-Planted.log")) << c.what;
    }
    std::ifstream kept(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), planted);
    EXPECT_EQ(uses(), std::vector<std::string>{kUse});
}

// The poller's settings that are missing are named all at once, with the
// way to run without the status.
TEST_F(StatusFailures, MissingPollerSettingsAreNamedTogetherWithTheWayOut) {
    fs::remove(dir() + "/conf/lookout.conf");
    fs::remove(dir() + "/conf/scheduler/client-parser-.oconf");
    RunResult result = run("--type record");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    for (const char* part : {"/conf/lookout.conf\"", "/conf/scheduler/client-parser-.oconf\"", "--disable-statlogging"})
        EXPECT_NE(result.output.find(part), std::string::npos) << part << "\n" << result.output;
    EXPECT_EQ(run("--type record --disable-statlogging").exitCode, 0);
}

// The timeout may be set in the configuration; the command line wins.
TEST_F(StatusFailures, TheTimeoutComesFromTheConfigurationUnlessGivenOnTheCommandLine) {
    sourceLog("a.data", {"2011-03-27 08:00:00 logon  Modeler/solid_core v5.2 alice@ws1 auth=A1 count=1",
                         "2011-03-27 23:00:00 logon  Modeler/solid_core v5.2 bob@ws2 auth=B1 count=1"});
    setting("timeout(TimeSpan) = \"PT2H\" {}");
    ASSERT_EQ(run("--type record --disable-statlogging").exitCode, 0);
    EXPECT_EQ(uses(), std::vector<std::string>{"alice 2011-03-27T08:00:00Z +120"});
    fs::remove_all(data());
    fs::create_directories(data());
    fs::rename(raw() + "a.data.parsed", raw() + "a.data");
    ASSERT_EQ(run("--type record --disable-statlogging --timeout PT1H").exitCode, 0);
    EXPECT_EQ(uses(), std::vector<std::string>{"alice 2011-03-27T08:00:00Z +60"});
}

// Links planted where the status logger writes, renames or removes are
// replaced or refused, never followed: what they point to keeps its content.
TEST_F(StatusFailures, PlantedLinksAreNotFollowed) {
    fs::create_directories(dir() + "/victim/folder");
    std::ofstream(dir() + "/victim/folder/keep") << "precious";
    std::ofstream(dir() + "/victim/file") << "precious";
    fs::create_directory_symlink(dir() + "/victim/folder", data() + ".tessaly-licstat");
    fs::create_symlink(dir() + "/victim/file", data() + "products-info-.temp.tmp");
    fs::create_symlink(dir() + "/victim/file", dir() + "/lookout/status-Modeler.log.bak");
    RunResult result = run("--type record");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(fs::exists(dir() + "/victim/folder/keep"));
    std::ifstream file(dir() + "/victim/file");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir() + "/lookout/status-Modeler.log")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data() + "license-usage-.temp")));
}
