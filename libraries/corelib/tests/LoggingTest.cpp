/*
 * Tests for the logging chain: a Logger sends each record through the message system, and a
 * FileLogger that hooks those messages formats each record into a line of a log file. The
 * FileLogger opens, resumes, rotates and closes that file, each time with header lines of its own.
 * The Logging fixture resets the process-wide maximum level around each test and reads a log back
 * either as all its lines or as the text of its records only. A record can be held back at three
 * points: the Logger's own level, the process maximum and the FileLogger's level.
 */
#include "DateTimeDetails.h"
#include "FileLogger.h"
#include "Logger.h"
#include "ZoneFixture.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace NexlorCorelib;
namespace fs = std::filesystem;

namespace {

class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        TestZone::useSystemZone("UTC");
        // The maximum is process-wide, so it is reset in both SetUp and TearDown, and a test that
        // lowers it cannot affect others.
        Logger::setMaximumLevel(LogLevel::Trace);
    }
    void TearDown() override {
        Logger::setMaximumLevel(LogLevel::Trace);
    }
    std::vector<std::string> lines(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
    // The lines that carry a record (not the header and footer lines).
    std::vector<std::string> records(const std::string& name) {
        std::vector<std::string> found;
        for (const auto& line : lines(name))
            if (line.find("(thread=") == 32) found.push_back(line.substr(8 + 23 + 1 + 37 + 1));
        return found;
    }
    ScratchDir scratch{"logging-test"};
    const std::string& dir = scratch.path();
};

// Counts the records that travel through the message system.
class RecordCounter : public ImsAgent {
public:
    // Counts every record sent, whatever the file logger does with it later.
    RecordCounter() : ImsAgent("counter") { setMessageHook(false, "debug", "*", ""); }
    int receiveHookedMessage(std::uint64_t, ImsMessage& message) override {
        if (dynamic_cast<LogMessageParameter*>(message.parameter)) ++count;
        return NotHandled;
    }
    int count = 0;
};

struct Chain {
    NEXLOR_EXCEPTION(Leaf);
    NEXLOR_EXCEPTION(Inner);
    NEXLOR_EXCEPTION(Outer);
    NEXLOR_EXCEPTION(Empty);
};

class FixedInstantLogger : public FileLogger {
protected:
    // A fixed instant makes rotated names predictable: r.log rotates to r-123.log, or to the next
    // free suffix.
    std::uint64_t currentInstant() const override { return 123; }
};

} // namespace

TEST_F(Logging, LevelNamesAndChannels) {
    EXPECT_EQ(logLevelName(2), "error");
    EXPECT_EQ(logLevelName(9), "undefined");
    // Name lookup ignores case; an unknown name gives 0.
    EXPECT_EQ(logLevelFromName("VeRbOsE"), 5);
    EXPECT_EQ(logLevelFromName("loud"), 0);
    EXPECT_EQ(logChannel(3), "functional");
    EXPECT_EQ(logChannel(4), "debug");
}

TEST_F(Logging, LineFormatPadsLevelAndSource) {
    LogMessageParameter record;
    record.level = LogLevel::Error;
    record.time = DateTimeDetails("2011-03-27T14:05:09.250Z").toMilliseconds();
    record.threadId = 12;
    record.processId = 34;
    record.source = "rawparser";
    record.text = "Failed on \"%\"";
    record.parameters << std::string("x.log");
    // "ERROR" is padded to 8 characters, and "(thread=12 process=34 rawparser)", 32 characters, is
    // padded to 37 before the space and the filled text.
    EXPECT_EQ(FileLogger::formatLine(record),
              "ERROR   2011-03-27T14:05:09.250 (thread=12 process=34 rawparser)      Failed on \"x.log\"");
    record.level = LogLevel::Debug;
    EXPECT_EQ(FileLogger::formatLine(record).substr(0, 8), "debug   ");
}

TEST_F(Logging, LevelFiveIsFilteredAtLevelFourOnEitherSide) {
    FileLogger file;
    file.enable(dir, "t");
    RecordCounter counter;
    Logger logger("test");

    file.setLevel(LogLevel::Info);
    logger.verbose("dropped by the file logger");
    // At Info, the file logger drops the verbose record, but the record was still sent through the
    // message system.
    EXPECT_EQ(counter.count, 1) << "sent, but not written";

    file.setLevel(LogLevel::Flood);
    logger.setLevel(LogLevel::Info);
    // With the Logger at Info, a verbose record is not sent at all; the macro does not even build
    // its parameters.
    logger.verbose("never sent");
    NEXLOR_LOG(logger, LogLevel::Verbose, "never built %", std::string("either"));
    EXPECT_EQ(counter.count, 1);

    // The process maximum caps the Logger's own Flood level, so verbose is held back again.
    Logger::setMaximumLevel(LogLevel::Info);
    logger.setLevel(LogLevel::Flood);
    logger.verbose("capped by the process maximum");
    EXPECT_EQ(counter.count, 1);
    logger.info("written");
    file.disable();
    EXPECT_EQ(records("t.log"), (std::vector<std::string>{"written"}));
}

