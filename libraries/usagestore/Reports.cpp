#include "Reports.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Nexlor::Usage {

namespace {

constexpr std::int64_t kEarliest = 0;
constexpr std::int64_t kLatest = 253402300800000LL; // 10000-01-01

std::string joined(const std::vector<std::string>& names, const std::string& prefix) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + prefix + name;
    return text;
}

std::string sameSeries(const std::vector<std::string>& names, const std::string& a, const std::string& b) {
    std::string text;
    for (const auto& name : names) text += " AND " + a + "." + name + " = " + b + "." + name;
    return text;
}

std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

// The licenses of a piece inside [lower, upper): written with CASE, which both engines share.
std::string clippedMs(const std::string& lower, const std::string& upper) {
    return "licenses * ((CASE WHEN end_ms < " + upper + " THEN end_ms ELSE " + upper + " END) - (CASE WHEN start_ms > " +
           lower + " THEN start_ms ELSE " + lower + " END))";
}

std::int64_t number(const std::string& text) {
    if (text.empty()) return 0;
    // PostgreSQL sums come back as numeric texts; whole numbers only here.
    return std::stoll(text.substr(0, text.find('.')));
}

} // namespace

std::string licenseHoursText(const std::string& licenseMs) {
    std::int64_t ms = number(licenseMs);
    std::int64_t milli = (ms + 1800) / 3600;
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(milli / 1000), static_cast<long long>(milli % 1000));
    return text;
}

void Reports::prepareSession(Database& db) {
    db.execute("CREATE TEMP TABLE IF NOT EXISTS report_period (period_start BIGINT PRIMARY KEY, period_end BIGINT NOT NULL)");
    db.execute("CREATE INDEX IF NOT EXISTS report_period_end ON report_period (period_end)");
}

std::string Reports::filterSql(const ReportFilter& filter) const {
    std::string sql;
    if (filter.feature) sql += " AND feature = ?";
    if (!filter.denied.empty()) sql += " AND status NOT IN (" + placeholders(filter.denied.size()) + ")";
    return sql;
}

int Reports::bindFilter(Statement& statement, int index, const ReportFilter& filter) const {
    if (filter.feature) statement.bind(++index, *filter.feature);
    for (const auto& value : filter.denied) statement.bind(++index, value);
    return index;
}

Reports::Range Reports::fillPeriods(UtcTime::Period by, const ReportFilter& filter) {
    Range range;
    std::int64_t from = filter.from.value_or(kEarliest), to = filter.to.value_or(kLatest);
    auto span = db_.prepare("SELECT MIN(start_ms), MAX(end_ms) FROM usage_record"
                            " WHERE start_ms < ? AND end_ms > ? AND end_ms > start_ms" +
                            filterSql(filter));
    span->bind(1, to);
    span->bind(2, from);
    bindFilter(*span, 2, filter);
    db_.execute("DELETE FROM report_period");
    if (!span->step() || span->isNull(0)) return range;
    from = UtcTime::floorTo(by, std::max(from, span->integer(0)));
    std::int64_t last = std::min(to, span->integer(1));
    range.from = from;
    range.empty = false;
    // Rows are written many to a statement: a round trip per period would be slow on a remote engine.
    constexpr int kBatch = 200;
    std::vector<std::pair<std::int64_t, std::int64_t>> periods;
    for (std::int64_t start = from; start < last; start = UtcTime::nextAfter(by, start))
        periods.emplace_back(start, UtcTime::nextAfter(by, start));
    range.to = periods.empty() ? from : periods.back().second;
    std::unique_ptr<Statement> full;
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
        insert->step();
    }
    return range;
}

