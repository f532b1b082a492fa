#include "UsageHours.h"

#include "UtcTime.h"

#include <algorithm>
#include <tuple>

namespace Nexlor::Usage {

namespace {

const char* const kColumns = "product, feature, feature_version, status, hour_ms, delta, opened, head_open, head_starts,"
                             " starts, rise, rise_at, area";
const char* const kKey = "product, feature, feature_version, status, hour_ms";
const char* const kUpdate = " ON CONFLICT (product, feature, feature_version, status, hour_ms) DO UPDATE SET"
                            " delta = excluded.delta, opened = excluded.opened, head_open = excluded.head_open,"
                            " head_starts = excluded.head_starts, starts = excluded.starts, rise = excluded.rise,"
                            " rise_at = excluded.rise_at, area = excluded.area";

// The UTC hour of an instant in SQL (both engines truncate % towards zero).
std::string hourSql(const std::string& column) {
    return "(" + column + " - ((" + column + " % 3600000) + 3600000) % 3600000)";
}

bool sameSeries(const std::vector<std::string>& series, const UsageRecord& r) {
    return series[0] == r.product && series[1] == r.feature && series[2] == r.featureVersion && series[3] == r.status;
}

// Runs `write` over each run of consecutive hours of the set, [from, to).
template <class Write> void byRuns(const std::set<std::int64_t>& hours, Write write) {
    for (auto it = hours.begin(); it != hours.end();) {
        std::int64_t from = *it, to = from + UtcTime::kHourMs;
        for (++it; it != hours.end() && *it == to; ++it) to += UtcTime::kHourMs;
        write(from, to);
    }
}

} // namespace

std::int64_t UsageHours::hourOf(std::int64_t ms) {
    return ms - ((ms % UtcTime::kHourMs) + UtcTime::kHourMs) % UtcTime::kHourMs;
}

void UsageHours::start(std::size_t maxEvents) {
    maxEvents_ = maxEvents;
    overflowed_ = false;
    events_.clear();
    hours_.clear();
    unsure_.clear();
    ends_.clear();
    seriesIds_.clear();
    series_.clear();
    lastSeries_ = -1;
}

bool UsageHours::add(const UsageRecord& r) {
    const bool hasLength = r.endMs > r.startMs;
    // Records of one series mostly follow each other.
    if (lastSeries_ < 0 || !sameSeries(series_[static_cast<std::size_t>(lastSeries_)], r)) {
        std::string key = r.product + '\0' + r.feature + '\0' + r.featureVersion + '\0' + r.status;
        auto [it, added] = seriesIds_.emplace(std::move(key), static_cast<std::int32_t>(series_.size()));
        if (added) series_.push_back({r.product, r.feature, r.featureVersion, r.status});
        lastSeries_ = it->second;
    }
    hours_.insert(hourOf(r.startMs));
    if (hasLength) hours_.insert(hourOf(r.endMs));
    if (overflowed_) return false;
    if (events_.size() + 2 > maxEvents_) {
        // Past the bound every hour of the file is written and marked from the store.
        overflowed_ = true;
        events_ = {};
        ends_ = {};
        return false;
    }
    const bool continues = ends_.count({r.useKey, r.startMs}) > 0;
    if (!hasLength) {
        if (!continues) unsure_.insert(hourOf(r.startMs));
        return continues;
    }
    ends_.insert({r.useKey, r.endMs});
    events_.push_back({r.startMs, hourOf(r.startMs), r.useKey, r.licenses, lastSeries_, true, continues});
    events_.push_back({r.endMs, hourOf(r.endMs), r.useKey, -r.licenses, lastSeries_, false, false});
    return continues;
}

void UsageHours::write(Database& db) {
    // An hour that no other file touched is marked and written from this file's
    // records; the others again from the store, for the series of this file.
    std::set<std::int64_t> fresh, shared;
    for (std::int64_t hour : hours_) (!touch(db, hour) && !overflowed_ ? fresh : shared).insert(hour);
    keepSeries(db);
    std::set<std::int64_t> unsure = shared;
    unsure.insert(unsure_.begin(), unsure_.end());
    byRuns(unsure, [&](std::int64_t from, std::int64_t to) { markFromStore(db, from, to); });
    writeFresh(db, fresh);
    byRuns(shared, [&](std::int64_t from, std::int64_t to) { writeFromStore(db, from, to, true); });
}

void UsageHours::writeFresh(Database& db, const std::set<std::int64_t>& hours) {
    if (hours.empty()) return;
    // The events of these hours first, by series, hour and instant (a series'
    // rows then go into one place of the table); at one instant the ends first.
    auto end = std::partition(events_.begin(), events_.end(), [&](const Event& e) { return hours.count(e.hour) > 0; });
    std::vector<Event>& events = events_;
    events.erase(end, events.end());
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.series, a.hour, a.t, a.start) < std::tie(b.series, b.hour, b.t, b.start);
    });
    auto insert = db.prepare(std::string("INSERT INTO usage_hour (") + kColumns +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" + kUpdate);
    auto mark = db.prepare("UPDATE usage_record SET continues = 1 WHERE start_ms = ? AND use_key = ? AND continues = 0");
    std::vector<std::int64_t> endsNow; // use keys of the pieces ending at the instant in hand
    for (std::size_t i = 0; i < events.size();) {
        const std::int64_t hour = events[i].hour;
        const std::int32_t series = events[i].series;
        std::int64_t delta = 0, opened = 0, headOpen = 0, headStarts = 0, starts = 0, area = 0;
        bool any = false;
        std::int64_t rise = 0, riseAt = hour;
        for (; i < events.size() && events[i].series == series && events[i].hour == hour;) {
            const std::int64_t t = events[i].t;
            std::int64_t change = 0, count = 0, firsts = 0;
            endsNow.clear();
            for (; i < events.size() && events[i].series == series && events[i].t == t; ++i) {
                const Event& e = events[i];
                change += e.licenses;
                if (!e.start) {
                    --count;
                    endsNow.push_back(e.useKey);
                    continue;
                }
                ++count;
                if (std::find(endsNow.begin(), endsNow.end(), e.useKey) == endsNow.end()) {
                    ++firsts;
                } else if (!e.marked) {
                    // Its piece before came later in the file.
                    mark->bind(1, e.t);
                    mark->bind(2, e.useKey);
                    mark->step();
                    mark->reset();
                }
            }
            delta += change;
            opened += count;
            area += change * (hour + UtcTime::kHourMs - t);
            if (t == hour) {
                headOpen = count;
                headStarts = firsts;
            } else {
                starts += firsts;
            }
            // The level at h is a candidate only when nothing happens at h; then it is the one in hand.
            if ((!any && t == hour) || delta > rise) {
                rise = delta;
                riseAt = t;
            }
            any = true;
        }
        int k = 0;
        for (const auto& text : series_[static_cast<std::size_t>(series)]) insert->bindStable(++k, text);
        for (std::int64_t value : {hour, delta, opened, headOpen, headStarts, starts, rise, riseAt, area})
            insert->bind(++k, value);
        insert->step();
        insert->reset();
    }
}

