// `datalog collect [--out DIR] [wrap's options] LOG...`: wraps only what was
// added to growing logs since their last collection, one raw data log per
// file with new lines in DIR, each line once. One run at a time collects into
// a DIR: a run holds an exclusive lock on ".datalog-collect.lock" there and
// another run refuses at once. A hidden position file in DIR
// (".datalog-collect.positions") keeps, per log, its device and inode, the
// bytes collected and a digest of its head, so that a log rotated (renamed,
// a new one made) and a log truncated or rewritten (collected again from its
// start) are noticed: a file is the file recorded only when its device, inode
// and head all match, so that a new file given the inode of a deleted one is
// not taken for it. Each file is opened once a run and read through that open
// file up to its size at opening; and the rotated files of the log in its folder with
// what was collected of each. A rotated file is followed while it is there:
// what is written to it late is collected, and its last line without a line
// feed once it has stopped changing and the log has been written to again.
// Rotated files that were the log between two runs are collected whole. A
// new data log is written in a hidden work folder (".datalog-collect/"), the
// position file then names it and its place, and it is moved into DIR; the
// next run finishes a move that a kill interrupted and removes what a killed
// run left unnamed, so that no line is lost or wrapped twice.
#pragma once

#include "WrapCommand.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Nexlor::DataLogTool {

class CollectCommand {
public:
    static constexpr const char* kPositions = ".datalog-collect.positions";
    static constexpr const char* kWorkFolder = ".datalog-collect";
    static constexpr const char* kLock = ".datalog-collect.lock";
    // The head whose digest tells a rewritten log from a grown one.
    static constexpr std::uint64_t kHeadBytes = 4096;

    // Wrap's settings: its files are the logs.
    static WrapCommand::Settings settingsOf(const std::vector<std::string>& args);
    // 0 when every log was collected (or had nothing new), 1 otherwise.
    static int run(const WrapCommand::Settings& settings, std::ostream& out, std::ostream& err);

    // A rotated file of a log, beside it in its folder: collected up to
    // `offset` (or taken as collected, when it was there before the log was
    // first collected).
    struct Rotated {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t offset = 0;
        // Its size at the last run that looked at it; none before the first.
        std::optional<std::uint64_t> seen;
        std::uint64_t headLength = 0;
        std::string headDigest;
    };

    struct Position {
        // The file the log's name names; 0 and 0 while the log is not there
        // (rotated away and not made again).
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t offset = 0;
        std::uint64_t headLength = 0;
        std::string headDigest;
        // A data log written and not yet moved into place: its work path and target.
        std::string pendingWork;
        std::string pendingTarget;
        // The log's rotated files, oldest first. A position file of an earlier
        // version has no such list: `rotatedListed` is false then.
        std::vector<Rotated> rotated;
        bool rotatedListed = true;
    };
    using Positions = std::map<std::string, Position>;

    // Reads and writes the position file; false when it cannot be read or is damaged.
    static bool load(const std::string& path, Positions& positions, std::string& reason);
    static std::string text(const Positions& positions);
};

} // namespace Nexlor::DataLogTool