std::unique_ptr<Statement> Reports::peakQuery(UtcTime::Period by, const ReportFilter& filter, const Range& range,
                                              const std::vector<std::string>& series, const std::string& finalSelect) {
    const std::string S = joined(series, "");
    std::string sql =
        "WITH piece AS (SELECT " + S + ", licenses, start_ms, end_ms, continues FROM usage_record"
        " WHERE start_ms < ? AND end_ms > ? AND end_ms > start_ms" + filterSql(filter) + "),"
        " cover AS (SELECT q.period_start, q.period_end, " + joined(series, "p.") +
        ", p.licenses, p.start_ms, p.end_ms, p.continues FROM piece p JOIN report_period q"
        " ON q.period_end > p.start_ms AND q.period_start < p.end_ms AND q.period_end <= p.end_ms + CAST(? AS BIGINT)),"
        " totals AS (SELECT period_start, " + S + ", SUM(" + clippedMs("period_start", "period_end") + ") AS licence_ms,"
        " SUM(CASE WHEN continues = 0 OR start_ms <= period_start THEN 1 ELSE 0 END) AS uses"
        " FROM cover GROUP BY period_start, " + S + "),"
        " event AS (SELECT " + S + ", start_ms AS t, licenses AS delta FROM piece"
        " UNION ALL SELECT " + S + ", end_ms AS t, -licenses AS delta FROM piece"
        " UNION ALL SELECT " + S + ", period_start AS t, 0 AS delta FROM totals),"
        " running AS (SELECT " + S + ", t, SUM(delta) OVER (PARTITION BY " + S + " ORDER BY t) AS level FROM event),"
        " placed AS (SELECT q.period_start, " + joined(series, "r.") + ", r.t, r.level FROM running r JOIN report_period q"
        " ON q.period_start <= r.t AND q.period_end > r.t AND q.period_start > r.t - CAST(? AS BIGINT)),"
        " peak AS (SELECT period_start, " + S + ", MAX(level) AS peak FROM placed GROUP BY period_start, " + S + "),"
        " reached AS (SELECT k.period_start, " + joined(series, "k.") + ", k.peak, MIN(x.t) AS peak_at"
        " FROM peak k JOIN placed x ON x.period_start = k.period_start" + sameSeries(series, "x", "k") +
        " AND x.level = k.peak GROUP BY k.period_start, " + joined(series, "k.") + ", k.peak),"
        " outcome AS (SELECT t.period_start, " + joined(series, "t.") + ", r.peak, r.peak_at, t.licence_ms, t.uses"
        " FROM totals t JOIN reached r ON r.period_start = t.period_start" + sameSeries(series, "r", "t") + ") " +
        finalSelect;
    auto statement = db_.prepare(sql);
    int i = 0;
    statement->bind(++i, range.to);
    statement->bind(++i, range.from);
    i = bindFilter(*statement, i, filter);
    statement->bind(++i, UtcTime::longest(by));
    statement->bind(++i, UtcTime::longest(by));
    return statement;
}

