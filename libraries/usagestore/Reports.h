// The reports, computed by the database engine in SQL that runs unchanged on
// SQLite and PostgreSQL. Every value a user gives reaches the engine as a
// bound parameter.
//
// Peak concurrency is exact: a sweep over the starts (+licenses) and ends
// (-licenses) of the pieces of each feature, a running sum over them in time
// order where everything at one instant counts together, so a use that ends
// at the instant another starts does not overlap it and the pieces of one use,
// which meet end to start, count once at every instant. Periods are UTC hours,
// days or months; --from and --to widen to whole periods. Records whose status
// is one of the denied values are denials, not uses.
#pragma once

#include "ReportTable.h"
#include "UsageStore.h"
#include "UtcTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nexlor::Usage {

struct ReportFilter {
    std::optional<std::int64_t> from, to; // milliseconds since 1970
    std::optional<std::string> feature;
    std::vector<std::string> denied = {"DENIED"};
};

class Reports {
public:
    enum class Grouping { Feature, User, Host };

    // With a sink, the rows of each report go to it and the table returned holds its columns only.
    explicit Reports(UsageStore& store, RowSink sink = {}) : db_(store.database()), sink_(std::move(sink)) {}

    // period_start,product,feature,feature_version,peak_licenses,peak_at,license_hours,uses:
    // one row per period and feature version with usage, in that order.
    ReportTable peak(UtcTime::Period by, const ReportFilter& filter);
    // License-hours and uses per feature (product, feature), per user or per host.
    ReportTable hours(Grouping grouping, const ReportFilter& filter);
    // Denials per feature per UTC day.
    ReportTable denials(const ReportFilter& filter);
    // The highest hourly peak of each feature per weekday (0 Monday) and UTC hour.
    ReportTable heatmap(const ReportFilter& filter);
    // Peak per period and feature against the licenses owned (when known).
    ReportTable utilisation(UtcTime::Period by, const ReportFilter& filter);

    // The session's scratch table of periods; made once per connection,
    // before a read-only session forbids making tables.
    static void prepareSession(Database& db);

private:
    struct Range {
        std::int64_t from = 0, to = 0;
        bool empty = true;
    };
    // The whole periods the filter and the stored usage span, written into the scratch table.
    Range fillPeriods(UtcTime::Period by, const ReportFilter& filter);
    // Runs the peak sweep over the series (column names) with `finalSelect` over its result `outcome`.
    std::unique_ptr<Statement> peakQuery(UtcTime::Period by, const ReportFilter& filter, const Range& range,
                                         const std::vector<std::string>& series, const std::string& finalSelect);
    // The filter's conditions on columns of `table` (records "p.", found by
    // their time index; or none).
    std::string filterSql(const ReportFilter& filter, const std::string& table = "") const;
    int bindFilter(Statement& statement, int index, const ReportFilter& filter) const;

    void emit(ReportTable& table, std::vector<std::string>&& row) const;

    Database& db_;
    RowSink sink_;
};

// Milli-hours of license use as "h.hhh", rounded half up.
std::string licenseHoursText(const std::string& licenseMs);

} // namespace Nexlor::Usage