TEST_F(Logging, LevelMessagesAndLevelBounds) {
    FileLogger file;
    Logger logger("test");
    Logger sender("sender");
    LogLevelParameter eight(8), three(3);
    ImsMessage toEight{"debug", "level", "", &eight, nullptr};
    // A level message sets the level of each logger that takes it, within the bounds the messages
    // below state.
    sender.sendMessage(toEight);
    EXPECT_EQ(file.level(), 8) << "unchanged: a level message takes 0 to 7 only";
    EXPECT_EQ(logger.level(), 7) << "unchanged: above the process maximum";
    ImsMessage toThree{"debug", "level", "", &three, nullptr};
    sender.sendMessage(toThree);
    EXPECT_EQ(file.level(), 3);
    EXPECT_EQ(logger.level(), 3);
    file.setLevel(8);
    EXPECT_EQ(file.level(), 8);
    // setLevel itself accepts up to 8 and throws above it.
    EXPECT_THROW(file.setLevel(9), FileLogger::Level_OutOfBounds);
}

TEST_F(Logging, EnableChecksBaseNameBeforeDirectory) {
    FileLogger file;
    // With the directory missing as well, an empty base name is the error reported.
    EXPECT_THROW(file.enable(dir + "/does-not-exist", ""), FileLogger::Enable_EmptyBaseName);
    try {
        file.enable(dir + "/does-not-exist", "t");
        FAIL();
    } catch (const FileLogger::Enable_InvalidDir& e) {
        // The directory in the message ends with a slash.
        EXPECT_EQ(e.getText(false), " Trying to enable with invalid log directory \"" + dir + "/does-not-exist/\"");
    }
    file.enable(dir, "t");
    EXPECT_THROW(file.enable(dir, "t"), FileLogger::Enable_AlreadyEnabled);
}

