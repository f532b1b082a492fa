// Test helpers around data logs: a raw source log written as the collection
// job leaves it, and the records of the data logs a run wrote, read back.
#pragma once

#include "DataLog.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ParserTest {

// Writes the lines as a signed raw data log at `path` (through a scratch folder beside it).
inline void writeSourceLog(const std::string& path, const std::vector<std::string>& lines,
                           const std::string& host = "lic-srv") {
    using namespace NexlorCorelib;
    std::string scratch = path + ".writing";
    DataLog log;
    log.setLogTypeAndVersion(DataCommons::Raw);
    log.setSourceMeta("collector", "quelvo", "log", TimeSpan(86400000), TimeSpan(86400000));
    log.setMeta("source", "host", host);
    log.makeReadyToOpenWriteFile(scratch, "Raw", true, false);
    log.openWriteFile(DataLog::Create, DateTime(3497644800000ULL));
    log.writeLine("", true);
    log.writeLine("@DATA:", true);
    for (const auto& line : lines) log.writeLine(line, true);
    log.closeFile(false);
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::rename(entry.path(), path);
    std::filesystem::remove_all(scratch);
}

// Adds a block to a raw data log (a new one when there is none), as a
// collection job that appends to a log does: the block with its own meta host
// and lines, the bytes already there left as they are.
inline void appendSourceLog(const std::string& path, const std::vector<std::string>& lines,
                            const std::string& host = "lic-srv") {
    using namespace NexlorCorelib;
    std::string scratch = path + ".writing";
    DataLog log;
    log.setLogTypeAndVersion(DataCommons::Raw);
    log.setSourceMeta("collector", "quelvo", "log", TimeSpan(86400000), TimeSpan(86400000));
    log.setMeta("source", "host", host);
    log.makeReadyToOpenWriteFile(scratch, "Raw", true, false);
    DateTime time(3497644800000ULL);
    if (std::filesystem::exists(path)) std::filesystem::rename(path, log.workingPath(time));
    log.openWriteFile(DataLog::CreateOrTruncate, time);
    log.writeLine("", true);
    log.writeLine("@DATA:", true);
    for (const auto& line : lines) log.writeLine(line, true);
    log.closeWorkingFile();
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::rename(entry.path(), path);
    std::filesystem::remove_all(scratch);
}

// Every record of every ".data" file in the directory, in file-name order,
// with the column names as keys (empty fields left out).
inline std::vector<Nexlor::Record> readDataRecords(const std::string& dir) {
    using namespace NexlorCorelib;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".data") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<Nexlor::Record> records;
    for (const auto& file : files) {
        DataLog log;
        log.openFileForReading(file);
        EXPECT_FALSE(log.signatureInvalid()) << file;
        std::string line;
        try {
            for (;;) {
                log.read(line, true);
                Nexlor::Record record;
                std::size_t start = 0;
                for (const auto& column : log.columns()) {
                    std::size_t end = line.find('|', start);
                    std::string value = line.substr(start, end == std::string::npos ? end : end - start);
                    if (!value.empty()) record[column.name] = value;
                    start = end == std::string::npos ? line.size() : end + 1;
                }
                records.push_back(record);
            }
        } catch (const DataLog::Read_EndOfData&) {
        }
    }
    return records;
}

} // namespace ParserTest
