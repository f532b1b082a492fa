// The test fault plan of the file layer (see Faults.h).
#include "../Faults.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fnmatch.h>
#include <mutex>
#include <vector>

namespace NexlorCorelib::Platform {

namespace {

// One plan entry: from is the 1-based call number where it acts, and calls counts the matching
// calls so far.
struct Fault {
    FaultPoint point;
    unsigned long from = 0;
    bool kill = false;
    std::string glob = "*";
    unsigned long calls = 0;
};

// Read on the first faultDue and then kept; guard is taken by every reader and writer of the plan.
struct Plan {
    std::mutex guard;
    bool read = false;
    std::vector<Fault> faults;
};

Plan& plan() {
    static Plan instance;
    return instance;
}

bool pointOf(const std::string& name, FaultPoint& point) {
    if (name == "write") point = FaultPoint::Write;
    else if (name == "sync") point = FaultPoint::Sync;
    else if (name == "close") point = FaultPoint::Close;
    else if (name == "rename") point = FaultPoint::Rename;
    else return false;
    return true;
}

void readPlan(Plan& p) {
    p.faults.clear();
    p.read = true;
    const char* text = std::getenv("NEXLOR_TEST_FAULTS");
    if (!text) return;
    std::string all = text;
    std::size_t start = 0;
    // The <= test also visits the empty entry after a trailing comma. Setting start to size+1 ends
    // the loop after the last entry. Empty entries such as the middle of "a,,b" fail the colon
    // check and are skipped.
    while (start <= all.size()) {
        std::size_t comma = all.find(',', start);
        std::string entry = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? all.size() + 1 : comma + 1;
        Fault fault;
        std::size_t at = entry.find('@');
        // The glob is cut off first, so a ':' inside it is not taken as a field separator.
        if (at != std::string::npos) {
            fault.glob = entry.substr(at + 1);
            entry.resize(at);
        }
        std::size_t colon = entry.find(':');
        if (colon == std::string::npos || !pointOf(entry.substr(0, colon), fault.point)) continue;
        std::string rest = entry.substr(colon + 1);
        std::size_t second = rest.find(':');
        // Only the exact word kill after a second colon makes a kill entry; any other suffix
        // leaves a failing fault.
        fault.kill = second != std::string::npos && rest.substr(second + 1) == "kill";
        fault.from = std::strtoul(rest.substr(0, second).c_str(), nullptr, 10);
        // A count of zero or one that is not a number gives 0 from strtoul and drops the entry.
        if (fault.from > 0) p.faults.push_back(fault);
    }
}

} // namespace

void reloadFaults() {
    Plan& p = plan();
    std::lock_guard<std::mutex> lock(p.guard);
    readPlan(p);
}

bool faultDue(FaultPoint point, const std::string& path) {
    Plan& p = plan();
    std::lock_guard<std::mutex> lock(p.guard);
    if (!p.read) readPlan(p);
    if (p.faults.empty()) return false;
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    bool due = false;
    for (auto& fault : p.faults) {
        if (fault.point != point || ::fnmatch(fault.glob.c_str(), name.c_str(), 0) != 0) continue;
        ++fault.calls;
        // A kill acts at exactly the nth call, while a failing fault stays due from the nth call
        // on. With "sync:2" the first sync succeeds and the second and every later one fail. Every
        // matching entry counts the call, even once one is due.
        if (fault.kill && fault.calls == fault.from) ::raise(SIGKILL);
        if (!fault.kill && fault.calls >= fault.from) due = true;
    }
    // Sets errno so that callers recording it through fail report a full disk or an I/O error.
    if (due) errno = point == FaultPoint::Rename ? EIO : ENOSPC;
    return due;
}

} // namespace NexlorCorelib::Platform
