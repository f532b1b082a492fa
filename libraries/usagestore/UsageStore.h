// The usage store: the schema (usage records, the identity of every loaded
// file, the licenses owned) and the load of one verified data log. A load is
// one transaction together with the file's identity (its SHA-256 digest, a
// unique key): a file loaded twice, by one process or by several at once,
// changes nothing the second time, and a load that stops half-way (an error,
// a crash) leaves nothing behind.
#pragma once

#include "Database.h"
#include "UsageRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Nexlor::Usage {

struct LoadSettings {
    // The column whose values tell a denial from a use.
    std::string statusColumn = "status";
    // A larger file is refused before it is read.
    std::uint64_t maxFileBytes = 4ULL << 30;
    // The most starts and ends of a file a load holds to write its hours;
    // past it, they are found again in the store.
    std::size_t heldEvents = 1u << 20;
    // Called after every record written (tests use it to stop a load half-way).
    std::function<void(std::uint64_t records)> afterRecord;
};

struct LoadResult {
    enum Outcome { Loaded, AlreadyLoaded, NoUsage };
    Outcome outcome = Loaded;
    std::uint64_t records = 0;
    std::string digest;
};

class UsageHours;

class UsageStore {
public:
    // A file that cannot be loaded: the reason, for people and the set-aside note.
    struct LoadError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Opens the store and creates what is missing of the schema (not when read-only).
    explicit UsageStore(const StoreUrl& url, bool readOnly = false);
    ~UsageStore();

    // Loads one data log (signature checked first). LoadError for a file that
    // is no valid data log, holds a bad record or is too large; nothing is
    // stored then. A file that holds no usage is remembered with no records.
    // DatabaseError when the store fails: nothing is stored, the file may be
    // loaded again later.
    LoadResult load(const std::string& path, const LoadSettings& settings = {});
    // Whether a file with these bytes was loaded.
    bool isLoaded(const std::string& digest);
    static std::string digestOf(const std::string& path);

    // Sets (a count of 0 or more) the licenses owned of a feature.
    void setOwned(const std::string& feature, std::int64_t licenses);

    Database& database() { return *db_; }
    const StoreUrl& url() const { return url_; }

private:
    void createSchema();

    StoreUrl url_;
    std::unique_ptr<Database> db_;
    // The starts and ends of the file in hand (kept, with its room, from load to load).
    std::unique_ptr<UsageHours> hours_;
};

} // namespace Nexlor::Usage
