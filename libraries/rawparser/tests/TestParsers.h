// Small concrete parsers for the tests: one that only reads its source lines
// (and can make its source vanish while it reads), and one that makes a record
// of every matched line.
#pragma once

#include "RawParserEx.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace ParserTest {

class ReadingParser : public Nexlor::RawParser {
public:
    explicit ReadingParser(NexlorCorelib::CmdParser& cmd) : RawParser("tessaly", cmd, "") { configure("tessaly", cmd); }
    void parse() override {
        try {
            for (;;) {
                source_.readRaw();
                ++lines;
            }
        } catch (const NexlorCorelib::DataLog::Read_EndOfData&) {
        }
        std::string name = std::filesystem::path(currentSource()).filename().string();
        auto own = emitFor.find(name);
        for (const auto& record : own != emitFor.end() ? own->second : emit) {
            try {
                outputRecord(record);
            } catch (const NexlorCorelib::Exception& e) {
                failures.push_back(e.name() + ":" + e.getText(false));
            }
        }
        if (failing.count(name)) NEXLOR_THROW(Get_ReadError, "@test.read-error{Failed to read from \"%\"};", name);
    }
    int lines = 0;
    // Written while the source is parsed (those of `emitFor` for the source
    // of that name, else `emit`); what they fail with.
    std::vector<Nexlor::Record> emit;
    std::map<std::string, std::vector<Nexlor::Record>> emitFor;
    std::vector<std::string> failures;
    // Sources that fail to be read once their records are written.
    std::set<std::string> failing;
};

class LineParser : public Nexlor::RawParserEx {
public:
    explicit LineParser(NexlorCorelib::CmdParser& cmd) : RawParserEx("tessaly", cmd, "") {
        configure();
        initialize();
    }
    using RawParserEx::flushPending;
    using RawParserEx::storeRecord;
    std::vector<std::vector<Nexlor::Record>> written;

protected:
    void parseLines() override {
        std::string line;
        while (readLine(line)) {
            for (const auto& result : matchLine(line)) {
                if (!parseData(result)) {
                    clearCurrent();
                    continue;
                }
                postProcess();
                storeRecord(current_);
                clearCurrent();
            }
        }
    }
    void recordsWritten(const std::vector<Nexlor::Record>& records) override { written.push_back(records); }
};

} // namespace ParserTest
