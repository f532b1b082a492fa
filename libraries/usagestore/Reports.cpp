/*
 * Builds and runs the report queries over the usage tables and turns their rows into text tables.
 * The peak-based reports (peak, heatmap and utilisation) work inside a Transaction in two stages.
 * First, fillPeriods writes whole periods into the session's temporary report_period table. Then
 * peakQuery builds one WITH query over those periods, ending in a SELECT that each report
 * supplies. The hours and denials reports query usage_record directly. filterSql and bindFilter
 * must stay in step: one writes a "?" per filter value, the other binds the values in the same
 * order. Each row goes through emit, to the sink if one was given, otherwise into the table.
 */
#include "Reports.h"

#include "UsageHours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Nexlor::Usage {

namespace {

// These bounds stand in when the filter has no from or to.
constexpr std::int64_t kEarliest = 0;
// The columns of an hour row that add up over rows, and its hour.
const std::vector<std::string> kSums = {"hour_ms", "delta", "opened", "head_open", "head_starts", "starts", "area"};
constexpr std::int64_t kLatest = 253402300800000LL; // 10000-01-01

// With {"product", "feature"} and prefix "p.", gives "p.product, p.feature"; an empty list gives
// empty text.
std::string joined(const std::vector<std::string>& names, const std::string& prefix) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + prefix + name;
    return text;
}

// Each name adds one equality, such as " AND m.product = p.product".
std::string sameSeries(const std::vector<std::string>& names, const std::string& a, const std::string& b) {
    std::string text;
    for (const auto& name : names) text += " AND " + a + "." + name + " = " + b + "." + name;
    return text;
}

// placeholders(3) is "?, ?, ?", and 0 gives empty text.
std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

// The licenses of a piece inside [lower, upper): written with CASE, which both engines share.
std::string clippedMs(const std::string& lower, const std::string& upper) {
    // Example: a piece from 10 to 50 with 2 licenses, clipped to [20, 40), gives 2 * (40 - 20) =
    // 40. The upper bound appears twice and then the lower bound twice, which fixes the order of
    // binding.
    return "licenses * ((CASE WHEN end_ms < " + upper + " THEN end_ms ELSE " + upper + " END) - (CASE WHEN start_ms > " +
           lower + " THEN start_ms ELSE " + lower + " END))";
}

// Empty text, as a NULL reads, gives 0; "123.000" is cut at the point and gives 123.
std::int64_t number(const std::string& text) {
    if (text.empty()) return 0;
    // PostgreSQL sums come back as numeric texts; whole numbers only here.
    return std::stoll(text.substr(0, text.find('.')));
}

} // namespace

// Converts a total of license-milliseconds to hours with three decimals. Plain integer texts take
// an exact path, and other texts are parsed as long double.
std::string licenseHoursText(const std::string& licenseMs) {
    char text[64];
    // At most 18 digits always fit in a signed 64-bit integer, so only such texts are parsed
    // exactly.
    bool whole = !licenseMs.empty() && licenseMs.size() <= 18 &&
                 licenseMs.find_first_not_of("0123456789") == std::string::npos;
    if (whole || licenseMs.empty()) {
        // Dividing milliseconds by 3600 gives milli-hours, and adding 1800 first rounds half up.
        // Example: 5400000 gives 5401800 / 3600 = 1500, which is written "1.500"; an empty text
        // gives "0.000".
        std::int64_t milli = (number(licenseMs) + 1800) / 3600;
        std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(milli / 1000),
                      static_cast<long long>(milli % 1000));
        return text;
    }
    // Sums past 64 bits: SQLite gives them as floating point ("1.728e+21"),
    // PostgreSQL as long numbers; they are written to the precision they have.
    long double milli = std::floor((std::strtold(licenseMs.c_str(), nullptr) + 1800) / 3600);
    // The integer part is milli / 1000 and the three decimals are its remainder, so 1500
    // milli-hours again print as "1.500".
    std::snprintf(text, sizeof text, "%.0Lf.%03d", std::floor(milli / 1000), static_cast<int>(std::fmod(milli, 1000.0L)));
    return text;
}