bool UsageHours::touch(Database& db, std::int64_t hour) {
    auto insert = db.prepare("INSERT INTO touched_hour (hour_ms) VALUES (?) ON CONFLICT DO NOTHING");
    insert->bind(1, hour);
    insert->step();
    return insert->changes() == 0;
}

std::string UsageHours::statsFromEvents(const std::string& s) {
    // g: the changes at each instant; w: the running level inside the hour and
    // its highest value; the rest by hour.
    return " g AS (SELECT " + s + ", hour_ms, t, SUM(dl) AS d, SUM(dc) AS c, SUM(df) AS f FROM ev"
           " GROUP BY " + s + ", hour_ms, t),"
           " w AS (SELECT " + s + ", hour_ms, t, d, c, f,"
           " SUM(d) OVER (PARTITION BY " + s + ", hour_ms ORDER BY t ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS r"
           " FROM g),"
           " m AS (SELECT " + s + ", hour_ms, t, d, c, f, r, MAX(r) OVER (PARTITION BY " + s + ", hour_ms) AS top FROM w),"
           " a AS (SELECT " + s + ", hour_ms, SUM(d) AS delta, SUM(c) AS opened,"
           " SUM(CASE WHEN t = hour_ms THEN c ELSE 0 END) AS head_open,"
           " SUM(CASE WHEN t = hour_ms THEN f ELSE 0 END) AS head_starts,"
           " SUM(CASE WHEN t > hour_ms THEN f ELSE 0 END) AS starts,"
           " SUM(d * (hour_ms + 3600000 - t)) AS area, MAX(top) AS top, MIN(t) AS first_t,"
           " MIN(CASE WHEN r = top THEN t END) AS top_at FROM m GROUP BY " + s + ", hour_ms),"
           " hs AS (SELECT " + s + ", hour_ms, delta, opened, head_open, head_starts, starts,"
           " CASE WHEN first_t > hour_ms AND top < 0 THEN 0 ELSE top END AS rise,"
           " CASE WHEN first_t > hour_ms AND top <= 0 THEN hour_ms ELSE top_at END AS rise_at, area FROM a)";
}