ReportTable Reports::peak(UtcTime::Period by, const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"period_start", ReportTable::Time}, {"product", ReportTable::Text},
                     {"feature", ReportTable::Text},      {"feature_version", ReportTable::Text},
                     {"peak_licenses", ReportTable::Integer}, {"peak_at", ReportTable::Time},
                     {"license_hours", ReportTable::Decimal}, {"uses", ReportTable::Integer}};
    Transaction tx(db_);
    Range range = fillPeriods(by, filter);
    if (range.empty) return table;
    std::vector<std::string> series = {"product", "feature", "feature_version"};
    auto query = peakQuery(by, filter, range, series,
                           "SELECT period_start, product, feature, feature_version, peak, peak_at, licence_ms, uses"
                           " FROM outcome ORDER BY period_start, product, feature, feature_version");
    while (query->step())
        table.rows.push_back({UtcTime::format(query->integer(0)), query->text(1), query->text(2), query->text(3),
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
    Range range = fillPeriods(UtcTime::Period::Hour, filter);
    if (range.empty) return table;
    // 1970-01-01 was a Thursday: day number + 3, modulo 7, counts from Monday.
    auto query = peakQuery(UtcTime::Period::Hour, filter, range, {"product", "feature"},
                           "SELECT product, feature, (period_start / 86400000 + 3) % 7 AS weekday,"
                           " (period_start / 3600000) % 24 AS hour_of_day, MAX(peak) AS peak FROM outcome"
                           " GROUP BY product, feature, (period_start / 86400000 + 3) % 7, (period_start / 3600000) % 24"
                           " ORDER BY product, feature, weekday, hour_of_day");
    while (query->step())
        table.rows.push_back({query->text(0), query->text(1), std::to_string(query->integer(2)),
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
    auto query = peakQuery(by, filter, range, {"product", "feature"},
                           "SELECT o.period_start, o.product, o.feature, o.peak, w.licenses FROM outcome o"
                           " LEFT JOIN owned_licenses w ON w.feature = o.feature"
                           " ORDER BY o.period_start, o.product, o.feature");
    while (query->step()) {
        std::int64_t peak = number(query->text(3));
        std::string owned, percent;
        if (!query->isNull(4)) {
            std::int64_t count = query->integer(4);
            owned = std::to_string(count);
            if (count > 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", 100.0 * static_cast<double>(peak) / static_cast<double>(count));
                percent = text;
            }
        }
        table.rows.push_back({UtcTime::format(query->integer(0)), query->text(1), query->text(2), std::to_string(peak),
                              owned, percent});
    }
    return table;
}

ReportTable Reports::hours(Grouping grouping, const ReportFilter& filter) {
    std::vector<std::string> keys, names;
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
    std::int64_t from = filter.from.value_or(kEarliest), to = filter.to.value_or(kLatest);
    const std::string K = joined(keys, "");
    auto query = db_.prepare("SELECT " + K + ", SUM(" + clippedMs("CAST(? AS BIGINT)", "CAST(? AS BIGINT)") +
                             ") AS licence_ms, SUM(CASE WHEN continues = 0 OR start_ms <= ? THEN 1 ELSE 0 END) AS uses"
                             " FROM usage_record WHERE start_ms < ? AND end_ms > ? AND end_ms > start_ms" +
                             filterSql(filter) + " GROUP BY " + K + " ORDER BY " + K);
    // The clipped length names the upper bound twice, then the lower bound twice.
    int i = 0;
    for (std::int64_t value : {to, to, from, from, from, to, from}) query->bind(++i, value);
    bindFilter(*query, i, filter);
    while (query->step()) {
        std::vector<std::string> row;
        for (std::size_t k = 0; k < keys.size(); ++k) row.push_back(query->text(static_cast<int>(k)));
        row.push_back(licenseHoursText(query->text(static_cast<int>(keys.size()))));
        row.push_back(std::to_string(number(query->text(static_cast<int>(keys.size() + 1)))));
        table.rows.push_back(std::move(row));
    }
    return table;
}

ReportTable Reports::denials(const ReportFilter& filter) {
    ReportTable table;
    table.columns = {{"day", ReportTable::Time},
                     {"product", ReportTable::Text},
                     {"feature", ReportTable::Text},
                     {"denials", ReportTable::Integer}};
    if (filter.denied.empty()) return table;
    std::string sql = "SELECT (start_ms / 86400000) * 86400000 AS day, product, feature, COUNT(*) AS denials"
                      " FROM usage_record WHERE start_ms >= ? AND start_ms < ? AND continues = 0 AND status IN (" +
                      placeholders(filter.denied.size()) + ")" + (filter.feature ? " AND feature = ?" : "") +
                      " GROUP BY (start_ms / 86400000) * 86400000, product, feature ORDER BY day, product, feature";
    auto query = db_.prepare(sql);
    // A denied use counts once, on the day it began; the days are whole, as the
    // periods of the other reports are.
    std::int64_t from = UtcTime::floorTo(UtcTime::Period::Day, filter.from.value_or(kEarliest));
    std::int64_t to = filter.to.value_or(kLatest);
    if (UtcTime::floorTo(UtcTime::Period::Day, to) != to) to = UtcTime::nextAfter(UtcTime::Period::Day, UtcTime::floorTo(UtcTime::Period::Day, to));
    int i = 0;
    query->bind(++i, from);
    query->bind(++i, to);
    for (const auto& value : filter.denied) query->bind(++i, value);
    if (filter.feature) query->bind(++i, *filter.feature);
    while (query->step())
        table.rows.push_back({UtcTime::format(query->integer(0)), query->text(1), query->text(2),
                              std::to_string(query->integer(3))});
    return table;
}

} // namespace Nexlor::Usage
