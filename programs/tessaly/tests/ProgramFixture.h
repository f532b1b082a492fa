// Runs the tessaly executable the way an operator does: a registry file naming
// the configuration folder, a tessaly.conf there pointing at scratch source
// and target folders and at one of the example match-objects files, raw source
// logs written as the collection job leaves them, and the records of the data
// files read back afterwards.
#pragma once

#include "DateTime.h"
#include "ScratchDir.h"
#include "SourceLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ProgramTest {

using Nexlor::Record;

struct RunResult {
    int exitCode = -1;
    std::string output;
};

class ProgramFixture : public ::testing::Test {
protected:
    // The scratch folder's name begins with the prefix (a whole path puts it elsewhere than the temporary folder).
    explicit ProgramFixture(const std::string& scratchPrefix = "tessaly") : scratch(scratchPrefix) {
        for (const char* sub : {"conf/scheduler", "log", "locks", "raw", "data", "lookout"})
            std::filesystem::create_directories(dir() + "/" + sub);
        // The license poller's settings, for the status logging.
        std::ofstream(dir() + "/conf/lookout.conf") << "lookout(String) = \"\" { working-dir(DirName) = \"" << dir()
                                                    << "/lookout\" {} }\n";
        std::ofstream(dir() + "/conf/scheduler/client-parser-.oconf")
            << "root {\n scheduler {\n jobs {\n logfilecollection- {\n"
               " scheduling {\n start-triggers {\n trigger#1 {\n period {\n type=timespan\n value=PT15M\n}\n}\n}\n}\n"
               " operations {\n operation {\n type=string\n value=collect\n}\n}\n}\n}\n}\n}\n";
        std::ofstream(dir() + "/registry.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources]\n"
                                                  "\"ConfigurationDir\"=\"" << dir() << "/conf\"\n"
                                                  "\"StartupLogDir\"=\"" << dir() << "/log\"\n";
    }

    const std::string& dir() const { return scratch.path(); }
    std::string raw() const { return dir() + "/raw/"; }
    std::string data() const { return dir() + "/data/"; }

    // tessaly.conf for the layout ("event" or "record"), parsing raw/ into data/
    // with the example match objects of the layout, or the file given.
    void configuration(const std::string& layout, const std::string& handling = "rename",
                       const std::string& matchObjects = "") {
        std::ofstream(dir() + "/conf/tessaly.conf")
            << "log(String) = \"\" { channels(String) = \"\" { default(String) = \"\" { severity(String) = \"warning\" "
               "{} } } }\n"
            << "Nexlor(String) = \"\" { directories(String) = \"\" { log(DirName) = \"" << dir() << "/log\" {} } }\n"
            << "tessaly(String) = \"\" {\n"
            << "  log(String) = \"\" { debug-level(Integer) = \"0\" {} }\n"
            << "  source(String) = \"\" { dir(DirName) = \"" << raw() << "\" {} pattern(String) = \"*.data\" {}\n"
            << "    file-handling(String) = \"" << handling << "\" {} }\n"
            << "  target(String) = \"\" { dir(DirName) = \"" << data() << "\" {} module(String) = \"quelvo\" {}\n"
            << "    datatype(String) = \"" << layout << "\" {} resolution(TimeSpan) = \"0s\" {} }\n"
            << "  matchobjects(FileName) = \""
            << (matchObjects.empty() ? std::string(EXAMPLES_DIR) + "/quelvo-" + layout + ".conf" : matchObjects)
            << "\" {}\n"
            << "}\n";
    }

    // Adds a setting ("timeout(TimeSpan) = \"PT8H\" {}") to the tessaly block of tessaly.conf.
    void setting(const std::string& line) {
        std::ifstream in(dir() + "/conf/tessaly.conf");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::size_t end = text.rfind('}');
        ASSERT_NE(end, std::string::npos);
        text.insert(end, "  " + line + "\n");
        std::ofstream(dir() + "/conf/tessaly.conf", std::ios::trunc) << text;
    }

    void sourceLog(const std::string& name, const std::vector<std::string>& lines, const std::string& host = "lic-srv") {
        ParserTest::writeSourceLog(raw() + name, lines, host);
    }

    void appendSourceLog(const std::string& name, const std::vector<std::string>& lines,
                         const std::string& host = "lic-srv") {
        ParserTest::appendSourceLog(raw() + name, lines, host);
    }

    // The program with the arguments, in the zone (UTC unless given), from the
    // scratch folder; standard error joins standard output unless `errors`
    // names a file for it.
    RunResult run(const std::string& arguments, const std::string& zone = "UTC", const std::string& errors = "") const {
        std::string command = "cd '" + dir() + "' && TZ=" + zone + " NEXLOR_TZ= NEXLOR_REGISTRY='" + dir() +
                              "/registry.reg' NEXLOR_LOCK_DIR='" + dir() + "/locks' " + environment + " " +
                              TESSALY_BINARY + " " + arguments + (errors.empty() ? " 2>&1" : " 2>'" + errors + "'");
        RunResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
        int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::vector<Record> records() const { return ParserTest::readDataRecords(data()); }

    // "<user> <UTC time> +<minutes>" for each record, for short comparisons.
    std::vector<std::string> uses() const {
        std::vector<std::string> out;
        for (const auto& record : records()) {
            auto time = NexlorCorelib::DateTime(std::stoull(record.at("time"))).toUtcText();
            auto duration = record.count("duration") ? std::stoll(record.at("duration")) : -60000;
            out.push_back(record.at("user") + " " + time + " +" + std::to_string(duration / 60000));
        }
        return out;
    }

    ScratchDir scratch;
    // Shell words put before the program: settings ("A=b") or a wrapper.
    std::string environment;
};

} // namespace ProgramTest
