// Writes N records of 8 typed columns into one data log (signed, finalised)
// and reads them back, printing records/s and MiB/s for both directions.
// Usage: datalog_throughput <directory> [records]   (default 10 000 000)
#include "DataLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace NexlorCorelib;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory> [records]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    long records = argc > 2 ? std::atol(argv[2]) : 10000000;
    using Clock = std::chrono::steady_clock;
    std::string path;
    auto started = Clock::now();
    {
        DataLog log;
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("bench", "writer", "usage", TimeSpan(0), TimeSpan(0));
        log.makeReadyToOpenWriteFile(dir, "Nexlor", true, false);
        log.parseColumns("user:string|feature:string:::*|count:int32:sum|used:uint32|bytes:int64|seq:uint64|share:double:avg|start:time");
        for (long i = 0; i < records; ++i) {
            log.setString(0, "user" + std::to_string(i % 1000));
            log.setString(1, "feature-" + std::to_string(i % 37));
            log.setInt32(2, static_cast<std::int32_t>(i % 50));
            log.setUInt32(3, static_cast<std::uint32_t>(i % 7));
            log.setInt64(4, i * 1024);
            log.setUInt64(5, static_cast<std::uint64_t>(i));
            log.setDouble(6, (i % 100) / 8.0);
            log.setTime(7, DateTime(3900000000000ULL + static_cast<std::uint64_t>(i) * 1000));
            log.write();
        }
        path = DataLog::finalPath(log.currentPath());
        log.closeFile();
    }
    double writeSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    double mib = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);

    started = Clock::now();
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
    std::printf("file: %s (%.1f MiB, %ld records)\n", path.c_str(), mib, records);
    std::printf("write: %.2f s, %.0f records/s, %.1f MiB/s\n", writeSeconds, records / writeSeconds, mib / writeSeconds);
    std::printf("read (with signature check): %.2f s, %.0f records/s, %.1f MiB/s (%ld lines)\n", readSeconds,
                records / readSeconds, mib / readSeconds, read);
    return read == records ? 0 : 1;
}
