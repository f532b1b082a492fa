#include "RecordSpill.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Nexlor;

namespace {

// Records named by "n", given to a spill with a small memory limit, so that
// most of them go through runs of the work file.
class Spill : public ::testing::Test {
protected:
    void add(RecordSpill& spill, std::uint64_t time, const std::string& name) {
        PendingRecord pending{{{"time", std::to_string(time)}, {"n", name}, {"text", std::string(40, 'x') + "|\n\\"}},
                              "src-" + name, time * 10, name.back() == 'c'};
        pending.arrival = arrival++;
        spill.add(time, pending);
    }
    std::vector<std::string> drain(RecordSpill& spill) {
        std::vector<std::string> names;
        spill.start();
        while (const PendingRecord* head = spill.head()) {
            std::uint64_t time = spill.headTime();
            PendingRecord pending = spill.pop();
            EXPECT_EQ(pending.record.at("time"), std::to_string(time));
            EXPECT_EQ(pending.record.at("text"), std::string(40, 'x') + "|\n\\");
            EXPECT_EQ(pending.source, "src-" + pending.record.at("n"));
            EXPECT_EQ(pending.line, time * 10);
            names.push_back(pending.record.at("n") + (pending.continuation ? "+" : ""));
            (void)head;
        }
        return names;
    }
    std::uint64_t arrival = 0;
    ScratchDir dir;
};

} // namespace

TEST_F(Spill, RecordsComeBackByTimeThenArrivalAcrossRuns) {
    std::string work = dir.path() + "/work.spill";
    RecordSpill spill(1024);
    spill.setWorkFile(work);
    std::vector<std::string> expected;
    // Times going back and forth, with many of each time spread over the runs.
    for (int i = 0; i < 300; ++i) add(spill, 1000 + (i * 7) % 13, "r" + std::to_string(i));
    for (int time = 1000; time < 1013; ++time)
        for (int i = 0; i < 300; ++i)
            if (1000 + (i * 7) % 13 == time) expected.push_back("r" + std::to_string(i));
    EXPECT_EQ(spill.size(), 300u);
    EXPECT_GT(spill.runs(), 5u);
    EXPECT_TRUE(std::filesystem::exists(work));
    EXPECT_EQ(drain(spill), expected);
    // Emptied by reading: the work file is gone, and the spill takes records again.
    EXPECT_TRUE(spill.empty());
    EXPECT_FALSE(std::filesystem::exists(work));
    add(spill, 5, "late");
    add(spill, 4, "early-c");
    EXPECT_EQ(drain(spill), (std::vector<std::string>{"early-c+", "late"}));
}

TEST_F(Spill, AWorkFileLeftByAnInterruptedRunIsRemoved) {
    std::string work = dir.path() + "/work.spill";
    std::ofstream(work) << "left over";
    RecordSpill spill;
    spill.setWorkFile(work);
    EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(Spill, AWorkFileThatCannotBeMadeIsReported) {
    RecordSpill spill(16);
    spill.setWorkFile(dir.path() + "/no-such-folder/work.spill");
    EXPECT_THROW(add(spill, 1, "a"), RecordSpill::Spill_WriteError);
}

TEST_F(Spill, RecordsLongerThanAReadPieceComeBackWhole) {
    RecordSpill spill(1024);
    spill.setWorkFile(dir.path() + "/work.spill");
    for (int i = 0; i < 6; ++i) {
        PendingRecord pending{{{"time", "7"}, {"text", std::string(10000 + i, static_cast<char>('a' + i))}}, "src", 1};
        pending.arrival = arrival++;
        spill.add(7, pending);
    }
    EXPECT_GT(spill.runs(), 1u);
    spill.start();
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(spill.head(), nullptr);
        EXPECT_EQ(spill.pop().record.at("text"), std::string(10000 + i, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(spill.head(), nullptr);
}

TEST_F(Spill, RecordsOfChangingColumnsComeBackWhole) {
    // Names that move to other places from record to record, through a run and the batch in hand.
    std::vector<Record> records = {
        {{"time", "1"}, {"user", "u"}, {"host", "h"}},
        {{"time", "2"}, {"feature", "f"}, {"user", "u"}},
        {{"time", "3"}, {"host", "h2"}},
        {{"time", "4"}, {"a", ""}, {"feature", "f"}, {"host", "h"}, {"user", "u"}},
        {{"time", "5"}},
    };
    RecordSpill spill(64);
    spill.setWorkFile(dir.path() + "/work.spill");
    for (const Record& record : records) {
        PendingRecord pending{record, "src", 1};
        pending.arrival = arrival++;
        spill.add(std::stoull(record.at("time")), pending);
    }
    EXPECT_GT(spill.runs(), 0u);
    spill.start();
    for (const Record& record : records) {
        ASSERT_NE(spill.head(), nullptr);
        EXPECT_EQ(spill.pop().record, record);
    }
    EXPECT_EQ(spill.head(), nullptr);
}

// A work file damaged under the spill (another process, a bad medium) fails
// the read with Spill_ReadError: no record is read past its bytes.
TEST_F(Spill, ADamagedWorkFileIsAFailureNotACrash) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::string bytes; // written over the file there; empty: the file is cut there
    };
    const std::vector<Case> cases = {
        {"a length beyond the run", 0, std::string(4, '\xff')},
        {"numbers that never end", 4, std::string(64, '\xff')},
        {"a name beyond the table", 4, std::string("\x01\x01\x01" "0" "\x7f", 5)},
        {"cut short", 30, ""},
    };
    for (const auto& c : cases) {
        std::string work = dir.path() + "/work.spill";
        RecordSpill spill(256);
        spill.setWorkFile(work);
        for (int i = 0; i < 40; ++i) add(spill, 100 + i, "r" + std::to_string(i));
        ASSERT_GT(spill.runs(), 0u);
        if (c.bytes.empty()) {
            std::filesystem::resize_file(work, c.offset);
        } else {
            std::fstream file(work, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(c.offset));
            file.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        EXPECT_THROW(
            {
                spill.start();
                while (spill.head()) spill.pop();
            },
            RecordSpill::Spill_ReadError)
            << c.what;
    }
}
