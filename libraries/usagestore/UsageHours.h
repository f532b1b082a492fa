// The hour table (usage_hour): for every UTC hour and series (product,
// feature, feature_version, status), what the pieces that start or end in
// that hour do to the licenses and the count of pieces in use. The peak
// reports read it instead of every record, so they take the same time
// whatever the number of records.
//
// A row of hour h holds, over the instants t in [h, h + 1 hour) where pieces
// start (+licenses, +1 piece) or end (-licenses, -1 piece):
//   delta, opened        the sum of the changes of licenses and of pieces;
//   head_open            the change of pieces at h itself;
//   head_starts, starts  first pieces of a use (continues = 0) starting at h,
//                        and after h;
//   rise, rise_at        the highest sum of the license changes from h up to
//                        and with an instant (0 at h when nothing happens at
//                        h), and the first instant it is reached;
//   area                 the sum of each license change times the time from
//                        its instant to the end of the hour.
// With the level before the hour L (the sum of delta over the earlier hours),
// the hour's peak is L + rise at rise_at and its license time L * 1 hour + area.
// Pieces without length do not count.
//
// A load computes the rows of the hours its file alone touches from the
// records it read (fresh hours); an hour other files touched too is computed
// again from the store, in SQL.
#pragma once

#include "Database.h"
#include "UsageRecord.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Nexlor::Usage {

class UsageHours {
public:
    // Holds at most this many starts and ends; a larger file is computed from the store.
    explicit UsageHours(std::size_t maxEvents = 1u << 21) : maxEvents_(maxEvents) {}

    void add(const UsageRecord& record);
    // The UTC hours the records added start or end in.
    const std::set<std::int64_t>& hours() const { return hours_; }
    // More records than could be held: write every hour from the store.
    bool overflowed() const { return overflowed_; }

    // Writes the rows of the hours (which no other file touched) from the records added.
    void writeFresh(Database& db, const std::set<std::int64_t>& hours);
    // Whether the store holds a row of the hour.
    static bool known(Database& db, std::int64_t hour);
    // Writes again, from the stored records, the rows of the hours in [fromHour, toHour).
    static void writeFromStore(Database& db, std::int64_t fromHour, std::int64_t toHour);
    // Writes every row from the stored records (a store made before the hour table).
    static void rebuild(Database& db);

    // The statements, one per line, that turn the CTE `ev` (series columns, hour_ms,
    // t, dl, dc, df: one row per start or end) into the CTE `hs` of hour rows
    // (series, hour_ms, delta, opened, head_open, head_starts, starts, rise, rise_at, area).
    static std::string statsFromEvents(const std::string& series);

    static std::int64_t hourOf(std::int64_t ms);

private:
    struct Event {
        std::int64_t t;
        std::int64_t useKey;
        std::int64_t licenses; // + at a start, - at an end
        std::int32_t series;
        bool start;
    };
    std::size_t maxEvents_;
    bool overflowed_ = false;
    std::vector<Event> events_;
    std::set<std::int64_t> hours_;
    std::unordered_map<std::string, std::int32_t> seriesIds_;
    std::vector<std::vector<std::string>> series_;
};

} // namespace Nexlor::Usage
