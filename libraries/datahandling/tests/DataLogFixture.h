// A scratch directory with data logs of three columns written on a clock the
// test sets, and helpers to list, read, write and sign the files in it.
#pragma once

#include "DataLog.h"
#include "SignatureKeys.h"
#include "StringTools.h"
#include "ZoneFixture.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A data log whose clock the test sets.
class ClockedLog : public NexlorCorelib::DataLog {
public:
    // The milliseconds the log takes as the current time.
    std::uint64_t clock = 0;

protected:
    // Replaces the log's now() with the test's clock.
    NexlorCorelib::DateTime now() const override { return NexlorCorelib::DateTime(clock); }
};

// Converts date-time text to milliseconds, the unit that clock and DateTime use.
inline std::uint64_t at(const std::string& utcText) { return NexlorCorelib::DateTimeDetails(utcText).toMilliseconds(); }

class DataLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestZone::useSystemZone("UTC");
        ::setenv("NEXLOR_SIGNATURE_KEYS", "/nonexistent/signature.keys", 1);
        // The variable set above names a file that does not exist, so load() gives the built-in
        // defaults. reload() drops keys cached by an earlier test.
        NexlorCorelib::SignatureKeys::reload();
    }
    // The cached keys stay until the next SetUp reloads them.
    void TearDown() override { ::unsetenv("NEXLOR_SIGNATURE_KEYS"); }

    // A record log of three columns, ready to write into dir.
    void prepare(ClockedLog& log, const std::string& period = "P1D", const std::string& interval = "P1D") {
        using namespace NexlorCorelib;
        // The clock sits ten hours after the day start that is given as the time meta.
        log.clock = at("2026-03-10T10:00:00Z");
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        // Interval comes first, then period, the reverse order of this function's parameters.
        log.setSourceMeta("app", "module", "type", TimeSpan(interval), TimeSpan(period));
        log.setMeta("time", std::to_string(at("2026-03-10T00:00:00Z")));
        log.setMeta("host", "testhost");
        // A failed ASSERT here returns only from prepare; the calling test goes on.
        ASSERT_TRUE(log.makeReadyToOpenWriteFile(dir, "Nexlor", true, true));
        ASSERT_TRUE(log.parseColumns("user:string|count:int64:sum|start:time::*"));
    }
    void record(ClockedLog& log, const std::string& user, std::int64_t count) {
        ASSERT_TRUE(log.setString(0, user));
        ASSERT_TRUE(log.setInt64(1, count));
        // The key column takes the clock, so record lines end in its milliseconds.
        ASSERT_TRUE(log.setTime(2, NexlorCorelib::DateTime(log.clock)));
        log.write(false);
    }
    std::vector<std::string> files(const std::string& glob = "*") {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (NexlorCorelib::StringTools::globMatch(glob, e.path().filename().string()))
                names.push_back(e.path().filename().string());
        // Sorted so that tests can compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string content(const std::string& name) {
        // Binary mode keeps the bytes unchanged.
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the file. The temporary stream is flushed and closed at the end of the statement.
    void put(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name, std::ios::binary) << text; }
    // Opens a file for reading and tells whether its signature held.
    bool signatureHolds(const std::string& name) {
        NexlorCorelib::DataLog reader;
        // Throws whenever the open throws, as it does for a file with nothing signed.
        reader.openFileForReading(dir + "/" + name);
        return !reader.signatureInvalid();
    }
    // Every data line of a file, read with empty lines skipped.
    std::vector<std::string> dataLines(const std::string& name) {
        NexlorCorelib::DataLog reader;
        reader.openFileForReading(dir + "/" + name);
        std::vector<std::string> lines;
        std::string line;
        try {
            // Read_EndOfData ends the loop; any other exception passes on to the test.
            for (;;) {
                reader.read(line, true);
                lines.push_back(line);
            }
        } catch (const NexlorCorelib::DataLog::Read_EndOfData&) {
        }
        return lines;
    }
    static std::string sign(const std::string& body) {
        NexlorCorelib::Crypto::Signature signature;
        signature.update(body);
        // Signs in the headed AES form and appends the signature as the last line.
        return body + "@SIGNATURE: " + signature.finalise(NexlorCorelib::Crypto::CipherAes, true) + "\n";
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Overlapping matches count too, since the search resumes one byte past each hit.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    ScratchDir scratch{"datalog"};
    // Refers into scratch, which is declared first and so is built first.
    const std::string& dir = scratch.path();
};