// A sink takes each row as it is produced; without one the rows collect in the table.
void Reports::emit(ReportTable& table, std::vector<std::string>&& row) const {
    if (sink_) sink_(table, std::move(row));
    else table.rows.push_back(std::move(row));
}

// The table is TEMP, so each connection holds its own periods. IF NOT EXISTS lets the call repeat
// on one connection.
void Reports::prepareSession(Database& db) {
    db.execute("CREATE TEMP TABLE IF NOT EXISTS report_period (period_start BIGINT PRIMARY KEY, period_end BIGINT NOT NULL)");
    db.execute("CREATE INDEX IF NOT EXISTS report_period_end ON report_period (period_end)");
}

// With a prefix, feature is compared as the expression "p.feature || ''", so the engine cannot use
// an index on feature there and keeps to the time index the header speaks of.
std::string Reports::filterSql(const ReportFilter& filter, const std::string& table) const {
    std::string sql;
    if (filter.feature) sql += " AND " + table + "feature" + (table.empty() ? "" : " || ''") + " = ?";
    if (!filter.denied.empty()) sql += " AND " + table + "status NOT IN (" + placeholders(filter.denied.size()) + ")";
    return sql;
}

// Binds from index + 1 on and returns the last index used, so calls chain. Example: with a feature
// and two denied values, starting at 1 it binds 2, 3 and 4 and returns 4.
int Reports::bindFilter(Statement& statement, int index, const ReportFilter& filter) const {
    if (filter.feature) statement.bind(++index, *filter.feature);
    for (const auto& value : filter.denied) statement.bind(++index, value);
    return index;
}

Reports::Range Reports::fillPeriods(UtcTime::Period by, const ReportFilter& filter) {
    Range range;
    std::int64_t from = filter.from.value_or(kEarliest), to = filter.to.value_or(kLatest);
    // The hours with starts or ends of the series asked for bound the periods.
    auto span = db_.prepare("SELECT MIN(hour_ms), MAX(hour_ms) FROM usage_hour WHERE 1 = 1" + filterSql(filter));
    // The span statement's placeholders come only from filterSql, so binding starts at 0.
    bindFilter(*span, 0, filter);
    // The periods of an earlier report in this session are removed before any early return, so an
    // empty range leaves the table empty.
    db_.execute("DELETE FROM report_period");
    // With no matching hour rows, MIN is NULL and the range stays empty.
    if (!span->step() || span->isNull(0)) return range;
    // Starts at the later of from and the first hour, floored to the start of its period.
    from = UtcTime::floorTo(by, std::max(from, span->integer(0)));
    // The last hour row covers one more hour. Example: hours at 0 and 7200000 by Hour, with no
    // filter, give from 0 and last 10800000, which makes three periods.
    std::int64_t last = std::min(to, span->integer(1) + UtcTime::kHourMs);
    if (from >= last) return range;
    range.from = from;
    range.empty = false;
    // Rows are written many to a statement: a round trip per period would be slow on a remote engine.
    constexpr int kBatch = 200;
    std::vector<std::pair<std::int64_t, std::int64_t>> periods;
    // The last period may end past last; range.to takes its end, so the range is always whole
    // periods.
    for (std::int64_t start = from; start < last; start = UtcTime::nextAfter(by, start))
        periods.emplace_back(start, UtcTime::nextAfter(by, start));
    range.to = periods.empty() ? from : periods.back().second;
    std::unique_ptr<Statement> full;
    // Full batches of 200 share one prepared statement, reset before each use, while the last
    // shorter batch gets its own. Example: 450 periods make two full inserts and one of 50.
    for (std::size_t at = 0; at < periods.size(); at += kBatch) {
        std::size_t n = std::min<std::size_t>(kBatch, periods.size() - at);
        std::string sql = "INSERT INTO report_period (period_start, period_end) VALUES ";
        for (std::size_t i = 0; i < n; ++i) sql += i ? ", (?, ?)" : "(?, ?)";
        std::unique_ptr<Statement> batch;
        Statement* insert;
        if (n == kBatch) {
            if (!full) full = db_.prepare(sql);
            full->reset();
            insert = full.get();
        } else {
            batch = db_.prepare(sql);
            insert = batch.get();
        }
        for (std::size_t i = 0; i < n; ++i) {
            insert->bind(static_cast<int>(2 * i + 1), periods[at + i].first);
            insert->bind(static_cast<int>(2 * i + 2), periods[at + i].second);
        }
        // A single step runs the INSERT, which returns no rows.
        insert->step();
    }
    return range;
}

