// Test faults of the file layer: a write, a sync to disk, a close or a rename
// can be made to fail as on a full disk (and every later one at that point
// with it), or the process can be ended at it as by a crash. The plan is the
// environment variable NEXLOR_TEST_FAULTS, read once: entries separated by
// ",", each "<point>:<n>[:kill][@<file glob>]" with point write, sync, close
// or rename, n the call at that point (counted among files the glob takes,
// matched against the path's last part) from which on calls fail, or at
// which the process is killed before it acts. Without the variable nothing
// changes. "sync:2@*.make", "rename:1:kill@*.state".
#pragma once

#include <string>

namespace NexlorCorelib::Platform {

enum class FaultPoint { Write, Sync, Close, Rename };

// Counts the call at the point for the file; true when it must fail (errno
// is then ENOSPC for writes, syncs and closes, EIO for renames). Ends the
// process when the plan says so.
bool faultDue(FaultPoint point, const std::string& path);

// Reads the plan again (tests that change it in one process).
void reloadFaults();

} // namespace NexlorCorelib::Platform
