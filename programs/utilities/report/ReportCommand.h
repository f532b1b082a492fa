// The commands of nexlor-report: load data logs into the store, print the
// reports as CSV or JSON, write the dashboard page, set the licenses owned,
// serve the dashboard. Exit codes: 0 success, 1 a failure (a file not loaded,
// the store not reachable), 2 a usage error.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::Report {

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::atomic<bool>* stop = nullptr);
void printUsage(std::ostream& out);

} // namespace Nexlor::Report