TEST_F(Logging, HeaderLinesTellOpeningResumingAndClosing) {
    {
        FileLogger file;
        file.setLevel(LogLevel::Info);
        Logger logger("test");
        file.enable(dir, "h");
        logger.info("one");
        file.disable();
        file.enable(dir, "h");
        logger.info("two");
    }
    auto all = lines("h.log");
    // Seven lines: Opened, one, Disabling, an empty line, Enabling, two, Closing.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0].rfind("Opened log file at ", 0), 0u);
    EXPECT_EQ(records("h.log"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(all[2].rfind("Disabling logging to this file at ", 0), 0u);
    EXPECT_EQ(all[3], "") << "an empty line before the header of a file that is not empty";
    EXPECT_EQ(all[4].rfind("Enabling logging to this file at ", 0), 0u);
    EXPECT_EQ(all[6].rfind("Closing log file at ", 0), 0u);
}

// Only the file that was open when logging was disabled is "taken up again";
// any other opening of a log file, also of the same path, is a plain opening.
TEST_F(Logging, EnablingHeaderOnlyWhereLoggingIsTakenUpAgain) {
    struct Case {
        const char* what;
        std::function<void(FileLogger&, Logger&)> steps;
        std::vector<std::string> hHeaders, rotatedHeaders;
    };
    auto resumeOnce = [this](FileLogger& file, Logger& logger) {
        file.enable(dir, "h");
        logger.info("one");
        file.disable();
        file.enable(dir, "h");
        logger.info("two");
    };
    const Case cases[] = {
        {"every resume of the open file", [&](FileLogger& file, Logger& logger) {
             resumeOnce(file, logger);
             file.disable();
             file.enable(dir, "h");
             logger.info("three");
         }, {"Opened", "Enabling", "Enabling"}, {}},
        {"the fresh file after a rotation", [&](FileLogger& file, Logger& logger) {
             resumeOnce(file, logger);
             // A rotation size of 1 forces a rotation at the next record: the old h.log, with its
             // Opened and Enabling headers, becomes h-123.log, and a fresh h.log is opened.
             file.setRotationSize(1);
             logger.info("three");
         }, {"Opened"}, {"Opened", "Enabling"}},
        {"a start-up log that was never written", [&](FileLogger& file, Logger& logger) {
             // Nothing was written before the disable, so the next enable is a plain opening.
             file.enable(dir, "h");
             file.disable();
             file.enable(dir, "h");
             logger.info("one");
         }, {"Opened"}, {}},
        {"a resume after an enable that wrote nothing", [&](FileLogger& file, Logger& logger) {
             resumeOnce(file, logger);
             file.disable();
             file.enable(dir, "h");
             file.disable();
             file.enable(dir, "h");
             logger.info("three");
         }, {"Opened", "Enabling", "Enabling"}, {}},
        {"another file written in between", [&](FileLogger& file, Logger& logger) {
             file.enable(dir, "h");
             logger.info("one");
             file.disable();
             file.enable(dir, "g");
             logger.info("two");
             file.disable();
             file.enable(dir, "h");
             logger.info("three");
         }, {"Opened", "Opened"}, {}},
    };
    auto headers = [this](const std::string& name) {
        std::vector<std::string> found;
        for (const auto& line : lines(name)) {
            if (line.rfind("Opened log file at ", 0) == 0) found.push_back("Opened");
            if (line.rfind("Enabling logging to this file at ", 0) == 0) found.push_back("Enabling");
        }
        return found;
    };
    for (const auto& c : cases) {
        // Every case writes to the same names, so files of the previous case are removed first.
        for (const char* name : {"h.log", "g.log", "h-123.log"}) fs::remove(dir + "/" + name);
        {
            FixedInstantLogger file;
            file.setLevel(LogLevel::Info);
            Logger logger("test");
            c.steps(file, logger);
        }
        EXPECT_EQ(headers("h.log"), c.hHeaders) << c.what;
        EXPECT_EQ(headers("h-123.log"), c.rotatedHeaders) << c.what;
    }
}

TEST_F(Logging, RotationUsesTheNextFreeSuffix) {
    // r-123.log already exists, so the rotation takes r-123-1.log and leaves this file untouched.
    std::ofstream(dir + "/r-123.log") << "an earlier rotation";
    FixedInstantLogger file;
    file.setLevel(LogLevel::Info);
    // 150 bytes is small enough that the third record lands in a new file, as the checks below
    // show.
    file.setRotationSize(150);
    file.enable(dir, "r");
    Logger logger("test");
    logger.info("first");
    logger.info("second");
    logger.info("third");
    file.disable();
    EXPECT_EQ(lines("r-123.log"), (std::vector<std::string>{"an earlier rotation"}));
    auto rotated = lines("r-123-1.log");
    ASSERT_EQ(rotated.size(), 4u);
    EXPECT_EQ(rotated.back().rfind("Rotating log file at ", 0), 0u);
    EXPECT_EQ(records("r-123-1.log"), (std::vector<std::string>{"first", "second"}));
    auto current = lines("r.log");
    ASSERT_GE(current.size(), 3u);
    EXPECT_EQ(current[0].rfind("Opened log file at ", 0), 0u);
    // The new file names the rotated file it continues.
    EXPECT_EQ(current[1], "File continued from \"" + dir + "/r-123-1.log\"");
    EXPECT_EQ(records("r.log"), (std::vector<std::string>{"third"}));
}

TEST_F(Logging, ThreadedLoggerWritesEveryRecordInOrder) {
    FileLogger file;
    file.setLevel(LogLevel::Info);
    // Records are written by a thread of the file logger; the disable below comes before reading,
    // and all 300 are there in order.
    file.setUseThread(true);
    file.enable(dir, "q");
    Logger logger("test");
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        logger.info("record %", makeParameters(i));
        expected.push_back("record " + std::to_string(i));
    }
    file.disable();
    EXPECT_EQ(records("q.log"), expected);
}

TEST_F(Logging, ExceptionsAreLoggedInnermostFirst) {
    FileLogger file;
    file.enable(dir, "e");
    Logger logger("test");
    Chain::Leaf leaf(std::string("@leaf.failed{Failed with %};"), std::string("here"), makeParameters(42));
    Chain::Inner inner(std::string("there"), leaf);
    Chain::Outer outer(std::string("top"), inner);
    // One record per exception, innermost first: the leaf's % is filled with 42 and its source
    // text is appended, while each wrapper logs the container text.
    logger.error(outer);
    // An exception without a message is logged as <NO MESSAGE>.
    logger.warning(Chain::Empty());
    file.disable();
    EXPECT_EQ(records("e.log"), (std::vector<std::string>{"Leaf: @leaf.failed{Failed with 42};here",
                                                          "Inner: Container for above exceptions",
                                                          "Outer: Container for above exceptions",
                                                          "Empty: <NO MESSAGE>"}));
}
