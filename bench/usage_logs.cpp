// Writes signed usage data logs the way the log parser writes them (its
// columns, uses cut into hourly pieces, one file per day) for the store and
// report benchmarks: usage_logs RECORDS FOLDER [DAYS]. The same arguments give
// the same records.
#include "DataLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace NexlorCorelib;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: usage_logs RECORDS FOLDER [DAYS]\n");
        return 2;
    }
    // Text that is not a number gives 0 records; the day loop then never starts, and no folders
    // are made.
    const std::uint64_t records = std::strtoull(argv[1], nullptr, 10);
    const std::string folder = argv[2];
    const int days = argc > 3 ? std::atoi(argv[3]) : 365;
    const std::int64_t hour = 3600000, day = 24 * hour;
    const std::int64_t first = DateTime::fromUnixMilliseconds(1704067200000LL); // 2024-01-01
    std::mt19937_64 random(26);
    std::vector<std::string> users, features;
    for (int i = 0; i < 500; ++i) users.push_back("user" + std::to_string(i));
    for (int i = 0; i < 30; ++i) features.push_back("feature_" + std::to_string(i));
    std::uint64_t written = 0;
    // Stops early once the requested number of records has been written, even if days remain.
    for (int d = 0; d < days && written < records; ++d) {
        std::string dir = folder + "/day" + std::to_string(d);
        std::filesystem::create_directories(dir);
        DataLog log;
        log.setLogTypeAndVersion(DataCommons::Nexlor);
        log.setSourceMeta("tessaly", "quelvo", "sessions", TimeSpan("P1D"), TimeSpan("P1D"));
        log.setMeta("host", "lic-srv-01");
        log.setMeta("time", std::to_string(first + d * day));
        log.makeReadyToOpenWriteFile(dir, "Nexlor", true, true);
        log.parseColumns("time:time|duration:int64|server:string|product:string|feature:string|feature_version:string|"
                         "user:string|host:string|authorization:string|used_licenses:int32");
        // Spreads the remaining records over the remaining days, with the remainder landing on the
        // last day. For 1000 records over 3 days: 1000/3 = 333, then 667/2 = 333, then 334/1 =
        // 334, exactly 1000 in all.
        std::uint64_t today = (records - written) / static_cast<std::uint64_t>(days - d);
        for (std::uint64_t n = 0; n < today;) {
            // A start falls within the first 20 hours of the day; with a length of at most 240
            // minutes, the latest start plus the longest use still ends before the day does, so a
            // use never spills into the next day's file.
            std::int64_t start = first + d * day + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(day - 4 * hour));
            std::int64_t length = 60000 * static_cast<std::int64_t>(1 + random() % 240);
            std::uint64_t u = random() % users.size(), f = random() % features.size();
            // One use in four, on average, holds 2 licenses, and the rest hold 1.
            int licenses = 1 + static_cast<int>(random() % 4 == 0);
            // One authorization for the use: its pieces carry it alike, as the parser writes them.
            std::string authorization = std::to_string(random() % 1000000);
            // Cuts one use into pieces at hour boundaries. n counts pieces, not uses, so a day
            // holds exactly today pieces, and its last use may be cut short.
            for (std::int64_t at = start, end = start + length; at < end && n < today; ++n) {
                // The piece ends at the next full hour or at the end of the use, whichever comes
                // first. For at = 5400000, at / hour = 1, so next = 7200000, and this piece lasts
                // 1800000.
                std::int64_t next = std::min(end, (at / hour + 1) * hour);
                // Empties the fields before each piece, so nothing of the previous piece carries
                // over.
                log.clearAllFields();
                log.setTime(0, DateTime(static_cast<std::uint64_t>(at)));
                log.setInt64(1, next - at);
                log.setString(2, "lic-srv-01");
                // Features 0 to 19 count as "Modeler", and 20 to 29 as "Viewer".
                log.setString(3, f < 20 ? "Modeler" : "Viewer");
                log.setString(4, features[f]);
                log.setString(5, "5.2");
                log.setString(6, users[u]);
                // The host is derived from the user's index, so each user always appears on the
                // same host.
                log.setString(7, "ws-" + std::to_string(u));
                log.setString(8, authorization);
                log.setInt32(9, licenses);
                log.write(false);
                at = next;
            }
        }
        log.closeFile();
        written += today;
    }
    std::printf("%llu records in %d files under %s\n", static_cast<unsigned long long>(written), days, folder.c_str());
    return 0;
}