// Builds one WITH query over the hour rows, the records and report_period, ending in finalSelect.
// The statement it returns has all its values bound and has not been stepped yet.
std::unique_ptr<Statement> Reports::peakQuery(UtcTime::Period by, const ReportFilter& filter, const Range& range,
                                              const std::vector<std::string>& series, const std::string& finalSelect) {
    const std::string S = joined(series, "");
    const std::string hourSums = "SUM(delta) AS delta, SUM(opened) AS opened, SUM(head_open) AS head_open,"
                                 " SUM(head_starts) AS head_starts, SUM(starts) AS starts, SUM(area) AS area";
    // hb: the hour rows of the series asked for. Where several rows make one
    // (statuses or versions taken together) the hour's row is made again from
    // the records of that hour (mh, ev, hs: each such hour
    // read once through the time indexes, CROSS JOIN keeping SQLite from
    // reading every record instead; "+hour_ms" reads the hour table in the
    // order of its key, not through its index of hours).
    // r: the level and the pieces in use before each hour (the sums over the
    // earlier hours) and the next hour with starts or ends.
    // item: each hour with starts or ends, and the hours after it up to the
    // next such hour while pieces are in use (the level stays the same there).
    // placed: the items in the periods; outcome: the periods' rows (where no
    // item holds a period's start, nothing is in use then: a level of 0 there).
    std::string sql =
        "WITH hb AS (SELECT " + S + ", hour_ms, " + hourSums + ", MAX(rise) AS rise, MIN(rise_at) AS rise_at,"
        " COUNT(*) AS n FROM usage_hour WHERE +hour_ms < ?" + filterSql(filter) + " GROUP BY " + S + ", hour_ms),"
        " multi AS (SELECT " + S + ", hour_ms FROM hb WHERE n > 1),"
        " mh AS (SELECT DISTINCT hour_ms FROM multi),"
        " ev AS (SELECT " + joined(series, "p.") + ", h.hour_ms, p.start_ms AS t, p.licenses AS dl, 1 AS dc,"
        " CASE WHEN p.continues = 0 THEN 1 ELSE 0 END AS df FROM mh h CROSS JOIN usage_record p"
        " WHERE p.start_ms >= h.hour_ms AND p.start_ms < h.hour_ms + 3600000 AND p.end_ms > p.start_ms" +
        filterSql(filter, "p.") + " AND EXISTS (SELECT 1 FROM multi m WHERE m.hour_ms = h.hour_ms" +
        sameSeries(series, "m", "p") + ")"
        " UNION ALL SELECT " + joined(series, "p.") + ", h.hour_ms, p.end_ms, -p.licenses, -1, 0 FROM mh h"
        " CROSS JOIN usage_record p WHERE p.end_ms >= h.hour_ms AND p.end_ms < h.hour_ms + 3600000"
        " AND p.end_ms > p.start_ms" + filterSql(filter, "p.") + " AND EXISTS (SELECT 1 FROM multi m"
        " WHERE m.hour_ms = h.hour_ms" + sameSeries(series, "m", "p") + ")),"  +
        UsageHours::statsFromEvents(S) + ","
        " fixed AS (SELECT " + S + ", " + joined(kSums, "") + ", rise, rise_at FROM hb WHERE n = 1"
        " UNION ALL SELECT " + S + ", " + joined(kSums, "") + ", rise, rise_at FROM hs),"
        " r AS (SELECT " + S + ", hour_ms, delta, opened, head_open, head_starts, starts, area, rise, rise_at,"
        " SUM(delta) OVER w - delta AS lb, SUM(opened) OVER w - opened AS ob,"
        " LEAD(hour_ms) OVER (PARTITION BY " + S + " ORDER BY hour_ms) AS next_hour FROM fixed"
        " WINDOW w AS (PARTITION BY " + S + " ORDER BY hour_ms ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)),"
        " item AS (SELECT " + S + ", hour_ms AS a, hour_ms + 3600000 AS e, lb + rise AS cand, rise_at AS cand_at,"
        " lb * 3600000 + area AS lic, ob + head_open AS open_a, starts, head_starts, 0 AS level FROM r"
        " WHERE hour_ms >= CAST(? AS BIGINT)"
        " UNION ALL SELECT " + S + ", hour_ms + 3600000, COALESCE(next_hour, CAST(? AS BIGINT)), lb + delta, NULL, 0,"
        " ob + opened, 0, 0, lb + delta FROM r"
        " WHERE ob + opened > 0 AND COALESCE(next_hour, CAST(? AS BIGINT)) > hour_ms + 3600000),"
        " placed AS (SELECT q.period_start AS ps, q.period_end AS pe, " + joined(series, "i.") +
        ", i.a, i.e, i.cand, i.cand_at, i.lic, i.open_a, i.starts, i.head_starts, i.level FROM item i"
        " JOIN report_period q ON q.period_start > i.a - CAST(? AS BIGINT) AND q.period_start < i.e AND q.period_end > i.a),"
        " vals AS (SELECT ps, " + S + ", a, cand,"
        " CASE WHEN cand_at IS NULL THEN (CASE WHEN a > ps THEN a ELSE ps END) ELSE cand_at END AS at,"
        " CASE WHEN cand_at IS NULL THEN level * ((CASE WHEN e < pe THEN e ELSE pe END) - (CASE WHEN a > ps THEN a ELSE ps END))"
        " ELSE lic END AS lic,"
        " (CASE WHEN a <= ps AND e > ps THEN open_a ELSE 0 END) + starts + (CASE WHEN a > ps THEN head_starts ELSE 0 END) AS u,"
        " MAX(cand) OVER (PARTITION BY ps, " + S + ") AS top FROM placed),"
        " outcome AS (SELECT ps AS period_start, " + S + ","
        " CASE WHEN MIN(a) > ps AND MAX(top) < 0 THEN 0 ELSE MAX(top) END AS peak,"
        " CASE WHEN MIN(a) > ps AND MAX(top) <= 0 THEN ps ELSE MIN(CASE WHEN cand = top THEN at END) END AS peak_at,"
        " SUM(lic) AS licence_ms, SUM(u) AS uses FROM vals GROUP BY ps, " + S + " HAVING SUM(u) > 0) " +
        finalSelect;
    // Every value is a placeholder; only column names and fixed SQL are spliced into the text.
    auto statement = db_.prepare(sql);
    int i = 0;
    // Binds follow the "?"s of the text in order. The first is hb's hour bound, range.to. The
    // filter comes three times: for hb and for the two halves of ev. Then come the first item
    // hour, range.to twice for an hour with no next hour, and the longest period of `by` for the
    // join in placed.
    statement->bind(++i, range.to);
    i = bindFilter(*statement, i, filter);
    i = bindFilter(*statement, i, filter);
    i = bindFilter(*statement, i, filter);
    for (std::int64_t value : {range.from, range.to, range.to, UtcTime::longest(by)}) statement->bind(++i, value);
    return statement;
}

