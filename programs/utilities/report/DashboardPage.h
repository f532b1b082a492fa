// The dashboard for people: one self-contained HTML page with inline SVG
// charts (the heatmap of peak concurrency by weekday and hour, the daily peak
// of each feature, the top users by license-hours) and the numbers beside
// them. No scripts, fonts or links to anything outside it: it opens offline
// and prints.
#pragma once

#include "Reports.h"

#include <string>

namespace Nexlor::Report {

struct DashboardData {
    std::string title = "License usage";
    std::string generated;  // ISO time the page was made
    Usage::ReportTable heatmap;     // product, feature, weekday, hour, peak_licenses
    Usage::ReportTable dailyPeak;   // utilisation per day: period_start, product, feature, peak, owned, percent
    Usage::ReportTable topUsers;    // user, license_hours, uses (best first)
    Usage::ReportTable denials;     // day, product, feature, denials
};

// Reads everything the page shows from the store.
DashboardData collectDashboard(Usage::Reports& reports, const Usage::ReportFilter& filter, std::size_t topUsers = 10);
std::string dashboardHtml(const DashboardData& data);

} // namespace Nexlor::Report
