/*
 * Turns four report tables into one HTML page whose charts are inline SVG built by string
 * concatenation. collectDashboard queries the heatmap, the daily utilisation, license-hours per
 * user (sorted by hours, highest first, and cut to the requested count) and the denials with one
 * filter. dashboardHtml then writes the head with its inline style and one section per table: the
 * heatmap as a chart alone, the daily peaks and top users as a chart with a number table below,
 * and the denials as a table only. The chart writers read cells by column position, so each
 * report's column order is a precondition, and every text taken from the data goes through escape
 * before it reaches the page.
 */
#include "DashboardPage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace Nexlor::Report {

using Usage::ReportTable;

namespace {

// The five characters that are special in HTML text and quoted attributes are replaced, and every
// other byte is copied, so multi-byte UTF-8 passes through unchanged.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Index 0 is Monday, so weekday numbers in the heatmap rows must run from 0 to 6 starting on
// Monday.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Series colours are picked with n % 8, so a ninth series reuses the first colour.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};

// A number table below each chart, so the values can be read and printed.
void table(std::ostringstream& html, const ReportTable& t, const std::string& id) {
    html << "<table id=\"" << id << "\"><thead><tr>";
    for (const auto& c : t.columns) html << "<th>" << escape(c.name) << "</th>";
    html << "</tr></thead><tbody>";
    for (const auto& row : t.rows) {
        html << "<tr>";
        for (const auto& v : row) html << "<td>" << escape(v) << "</td>";
        html << "</tr>";
    }
    html << "</tbody></table>";
}

void heatmap(std::ostringstream& html, const ReportTable& t) {
    // One grid per feature: weekdays down, UTC hours across, darker for a higher peak.
    std::map<std::pair<std::string, std::string>, std::map<std::pair<int, int>, long long>> grids;
    // Starting at 1 keeps the division below away from zero when every peak is 0.
    long long top = 1;
    for (const auto& r : t.rows) {
        long long peak = std::stoll(r[4]);
        grids[{r[0], r[1]}][{std::stoi(r[2]), std::stoi(r[3])}] = peak;
        top = std::max(top, peak);
    }
    if (grids.empty()) html << "<p>No usage in this range.</p>";
    // Sizes are in pixels: each SVG is 40 + 24*22 + 4 = 572 wide and 18 + 7*22 + 4 = 176 high.
    const int cell = 22, left = 40, topMargin = 18;
    for (const auto& [feature, cells] : grids) {
        html << "<figure><figcaption>" << escape(feature.first + " / " + feature.second) << "</figcaption>"
             << "<svg class=\"heatmap\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << left + 24 * cell + 4
             << "\" height=\"" << topMargin + 7 * cell + 4 << "\" role=\"img\" aria-label=\"heatmap "
             << escape(feature.second) << "\">";
        // Hours are labelled only every third hour: 0, 3, up to 21.
        for (int h = 0; h < 24; h += 3)
            html << "<text x=\"" << left + h * cell + 2 << "\" y=\"12\" font-size=\"10\">" << h << "</text>";
        for (int d = 0; d < 7; ++d) {
            html << "<text x=\"2\" y=\"" << topMargin + d * cell + 15 << "\" font-size=\"10\">" << kWeekdays[d] << "</text>";
            for (int h = 0; h < 24; ++h) {
                // Only weekdays 0 to 6 and hours 0 to 23 are looked up, so rows outside that range
                // still raise top but are never drawn.
                auto it = cells.find({d, h});
                long long peak = it == cells.end() ? 0 : it->second;
                double share = static_cast<double>(peak) / static_cast<double>(top);
                // The highest peak gives shade 255 - 200 = 55 and half of it gives 155, so cells
                // go from pale to deep blue while the blue channel stays at 255.
                int shade = 255 - static_cast<int>(share * 200);
                html << "<rect x=\"" << left + h * cell << "\" y=\"" << topMargin + d * cell << "\" width=\"" << cell - 2
                     << "\" height=\"" << cell - 2 << "\" fill=\"" << (peak ? "rgb(" + std::to_string(shade) + "," +
                                                                                  std::to_string(shade) + ",255)"
                                                                            : std::string("#f4f4f4"))
                     << "\"><title>" << kWeekdays[d] << " " << h << ":00 UTC: peak " << peak << "</title></rect>";
                // Cells whose peak is 0, or that have no row, stay grey and carry no number.
                if (peak)
                    html << "<text x=\"" << left + h * cell + 4 << "\" y=\"" << topMargin + d * cell + 14
                         << "\" font-size=\"9\">" << peak << "</text>";
            }
        }
        html << "</svg></figure>";
    }
}

void peakOverTime(std::ostringstream& html, const ReportTable& t) {
    // Series are keyed "product / feature" from columns 1 and 2, each holding (period_start, peak)
    // points in row order; days collects every period_start for the shared x axis.
    std::map<std::string, std::vector<std::pair<std::string, long long>>> lines;
    std::vector<std::string> days;
    long long top = 1;
    for (const auto& r : t.rows) {
        long long peak = std::stoll(r[3]);
        lines[r[1] + " / " + r[2]].emplace_back(r[0], peak);
        days.push_back(r[0]);
        top = std::max(top, peak);
    }
    // Sorting and removing duplicates makes each distinct day one x position, which x finds again
    // with lower_bound.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    // Returning here still lets dashboardHtml write the table after this chart.
    if (days.empty()) {
        html << "<p>No usage in this range.</p>";
        return;
    }
    const int width = 720, height = 220, left = 40, bottom = 30, right = 10, topMargin = 10;
    auto x = [&](const std::string& day) {
        auto at = std::lower_bound(days.begin(), days.end(), day) - days.begin();
        // A single day goes in the middle, 40 + 670/2 = 375; with N days, day i sits at 40 +
        // i*670/(N-1), so three days land at 40, 375 and 710.
        return days.size() == 1 ? left + (width - left - right) / 2
                                : left + static_cast<int>(at * (width - left - right) / static_cast<long>(days.size() - 1));
    };
    // 0 maps to the baseline at 10 + 180 = 190 and top maps to 10; with top 4, a peak of 2 lands
    // at 10 + 180*2/4 = 100, using integer division.
    auto y = [&](long long v) { return topMargin + static_cast<int>((height - topMargin - bottom) * (top - v) / top); };
    // The y axis is labelled with top and 0, and the x axis with the first ten characters of the
    // first and last day.
    html << "<svg class=\"peaks\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
         << "\" role=\"img\" aria-label=\"peak per day\">"
         << "<line x1=\"" << left << "\" y1=\"" << y(0) << "\" x2=\"" << width - right << "\" y2=\"" << y(0)
         << "\" stroke=\"#999\"/><text x=\"2\" y=\"" << y(top) + 4 << "\" font-size=\"10\">" << top
         << "</text><text x=\"2\" y=\"" << y(0) << "\" font-size=\"10\">0</text>"
         << "<text x=\"" << left << "\" y=\"" << height - 8 << "\" font-size=\"10\">" << escape(days.front().substr(0, 10))
         << "</text><text x=\"" << width - right - 60 << "\" y=\"" << height - 8 << "\" font-size=\"10\">"
         << escape(days.back().substr(0, 10)) << "</text>";
    int n = 0;
    for (const auto& [name, points] : lines) {
        const char* colour = kColours[n % 8];
        html << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"";
        for (const auto& [day, peak] : points) html << x(day) << "," << y(peak) << " ";
        html << "\"/>";
        for (const auto& [day, peak] : points)
            html << "<circle cx=\"" << x(day) << "\" cy=\"" << y(peak) << "\" r=\"3\" fill=\"" << colour << "\"><title>"
                 << escape(name) << " " << escape(day.substr(0, 10)) << ": peak " << peak << "</title></circle>";
        // Legend entries stack 12 pixels apart near the upper right, one per series, in the map's
        // sorted key order.
        html << "<text x=\"" << width - right - 200 << "\" y=\"" << topMargin + 12 + 12 * n << "\" font-size=\"11\" fill=\""
             << colour << "\">" << escape(name) << "</text>";
        ++n;
    }
    html << "</svg>";
}

void topUsers(std::ostringstream& html, const ReportTable& t) {
    if (t.rows.empty()) {
        html << "<p>No usage in this range.</p>";
        return;
    }
    // Starting above zero keeps the bar division finite when every user has 0 hours.
    double top = 0.001;
    for (const auto& r : t.rows) top = std::max(top, std::stod(r[1]));
    const int bar = 20, left = 120, width = 600;
    html << "<svg class=\"users\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width + 80 << "\" height=\""
         << bar * static_cast<int>(t.rows.size()) + 4 << "\" role=\"img\" aria-label=\"top users\">";
    int i = 0;
    for (const auto& r : t.rows) {
        // The largest value gets a 480-pixel bar, so 5 hours against a top of 10 gives 240; the
        // bar is drawn at least 1 pixel wide so a zero still shows.
        int length = static_cast<int>((width - left) * std::stod(r[1]) / top);
        // An empty user name is labelled "(none)", while the tooltip keeps the name as stored.
        html << "<text x=\"2\" y=\"" << i * bar + 14 << "\" font-size=\"11\">" << escape(r[0].empty() ? "(none)" : r[0])
             << "</text><rect x=\"" << left << "\" y=\"" << i * bar + 2 << "\" width=\"" << std::max(length, 1)
             << "\" height=\"" << bar - 4 << "\" fill=\"#1f77b4\"><title>" << escape(r[0]) << ": " << escape(r[1])
             << " license-hours, " << escape(r[2]) << " uses</title></rect><text x=\"" << left + length + 4 << "\" y=\""
             << i * bar + 14 << "\" font-size=\"11\">" << escape(r[1]) << " h</text>";
        ++i;
    }
    html << "</svg>";
}

} // namespace