ReportTable Reports::peak(UtcTime::Period by, const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"period_start", ReportTable::Time}, {"product", ReportTable::Text},
                     {"feature", ReportTable::Text},      {"feature_version", ReportTable::Text},
                     {"peak_licenses", ReportTable::Integer}, {"peak_at", ReportTable::Time},
                     {"license_hours", ReportTable::Decimal}, {"uses", ReportTable::Integer}};
    // tx stays alive until return, so it spans both filling the periods and reading them back.
    Transaction tx(db_);
    Range range = fillPeriods(by, filter);
    // With no usage in range, the table keeps its columns and has no rows.
    if (range.empty) return table;
    std::vector<std::string> series = {"product", "feature", "feature_version"};
    auto query = peakQuery(by, filter, range, series,
                           "SELECT period_start, product, feature, feature_version, peak, peak_at, licence_ms, uses"
                           " FROM outcome ORDER BY period_start, product, feature, feature_version");
    // Peaks, totals and uses go through number and licenseHoursText, because PostgreSQL returns
    // sums as numeric text.
    while (query->step())
        emit(table, {UtcTime::format(query->integer(0)), query->text(1), query->text(2), query->text(3),
                              std::to_string(number(query->text(4))), UtcTime::format(query->integer(5)),
                              licenseHoursText(query->text(6)), std::to_string(number(query->text(7)))});
    return table;
}

