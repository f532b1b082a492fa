/*
 * Serves the dashboard through an httplib server. The constructor registers one GET handler per
 * JSON report and one for the page, and each goes through answer, which takes the mutex guard_ so
 * only one request at a time reaches the reports. Query parameters become the same filter and
 * period the reports take; a bad one raises BadRequest and gets status 400, while any other
 * exception gets a 500 with a fixed message and its detail goes only to the log stream. The caller
 * binds first, then run() blocks in listen_after_bind until stop().
 */
#include "DashboardServer.h"

#include "DashboardPage.h"
#include "TableWriter.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>

namespace Nexlor::Report {

namespace {

// Marks input errors, which get status 400, apart from store failures, which get 500.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Usage::ReportFilter filterOf(const httplib::Request& request) {
    Usage::ReportFilter filter;
    // An absent parameter leaves that bound open; a present one that does not parse is a 400
    // rather than being ignored.
    auto instant = [&](const char* name) -> std::optional<std::int64_t> {
        if (!request.has_param(name)) return std::nullopt;
        auto ms = Usage::UtcTime::parse(request.get_param_value(name));
        if (!ms) throw BadRequest(std::string(name) + " is no ISO 8601 time");
        return ms;
    };
    filter.from = instant("from");
    filter.to = instant("to");
    if (request.has_param("feature")) filter.feature = request.get_param_value("feature");
    // The parameter replaces the filter's list entirely, even when it is empty; empty pieces are
    // dropped, so "A,,B," gives A and B.
    if (request.has_param("denied")) {
        filter.denied.clear();
        std::string list = request.get_param_value("denied");
        // start <= size lets the last piece, which has no comma after it, be read: for "A,B"
        // pieces start at 0 and 2, and the loop ends at start 4.
        for (std::size_t start = 0, comma; start <= list.size(); start = comma + 1) {
            comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (comma > start) filter.denied.push_back(list.substr(start, comma - start));
        }
    }
    return filter;
}

Usage::UtcTime::Period periodOf(const httplib::Request& request) {
    // Without by, the reports are per day.
    std::string by = request.has_param("by") ? request.get_param_value("by") : "day";
    auto period = Usage::UtcTime::periodOf(by);
    if (!period) throw BadRequest("by takes hour, day or month");
    return *period;
}

} // namespace

DashboardServer::DashboardServer(Usage::UsageStore& store, std::ostream& log)
    : store_(store), reports_(store), log_(log), server_(std::make_unique<httplib::Server>()) {
    auto answer = [this](const httplib::Request& request, httplib::Response& response, auto produce) {
        try {
            // The lock is created inside the try, so it is released before a catch block writes
            // the error response.
            std::lock_guard<std::mutex> lock(guard_);
            produce(request, response);
        } catch (const BadRequest& e) {
            response.status = 400;
            response.set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
        } catch (const std::exception& e) {
            response.status = 500;
            // Clients get a fixed message; the exception text goes only to the log.
            response.set_content(nlohmann::json{{"error", "the store could not answer"}}.dump(), "application/json");
            log_ << "nexlor-report serve: " << request.path << ": " << e.what() << std::endl;
        }
    };
    auto json = [this, answer](const std::string& path, auto report) {
        // Each route keeps copies of answer and its report function, and the report's table is
        // turned into JSON while answer holds the lock.
        server_->Get(path, [answer, report](const httplib::Request& rq, httplib::Response& rs) {
            answer(rq, rs, [&](const httplib::Request& request, httplib::Response& response) {
                response.set_content(toJson(report(request)), "application/json");
            });
        });
    };
    json("/api/peak", [this](const httplib::Request& r) { return reports_.peak(periodOf(r), filterOf(r)); });
    json("/api/utilisation", [this](const httplib::Request& r) { return reports_.utilisation(periodOf(r), filterOf(r)); });
    json("/api/heatmap", [this](const httplib::Request& r) { return reports_.heatmap(filterOf(r)); });
    json("/api/denials", [this](const httplib::Request& r) { return reports_.denials(filterOf(r)); });
    json("/api/hours", [this](const httplib::Request& r) {
        std::string by = r.has_param("by") ? r.get_param_value("by") : "feature";
        // An unknown value throws inside the condition, before the store is asked, and answer
        // turns it into a 400.
        Usage::Reports::Grouping grouping = by == "user"      ? Usage::Reports::Grouping::User
                                            : by == "host"    ? Usage::Reports::Grouping::Host
                                            : by == "feature" ? Usage::Reports::Grouping::Feature
                                                              : throw BadRequest("by takes feature, user or host");
        return reports_.hours(grouping, filterOf(r));
    });
    server_->Get("/", [this, answer](const httplib::Request& rq, httplib::Response& rs) {
        answer(rq, rs, [&](const httplib::Request& request, httplib::Response& response) {
            DashboardData data = collectDashboard(reports_, filterOf(request));
            auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
            // The time is cut to whole seconds, so 1234567 ms becomes 1234000.
            data.generated = Usage::UtcTime::format(now / 1000 * 1000);
            // The page loads nothing from anywhere: the browser is told so too.
            response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
            response.set_content(dashboardHtml(data), "text/html; charset=utf-8");
        });
    });
    // These headers go with every response, error responses included.
    server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
}

DashboardServer::~DashboardServer() = default;

bool DashboardServer::bind(const std::string& address, std::uint16_t port) {
    // With port 0 httplib chooses the port, and the chosen one is kept so port() reports the real
    // port; a result of 0 or less means binding failed.
    if (port == 0) {
        int chosen = server_->bind_to_any_port(address);
        if (chosen <= 0) return false;
        port_ = static_cast<std::uint16_t>(chosen);
        return true;
    }
    if (!server_->bind_to_port(address, port)) return false;
    port_ = port;
    return true;
}

// This needs a successful bind first and blocks until stop().
void DashboardServer::run() { server_->listen_after_bind(); }

void DashboardServer::stop() { server_->stop(); }

} // namespace Nexlor::Report
