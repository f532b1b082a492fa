/*
 * Reads the retention limits of one kind of file and removes the files of a folder beyond them.
 * configured turns the -age and -count entries into optional limits, each unset when its entry is
 * missing and an exception when out of range. apply orders the matching files newest first by
 * modification time and removes each one past the count or older than the age, returning the paths
 * it could not remove.
 */
#include "Retention.h"

#include "FileTools.h"
#include "TimeSpan.h"
#include "platform/Access.h"

#include <algorithm>
#include <set>

namespace Nexlor {

using namespace NexlorCorelib;

Retention::Limits Retention::configured(ConfAgent& agent, const std::string& prefix) {
    Limits limits;
    // For prefix "log" this reads "%parser%.retention.log-age" and "%parser%.retention.log-count".
    const std::string base = "%parser%.retention." + prefix;
    try {
        TimeSpan age = agent.getTimeSpan(base + "-age");
        // Years and months have no fixed length in milliseconds, so only spans of days and smaller
        // are taken; P30D gives 2,592,000,000 ms.
        if (age.years() != 0 || age.months() != 0 || age.milliseconds() <= 0)
            NEXLOR_THROW(Exception, "@tessaly.retention.bad-age{\"%\" should be a positive span in days, hours, minutes "
                                    "or seconds, such as P30D};",
                         ConfAgent::displayPath(base + "-age"));
        limits.ageMs = age.milliseconds();
    } catch (const ConfAgent::Query_NotFound&) {
    }
    try {
        std::int64_t count = agent.getInt64(base + "-count");
        // Integer entries read their leading digits, so a text that is no number
        // ("abc") reads as 0, which would remove every file: a count keeps at least one.
        if (count < 1)
            NEXLOR_THROW(Exception, "@tessaly.retention.bad-count{\"%\" should be a whole number of 1 or more (the "
                                    "newest files kept)};",
                         ConfAgent::displayPath(base + "-count"));
        limits.count = static_cast<std::uint64_t>(count);
    } catch (const ConfAgent::Query_NotFound&) {
    }
    return limits;
}

std::vector<std::string> Retention::apply(const std::string& dir, const std::string& pattern, const Limits& limits,
                                          std::int64_t nowUnixMs, Logger& logger) {
    std::vector<std::string> failed;
    // With neither limit set, the folder is not even listed.
    if (!limits.any()) return failed;
    std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::set<std::string> names;
    FileTools::listDirectory(folder, pattern, nullptr, &names);
    struct Found {
        std::int64_t changed;
        std::string path;
    };
    std::vector<Found> files;
    for (const auto& name : names) {
        if (FileTools::hiddenFrom(pattern, name)) continue; // as the source listing
        std::int64_t changed = 0;
        // A file whose modification time cannot be read is left out, so it is never removed.
        if (Platform::modificationTime(folder + name, changed)) files.push_back({changed, folder + name});
    }
    // The newest first: those are kept.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        // Files with equal times are ordered by path, descending, so which of them the count keeps
        // is fixed.
        return a.changed != b.changed ? a.changed > b.changed : a.path > b.path;
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        // With count 3, indexes 0 to 2 are kept and every later one is removed; the age removes a
        // file older than ageMs whatever its index.
        bool tooMany = limits.count && i >= *limits.count;
        bool tooOld = limits.ageMs && nowUnixMs - files[i].changed > *limits.ageMs;
        if (!tooMany && !tooOld) continue;
        if (FileTools::removeFile(files[i].path, false)) {
            NEXLOR_LOG(logger, LogLevel::Info, "Retention::apply: Removed \"%\" (%)", files[i].path,
                       std::string(tooOld ? "past the age kept" : "beyond the count kept"));
        } else {
            NEXLOR_LOG(logger, LogLevel::Warning, "@tessaly.retention.remove-failed{Could not remove \"%\"};",
                       files[i].path);
            failed.push_back(files[i].path);
        }
    }
    return failed;
}

} // namespace Nexlor