ReportTable Reports::heatmap(const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"product", ReportTable::Text},
                     {"feature", ReportTable::Text},
                     {"weekday", ReportTable::Integer},
                     {"hour", ReportTable::Integer},
                     {"peak_licenses", ReportTable::Integer}};
    Transaction tx(db_);
    // Hour periods make each outcome row a single hour, which the final SELECT groups by weekday
    // and hour of day.
    Range range = fillPeriods(UtcTime::Period::Hour, filter);
    if (range.empty) return table;
    // 1970-01-01 was a Thursday: day number + 3, modulo 7, counts from Monday.
    auto query = peakQuery(UtcTime::Period::Hour, filter, range, {"product", "feature"},
                           "SELECT product, feature, (period_start / 86400000 + 3) % 7 AS weekday,"
                           " (period_start / 3600000) % 24 AS hour_of_day, MAX(peak) AS peak FROM outcome"
                           " GROUP BY product, feature, (period_start / 86400000 + 3) % 7, (period_start / 3600000) % 24"
                           " ORDER BY product, feature, weekday, hour_of_day");
    while (query->step())
        emit(table, {query->text(0), query->text(1), std::to_string(query->integer(2)),
                              std::to_string(query->integer(3)), std::to_string(number(query->text(4)))});
    return table;
}

ReportTable Reports::utilisation(UtcTime::Period by, const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"period_start", ReportTable::Time},     {"product", ReportTable::Text},
                     {"feature", ReportTable::Text},          {"peak_licenses", ReportTable::Integer},
                     {"owned_licenses", ReportTable::Integer}, {"peak_percent", ReportTable::Decimal}};
    Transaction tx(db_);
    Range range = fillPeriods(by, filter);
    if (range.empty) return table;
    // The LEFT JOIN keeps features that have no owned count.
    auto query = peakQuery(by, filter, range, {"product", "feature"},
                           "SELECT o.period_start, o.product, o.feature, o.peak, w.licenses FROM outcome o"
                           " LEFT JOIN owned_licenses w ON w.feature = o.feature"
                           " ORDER BY o.period_start, o.product, o.feature");
    while (query->step()) {
        std::int64_t peak = number(query->text(3));
        std::string owned, percent;
        // With no owned count, owned and percent stay empty; with 0 owned, only percent stays
        // empty. Example: a peak of 3 with 4 owned gives "75.0".
        if (!query->isNull(4)) {
            std::int64_t count = query->integer(4);
            owned = std::to_string(count);
            if (count > 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", 100.0 * static_cast<double>(peak) / static_cast<double>(count));
                percent = text;
            }
        }
        emit(table, {UtcTime::format(query->integer(0)), query->text(1), query->text(2), std::to_string(peak),
                              owned, percent});
    }
    return table;
}

