// Reads the usage records of a data log whose signature was checked: record
// data ("log.type=nexlor") whose columns hold at least time, duration, product
// and feature; feature_version, user, host, server, used_licenses and the
// status column are taken where present (a record without used_licenses is one
// license). Any field that is not what it must be (a time or duration that is
// no whole number, a negative length, a line with the wrong number of fields)
// is an error naming the record: a file is loaded whole or not at all.
//
// Pieces of one use: the log parser cuts a use at every multiple of its
// resolution into pieces that carry every column of the use unchanged but
// time and duration, each piece starting where the one before ends. The use
// key is a digest of module, data type and every column but time and duration,
// so a piece continues a use when a piece with the same key ends where it
// starts (UsageStore marks it).
#pragma once

#include "DataLog.h"
#include "UsageRecord.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace Nexlor::Usage {

class UsageFileReader {
public:
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Checks the signature and the layout: Refused with the reason when the
    // file is no valid data log.
    UsageFileReader(const std::string& path, std::string statusColumn);

    // False when the file's data carries no usage (other data, no usage columns).
    bool holdsUsage() const { return holdsUsage_; }
    std::string module() const;
    std::string datatype() const;
    // The next record; false at the end. Refused for a record that cannot be read.
    bool next(UsageRecord& record);
    std::uint64_t recordsRead() const { return records_; }

private:
    void takeColumns();

    NexlorCorelib::DataLog log_;
    std::string path_;
    std::string statusColumn_;
    bool holdsUsage_ = false;
    std::uint64_t records_ = 0;
    std::uint64_t metaBlocks_ = 0;
    unsigned logVersion_ = 2;
    // Column places of the current block (-1 when absent).
    int time_ = -1, duration_ = -1, product_ = -1, feature_ = -1, version_ = -1, user_ = -1, host_ = -1, server_ = -1,
        licenses_ = -1, status_ = -1;
    std::vector<bool> isString_;
    std::vector<std::string> names_;
    std::string module_, datatype_, fileHost_;
    std::string line_;
};

} // namespace Nexlor::Usage
