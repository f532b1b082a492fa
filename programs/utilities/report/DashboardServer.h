// The dashboard served live over HTTP: the page at "/" and the reports as JSON
// under "/api/" (peak, hours, denials, heatmap, utilisation), with the same
// filters as the command line as query parameters. Only GET is served and the
// store is opened read-only: nothing a request sends can change it.
#pragma once

#include "Reports.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace httplib {
class Server;
}

namespace Nexlor::Report {

class DashboardServer {
public:
    DashboardServer(Usage::UsageStore& store, std::ostream& log);
    ~DashboardServer();

    // Binds the address (port 0 picks a free one); false when it cannot.
    bool bind(const std::string& address, std::uint16_t port);
    std::uint16_t port() const { return port_; }
    // Serves until stop() (from another thread or a signal watcher).
    void run();
    void stop();

private:
    Usage::UsageStore& store_;
    Usage::Reports reports_;
    std::ostream& log_;
    std::mutex guard_;
    std::unique_ptr<httplib::Server> server_;
    std::uint16_t port_ = 0;
};

} // namespace Nexlor::Report