DashboardData collectDashboard(Usage::Reports& reports, const Usage::ReportFilter& filter, std::size_t count) {
    DashboardData data;
    data.heatmap = reports.heatmap(filter);
    data.dailyPeak = reports.utilisation(Usage::UtcTime::Period::Day, filter);
    data.topUsers = reports.hours(Usage::Reports::Grouping::User, filter);
    // stable_sort keeps the store's order among users with equal hours; column 1 is parsed as a
    // number, so text that is not numeric there throws.
    std::stable_sort(data.topUsers.rows.begin(), data.topUsers.rows.end(),
                     [](const auto& a, const auto& b) { return std::stod(a[1]) > std::stod(b[1]); });
    // A count of 0 leaves no users, and the chart then says there is no usage.
    if (data.topUsers.rows.size() > count) data.topUsers.rows.resize(count);
    data.denials = reports.denials(filter);
    return data;
}

std::string dashboardHtml(const DashboardData& data) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" << escape(data.title)
         << "</title><style>"
            "body{font-family:sans-serif;margin:1.5em;color:#222}h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
            "table{border-collapse:collapse;margin:.5em 0;font-size:.85em}td,th{border:1px solid #ccc;padding:2px 6px}"
            "th{background:#eee}figure{display:inline-block;margin:.5em 1em .5em 0}figcaption{font-weight:bold}"
            "@media print{section{page-break-inside:avoid}}"
            "</style></head><body><h1>"
         << escape(data.title) << "</h1><p>Made " << escape(data.generated)
         << ". Times are UTC; peaks are the most licenses in use at one instant.</p>";
    // The heatmap gets no number table; the daily peaks and the users each get one under their
    // chart.
    html << "<section id=\"heatmap\"><h2>Peak concurrency by weekday and hour</h2>";
    heatmap(html, data.heatmap);
    html << "</section><section id=\"peaks\"><h2>Peak per day and feature</h2>";
    peakOverTime(html, data.dailyPeak);
    table(html, data.dailyPeak, "peak-table");
    html << "</section><section id=\"users\"><h2>Top users by license-hours</h2>";
    topUsers(html, data.topUsers);
    table(html, data.topUsers, "user-table");
    html << "</section><section id=\"denials\"><h2>Denials per day</h2>";
    // Denials get no chart, only their table or the empty message.
    if (data.denials.rows.empty()) html << "<p>No denials in this range.</p>";
    else table(html, data.denials, "denial-table");
    html << "</section></body></html>\n";
    return html.str();
}

} // namespace Nexlor::Report
