// `datalog collect [--out DIR] [wrap's options] LOG...`: wraps only what was
// added to growing logs since their last collection, one raw data log per log
// and run in DIR, never a partial last line. A hidden position file in DIR
// (".datalog-collect.positions") keeps, per log, its device and inode, the
// bytes collected and a digest of its head, so that a log renamed by
// rotation (its rest is collected from the renamed file when it is still in
// the log's folder) and a log truncated or rewritten (collected again from
// its start) are noticed. A new data log is written in a hidden work folder
// (".datalog-collect/"), the position file then names it and its place, and
// it is moved into DIR; the next run finishes a move that a kill interrupted
// and removes what a killed run left unnamed, so that no line is lost or
// wrapped twice.
#pragma once

#include "WrapCommand.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class CollectCommand {
public:
    static constexpr const char* kPositions = ".datalog-collect.positions";
    static constexpr const char* kWorkFolder = ".datalog-collect";
    // The head whose digest tells a rewritten log from a grown one.
    static constexpr std::uint64_t kHeadBytes = 4096;

    // Wrap's settings: its files are the logs.
    static WrapCommand::Settings settingsOf(const std::vector<std::string>& args);
    // 0 when every log was collected (or had nothing new), 1 otherwise.
    static int run(const WrapCommand::Settings& settings, std::ostream& out, std::ostream& err);

    struct Position {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t offset = 0;
        std::uint64_t headLength = 0;
        std::string headDigest;
        // A data log written and not yet moved into place: its work path and target.
        std::string pendingWork;
        std::string pendingTarget;
    };
    using Positions = std::map<std::string, Position>;

    // Reads and writes the position file; false when it cannot be read or is damaged.
    static bool load(const std::string& path, Positions& positions, std::string& reason);
    static std::string text(const Positions& positions);
};

} // namespace Nexlor::DataLogTool