void UsageHours::writeFromStore(Database& db, std::int64_t fromHour, std::int64_t toHour, bool loadSeriesOnly) {
    const std::string only = loadSeriesOnly ? ofLoadSeries() : "";
    const std::string s = "product, feature, feature_version, status";
    // A piece is a first piece unless it continues one; its start and its end
    // each fall in the hour that holds them.
    auto write = db.prepare(
        "WITH ev AS (SELECT " + s + ", " + hourSql("start_ms") + " AS hour_ms, start_ms AS t, licenses AS dl, 1 AS dc,"
        " CASE WHEN continues = 0 THEN 1 ELSE 0 END AS df FROM usage_record"
        " WHERE start_ms >= ? AND start_ms < ? AND end_ms > start_ms" + only +
        " UNION ALL SELECT " + s + ", " + hourSql("end_ms") + ", end_ms, -licenses, -1, 0 FROM usage_record"
        " WHERE end_ms >= ? AND end_ms < ? AND end_ms > start_ms" + only + ")," +
        statsFromEvents(s) + " INSERT INTO usage_hour (" + kColumns + ") SELECT " + kColumns +
        " FROM hs WHERE true" + kUpdate);
    int k = 0;
    for (std::int64_t value : {fromHour, toHour, fromHour, toHour}) write->bind(++k, value);
    write->step();
}

void UsageHours::keepSeries(Database& db) const {
    db.execute("CREATE TEMP TABLE IF NOT EXISTS load_series (product TEXT NOT NULL, feature TEXT NOT NULL,"
               " feature_version TEXT NOT NULL, status TEXT NOT NULL)");
    db.execute("DELETE FROM load_series");
    auto insert = db.prepare("INSERT INTO load_series (product, feature, feature_version, status) VALUES (?, ?, ?, ?)");
    for (const auto& series : series_) {
        int k = 0;
        for (const auto& text : series) insert->bind(++k, text);
        insert->step();
        insert->reset();
    }
}

std::string UsageHours::ofLoadSeries() {
    return " AND EXISTS (SELECT 1 FROM load_series f WHERE f.product = usage_record.product AND f.feature ="
           " usage_record.feature AND f.feature_version = usage_record.feature_version AND f.status = usage_record.status)";
}

void UsageHours::markFromStore(Database& db, std::int64_t fromHour, std::int64_t toHour) {
    auto mark = db.prepare("UPDATE usage_record SET continues = 1 WHERE start_ms >= ? AND start_ms < ? AND continues = 0" +
                           ofLoadSeries() +
                           " AND EXISTS (SELECT 1 FROM usage_record p WHERE p.use_key = usage_record.use_key"
                           " AND p.end_ms = usage_record.start_ms AND p.end_ms > p.start_ms)");
    mark->bind(1, fromHour);
    mark->bind(2, toHour);
    mark->step();
}

void UsageHours::rebuild(Database& db) {
    for (const char* column : {"start_ms", "end_ms"}) {
        db.execute("INSERT INTO touched_hour (hour_ms) SELECT DISTINCT " + hourSql(column) +
                   " FROM usage_record WHERE true ON CONFLICT DO NOTHING");
    }
    auto span = db.prepare("SELECT MIN(start_ms), MAX(end_ms) FROM usage_record WHERE end_ms > start_ms");
    if (!span->step() || span->isNull(0)) return;
    std::int64_t from = hourOf(span->integer(0)), last = span->integer(1);
    // A week at a time, so that the store's engine keeps little at once.
    constexpr std::int64_t kStep = 7 * UtcTime::kDayMs;
    for (std::int64_t at = from; at <= last; at += kStep) writeFromStore(db, at, at + kStep, false);
}

} // namespace Nexlor::Usage
