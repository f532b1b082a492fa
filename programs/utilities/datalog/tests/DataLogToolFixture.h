// Runs the datalog program in a scratch directory, as an operator would, and
// makes the files it works on: plain logs, wrapped logs and record data logs.
// Every run and every in-process data log uses the built-in signature keys
// unless a test names a key file.
#pragma once

#include "DataLog.h"
#include "ScratchDir.h"
#include "SignatureKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class DataLogToolTest : public ::testing::Test {
public:
    ScratchDir dir{"datalog-test"};

    void SetUp() override {
        std::filesystem::create_directories(path(".capture"));
        std::filesystem::create_directories(path("out"));
        useKeyFile("no-such-key-file");
    }

    void TearDown() override { useKeyFile("no-such-key-file"); }

    std::string path(const std::string& name) const { return dir.path() + "/" + name; }

    // The key file of this process and of the runs that follow (a name in the scratch directory).
    void useKeyFile(const std::string& name) {
        ::setenv("NEXLOR_SIGNATURE_KEYS", path(name).c_str(), 1);
        NexlorCorelib::SignatureKeys::reload();
    }

    void writeFile(const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The names in a directory of the scratch directory, sorted.
    std::vector<std::string> listing(const std::string& name) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(name))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs datalog with the arguments from the scratch directory.
    Outcome run(const std::vector<std::string>& args) {
        std::string command = "cd " + quote(dir.path()) + " && " + quote(DATALOG_BINARY);
        for (const auto& arg : args) command += " " + quote(arg);
        command += " >.capture/out 2>.capture/err </dev/null";
        Outcome outcome;
        int status = std::system(command.c_str());
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = readFile(".capture/out");
        outcome.err = readFile(".capture/err");
        return outcome;
    }

    // Wraps a plain log of the content into out/ and returns the data log's name
    // in the scratch directory.
    std::string wrapped(const std::string& content, const std::string& time = "3497644800000") {
        writeFile("plain.log", content);
        Outcome outcome = run({"wrap", "--out", "out", "--host", "lichost", "--time", time, "plain.log"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::string name = outcome.out.substr(0, outcome.out.find('\n'));
        return name;
    }

    // A record data log in out/ as the log parser writes it: one record per row,
    // fields by column (an absent optional field stays empty).
    struct Row {
        std::string user, feature;
        std::int64_t count;
        std::uint64_t start;
    };
    static constexpr const char* kColumns = "user:string|feature:string::*|count:int64:sum|start:time";

    std::string recordLog(const std::vector<Row>& rows) {
        NexlorCorelib::DataLog log;
        begin(log, kColumns, NexlorCorelib::TimeSpan(0));
        put(log, rows);
        std::string working = log.currentPath();
        std::string final = NexlorCorelib::DataLog::finalPath(working);
        log.closeFile(false);
        return final.substr(dir.path().size() + 1);
    }

    void begin(NexlorCorelib::DataLog& log, const std::string& columns, const NexlorCorelib::TimeSpan& interval) {
        log.makeReadyToOpenWriteFile(path("out"), "Nexlor", false, false);
        log.setLogTypeAndVersion(NexlorCorelib::DataCommons::Nexlor);
        log.setSourceMeta("tessaly", "quelvo", "usage", interval, NexlorCorelib::TimeSpan(86400000));
        log.setMeta("time", "3497644800000");
        log.parseColumns(columns);
        log.openWriteFile(NexlorCorelib::DataLog::Append, NexlorCorelib::DateTime(3497644800000ULL));
    }

    static void put(NexlorCorelib::DataLog& log, const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            if (!row.user.empty()) {
                ASSERT_TRUE(log.setString(0, row.user));
            }
            ASSERT_TRUE(log.setString(1, row.feature));
            ASSERT_TRUE(log.setInt64(2, row.count));
            ASSERT_TRUE(log.setTime(3, NexlorCorelib::DateTime(row.start)));
            log.write();
        }
    }

    // Replaces the first occurrence of a text in a file.
    void change(const std::string& name, const std::string& from, const std::string& to) {
        std::string content = readFile(name);
        auto at = content.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        writeFile(name, content.replace(at, from.size(), to));
    }

private:
    static std::string quote(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
};
