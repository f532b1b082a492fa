// What the parser tests share: a configuration store with the tool's
// keywords, a command line with the parser options, scratch source and target
// directories, raw source logs written as the collection job writes them, the
// data logs a run wrote read back, and the log records of the run.
#pragma once

#include "ConfAgent.h"
#include "ConfBase.h"
#include "ConfFile.h"
#include "ConfParams.h"
#include "DataLog.h"
#include "LogSpy.h"
#include "Logger.h"
#include "RawParser.h"
#include "ScratchDir.h"
#include "SourceLog.h"
#include "SystemBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ParserTest {

using namespace NexlorCorelib;
using Nexlor::Record;

// The instant of a UTC wall-clock time, as the decimal text records carry.
inline std::string utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return std::to_string(DateTime(year, month, day, hour, minute, second, 0, TimeZone("+00:00")).value());
}

// Makes files impossible to delete or rename for the life of the guard: the
// immutable attribute (as root), else a directory without write permission.
class Undeletable {
public:
    explicit Undeletable(std::vector<std::string> files) : files_(std::move(files)) {
        bool immutable = true;
        for (const auto& file : files_) immutable = immutable && std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) == 0;
        if (immutable) {
            how_ = Immutable;
            return;
        }
        undo();
        dir_ = std::filesystem::path(files_.front()).parent_path();
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        std::string probe = (dir_ / ".probe").string();
        if (std::ofstream(probe)) {
            std::filesystem::remove(probe); // permissions do not bind this user
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
            return;
        }
        how_ = ReadOnlyDirectory;
    }
    ~Undeletable() { undo(); }
    bool active() const { return how_ != None; }

private:
    void undo() {
        for (const auto& file : files_) (void)std::system(("chattr -i '" + file + "' 2>/dev/null").c_str());
        if (how_ == ReadOnlyDirectory)
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        how_ = None;
    }
    enum How { None, Immutable, ReadOnlyDirectory } how_ = None;
    std::vector<std::string> files_;
    std::filesystem::path dir_;
};

class ParserFixture : public ::testing::Test {
protected:
    ParserFixture() {
        std::filesystem::create_directories(src());
        std::filesystem::create_directories(trg());
        agent.registerKeyword("parser", "tessaly");
        agent.registerKeyword("matchobjects", "matchobjects");
        cmd.setup("tessaly", true, false, true);
        Nexlor::RawParser::registerOptions(cmd);
    }

    std::string src() const { return scratch.path() + "/src/"; }
    std::string trg() const { return scratch.path() + "/trg/"; }
    std::string path(const std::string& name) const { return scratch.path() + "/" + name; }

    // Brace-format text into the store (merged with what is there).
    void configuration(const std::string& text) {
        StringStream stream;
        ConfFile::parse(text, "test.conf")->write(stream);
        ConfDataParam data(&stream);
        ImsMessage message{"conf", "data", "", &data, nullptr};
        ASSERT_TRUE(agent.sendMessage(message));
    }

    // The usual parser settings in the configuration, naming `matchObjects`.
    void parserConfiguration(const std::string& resolution = "PT1H", const std::string& handling = "leave") {
        configuration("root {\n tessaly {\n source {\n dir {\n type=dir\n value=" + src() +
                      "\n}\n pattern {\n type=string\n value=*.data\n}\n file-handling {\n type=string\n value=" + handling +
                      "\n}\n}\n target {\n dir {\n type=dir\n value=" + trg() +
                      "\n}\n module {\n type=string\n value=quelvo\n}\n datatype {\n type=string\n value=usage\n}\n resolution {\n type=timespan\n "
                      "value=" +
                      resolution + "\n}\n}\n matchobjects {\n type=file\n value=" + path("match.conf") + "\n}\n}\n}\n");
    }

    // A match-objects file; `body` is the content of its "matchobjects" node.
    void matchObjects(const std::string& body) {
        std::ofstream(path("match.conf")) << "root {\nmatchobjects {\n" << body << "}\n}\n";
    }

    bool commandLine(std::vector<std::string> args) {
        args.insert(args.begin(), "tessaly");
        std::string message;
        bool parsed = cmd.parse(args, message);
        EXPECT_TRUE(parsed) << message;
        return parsed;
    }

    // A raw source log of the lines, as the collection job leaves it.
    void sourceLog(const std::string& name, const std::vector<std::string>& lines, const std::string& host = "lic-srv") {
        writeSourceLog(src() + name, lines, host);
    }

    std::vector<Record> outputRecords() const { return readDataRecords(trg()); }

    ScratchDir scratch{"rawparser"};
    ConfBase base;
    SystemBase system;
    ConfAgent agent;
    CmdParser cmd;
    LogSpy spy;
};

} // namespace ParserTest
