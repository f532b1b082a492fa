// Writes N records of 8 typed columns into one data log (signed, finalised)
// and reads them back, printing records/s and MiB/s for both directions, by
// the clock and by the processor time of this process (which a busy machine
// distorts less). The values are at hand before the clock starts, as a parser
// has them from its log lines, so that the data log is what is timed: names
// made once, one DateTime given each record's time with setValue (its
// constructor looks up the local zone every time).
// Usage: datalog_throughput <directory> [records]   (default 10 000 000)
#include "DataLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace NexlorCorelib;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory> [records]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    long records = argc > 2 ? std::atol(argv[2]) : 10000000;
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> users, features;
    for (int i = 0; i < 1000; ++i) users.push_back("user" + std::to_string(i));
    for (int i = 0; i < 37; ++i) features.push_back("feature-" + std::to_string(i));
    DateTime recordTime;
    std::string path;
    auto started = Clock::now();
    std::clock_t cpuStarted = std::clock();
    {
        DataLog log;
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("bench", "writer", "usage", TimeSpan(0), TimeSpan(0));
        log.makeReadyToOpenWriteFile(dir, "Nexlor", true, false);
        log.parseColumns("user:string|feature:string:::*|count:int32:sum|used:uint32|bytes:int64|seq:uint64|share:double:avg|start:time");
        for (long i = 0; i < records; ++i) {
            log.setString(0, users[static_cast<std::size_t>(i % 1000)]);
            log.setString(1, features[static_cast<std::size_t>(i % 37)]);
            log.setInt32(2, static_cast<std::int32_t>(i % 50));
            log.setUInt32(3, static_cast<std::uint32_t>(i % 7));
            log.setInt64(4, i * 1024);
            log.setUInt64(5, static_cast<std::uint64_t>(i));
            log.setDouble(6, (i % 100) / 8.0);
            recordTime.setValue(3900000000000ULL + static_cast<std::uint64_t>(i) * 1000);
            log.setTime(7, recordTime);
            log.write();
        }
        path = DataLog::finalPath(log.currentPath());
        log.closeFile();
    }
    double writeSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    double writeCpu = static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    double mib = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);

    started = Clock::now();
    cpuStarted = std::clock();
    long read = 0;
    {
        DataLog log;
        log.openFileForReading(path);
        if (log.signatureInvalid()) {
            std::fprintf(stderr, "signature invalid\n");
            return 1;
        }
        std::string line;
        try {
            for (;; ++read) log.read(line, true);
        } catch (const DataLog::Read_EndOfData&) {
        }
    }
    double readSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    double readCpu = static_cast<double>(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    std::printf("file: %s (%.1f MiB, %ld records)\n", path.c_str(), mib, records);
    std::printf("write: %.2f s, %.0f records/s, %.1f MiB/s\n", writeSeconds, records / writeSeconds, mib / writeSeconds);
    std::printf("read (with signature check): %.2f s, %.0f records/s, %.1f MiB/s (%ld lines)\n", readSeconds,
                records / readSeconds, mib / readSeconds, read);
    std::printf("processor time: write %.2f s (%.1f MiB/s), read %.2f s (%.1f MiB/s)\n", writeCpu, mib / writeCpu, readCpu,
                mib / readCpu);
    return read == records ? 0 : 1;
}
