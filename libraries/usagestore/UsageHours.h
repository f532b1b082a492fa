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
// A load computes the rows of the hours its file alone touches (touched_hour
// holds the hours of every loaded start and end, also of pieces without
// length) from the records it read (fresh hours); an hour other files touched too is computed
// again from the store, in SQL. The same split serves the marks of pieces
// that continue a use (usage_record.continues): a piece continues a use when a
// piece with its use key and a length ends where it starts; both are in the
// hour of that instant, so a fresh hour's marks follow from the file alone.
#pragma once

#include "Database.h"
#include "UsageRecord.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Nexlor::Usage {

class UsageHours {
public:
    // Starts a file afresh; it holds at most this many starts and ends, a
    // larger file is computed from the store.
    void start(std::size_t maxEvents);

    // Takes a record in; true when it continues a piece added before it.
    bool add(const UsageRecord& record);
    // Last of a file, after its records are stored: marks the pieces that
    // continue a piece and writes the rows of every hour the file touched.
    // It uses up the records held.
    void write(Database& db);
    // Writes every row from the stored records (a store made before the hour table).
    static void rebuild(Database& db);

    // The statements, one per line, that turn the CTE `ev` (series columns, hour_ms,
    // t, dl, dc, df: one row per start or end) into the CTE `hs` of hour rows
    // (series, hour_ms, delta, opened, head_open, head_starts, starts, rise, rise_at, area).
    static std::string statsFromEvents(const std::string& series);

    static std::int64_t hourOf(std::int64_t ms);

private:
    // Writes the rows of the hours (which no other file touched) from the
    // records added, and marks their pieces that continue a piece added after them.
    void writeFresh(Database& db, const std::set<std::int64_t>& hours);
    // Writes the series of the records added into the session's table
    // load_series: only their marks and hour rows can change by this file.
    void keepSeries(Database& db) const;
    // Marks the stored pieces of the series in load_series starting in
    // [fromHour, toHour) that continue a piece.
    static void markFromStore(Database& db, std::int64_t fromHour, std::int64_t toHour);
    // Records that a file touches the hour; whether one loaded before touched it.
    static bool touch(Database& db, std::int64_t hour);
    // Writes again, from the stored records, the rows of the hours in
    // [fromHour, toHour): of the series in load_series, or of all.
    static void writeFromStore(Database& db, std::int64_t fromHour, std::int64_t toHour, bool loadSeriesOnly);
    // The condition that keeps the records of the series in load_series.
    static std::string ofLoadSeries();
    struct Event {
        std::int64_t t;
        std::int64_t hour;
        std::int64_t useKey;
        std::int64_t licenses; // + at a start, - at an end
        std::int32_t series;
        bool start;
        bool marked; // a start stored as continuing
    };
    struct EndHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.first) * 31 + static_cast<std::uint64_t>(k.second));
        }
    };
    std::size_t maxEvents_ = 0;
    bool overflowed_ = false;
    std::vector<Event> events_;
    std::set<std::int64_t> hours_, unsure_;
    // (use key, end) of the pieces with a length added so far.
    std::unordered_set<std::pair<std::int64_t, std::int64_t>, EndHash> ends_;
    std::unordered_map<std::string, std::int32_t> seriesIds_;
    std::vector<std::vector<std::string>> series_;
    std::int32_t lastSeries_ = -1;
};

} // namespace Nexlor::Usage