ReportTable Reports::hours(Grouping grouping, const ReportFilter& filter) {
    std::vector<std::string> keys, names;
    // Each grouping sets the columns that are grouped (keys) and the names of the report columns
    // (names).
    switch (grouping) {
    case Grouping::Feature:
        keys = {"product", "feature"};
        names = keys;
        break;
    case Grouping::User:
        keys = {"user_name"};
        names = {"user"};
        break;
    case Grouping::Host:
        keys = {"host"};
        names = {"host"};
        break;
    }
    ReportTable table;
    for (const auto& name : names) table.columns.push_back({name, ReportTable::Text});
    table.columns.push_back({"license_hours", ReportTable::Decimal});
    table.columns.push_back({"uses", ReportTable::Integer});
    // The bounds are used as given here, not widened to whole periods.
    std::int64_t from = filter.from.value_or(kEarliest), to = filter.to.value_or(kLatest);
    const std::string K = joined(keys, "");
    // The records are restricted to pieces overlapping [from, to) that have positive length. A use
    // counts for each piece that begins it (continues = 0), and also for any piece that started at
    // or before from.
    auto query = db_.prepare("SELECT " + K + ", SUM(" + clippedMs("CAST(? AS BIGINT)", "CAST(? AS BIGINT)") +
                             ") AS licence_ms, SUM(CASE WHEN continues = 0 OR start_ms <= ? THEN 1 ELSE 0 END) AS uses"
                             " FROM usage_record WHERE start_ms < ? AND end_ms > ? AND end_ms > start_ms" +
                             filterSql(filter) + " GROUP BY " + K + " ORDER BY " + K);
    // The clipped length names the upper bound twice, then the lower bound twice.
    int i = 0;
    // After the clipped length come the uses condition (from), then start_ms < to and end_ms >
    // from.
    for (std::int64_t value : {to, to, from, from, from, to, from}) query->bind(++i, value);
    // The filter's "?"s follow, since filterSql ends the WHERE clause.
    bindFilter(*query, i, filter);
    while (query->step()) {
        std::vector<std::string> row;
        for (std::size_t k = 0; k < keys.size(); ++k) row.push_back(query->text(static_cast<int>(k)));
        row.push_back(licenseHoursText(query->text(static_cast<int>(keys.size()))));
        row.push_back(std::to_string(number(query->text(static_cast<int>(keys.size() + 1)))));
        emit(table, std::move(row));
    }
    return table;
}

ReportTable Reports::denials(const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"day", ReportTable::Time},
                     {"product", ReportTable::Text},
                     {"feature", ReportTable::Text},
                     {"denials", ReportTable::Integer}};
    // With no denied statuses there is nothing to count as a denial, so the table is returned
    // without rows.
    if (filter.denied.empty()) return table;
    // The query counts only records whose status is in the denied list and that begin a use
    // (continues = 0), grouping them by the UTC day of start_ms.
    std::string sql = "SELECT (start_ms / 86400000) * 86400000 AS day, product, feature, COUNT(*) AS denials"
                      " FROM usage_record WHERE start_ms >= ? AND start_ms < ? AND continues = 0 AND status IN (" +
                      placeholders(filter.denied.size()) + ")" + (filter.feature ? " AND feature = ?" : "") +
                      " GROUP BY (start_ms / 86400000) * 86400000, product, feature ORDER BY day, product, feature";
    auto query = db_.prepare(sql);
    // A denied use counts once, on the day it began; the days are whole, as the
    // periods of the other reports are.
    std::int64_t from = UtcTime::floorTo(UtcTime::Period::Day, filter.from.value_or(kEarliest));
    std::int64_t to = filter.to.value_or(kLatest);
    // A to within a day is moved up to the next midnight: 129600000 becomes 172800000, while a to
    // already at midnight stays.
    if (UtcTime::floorTo(UtcTime::Period::Day, to) != to) to = UtcTime::nextAfter(UtcTime::Period::Day, UtcTime::floorTo(UtcTime::Period::Day, to));
    int i = 0;
    query->bind(++i, from);
    query->bind(++i, to);
    // The status values bind before the feature, in the order their placeholders appear in the
    // text.
    for (const auto& value : filter.denied) query->bind(++i, value);
    if (filter.feature) query->bind(++i, *filter.feature);
    while (query->step())
        emit(table, {UtcTime::format(query->integer(0)), query->text(1), query->text(2),
                              std::to_string(query->integer(3))});
    return table;
}

} // namespace Nexlor::Usage
