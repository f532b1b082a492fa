#include "UsageStore.h"

#include "Reports.h"
#include "UsageFileReader.h"
#include "UsageHours.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace Nexlor::Usage {

namespace {

// The same tables on both engines. Times are milliseconds since 1970 UTC;
// texts a record lacks are stored empty. A piece that continues a use (see
// UsageFileReader) has `continues` set, so reports count each use once.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS loaded_file ("
    " digest TEXT PRIMARY KEY, file_id BIGINT NOT NULL UNIQUE, name TEXT NOT NULL,"
    " module TEXT NOT NULL, datatype TEXT NOT NULL, records BIGINT NOT NULL, loaded_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS usage_record ("
    " file_id BIGINT NOT NULL, module TEXT NOT NULL, datatype TEXT NOT NULL, server TEXT NOT NULL,"
    " product TEXT NOT NULL, feature TEXT NOT NULL, feature_version TEXT NOT NULL, user_name TEXT NOT NULL,"
    " host TEXT NOT NULL, status TEXT NOT NULL, licenses BIGINT NOT NULL, start_ms BIGINT NOT NULL,"
    " end_ms BIGINT NOT NULL, use_key BIGINT NOT NULL, continues INTEGER NOT NULL DEFAULT 0)",
    // Time first: the records of one file fall close together in these
    // indexes, so a large load touches few of their pages. They serve the
    // reports' time ranges and, with the use key, the search for the piece
    // before and after each piece.
    "CREATE INDEX IF NOT EXISTS usage_record_start ON usage_record (start_ms, use_key)",
    "CREATE INDEX IF NOT EXISTS usage_record_end ON usage_record (end_ms, use_key)",
    // Stores made before marks were found by hour had an index of file numbers.
    "DROP INDEX IF EXISTS usage_record_file",
    "CREATE TABLE IF NOT EXISTS owned_licenses (feature TEXT PRIMARY KEY, licenses BIGINT NOT NULL)",
    // What the peak reports read (see UsageHours).
    "CREATE TABLE IF NOT EXISTS usage_hour ("
    " product TEXT NOT NULL, feature TEXT NOT NULL, feature_version TEXT NOT NULL, status TEXT NOT NULL,"
    " hour_ms BIGINT NOT NULL, delta BIGINT NOT NULL, opened BIGINT NOT NULL, head_open BIGINT NOT NULL,"
    " head_starts BIGINT NOT NULL, starts BIGINT NOT NULL, rise BIGINT NOT NULL, rise_at BIGINT NOT NULL,"
    " area BIGINT NOT NULL, PRIMARY KEY (product, feature, feature_version, hour_ms, status))",
    "CREATE INDEX IF NOT EXISTS usage_hour_time ON usage_hour (hour_ms)",
    // Every UTC hour a loaded piece starts or ends in, also a piece without length.
    "CREATE TABLE IF NOT EXISTS touched_hour (hour_ms BIGINT PRIMARY KEY)",
};

const char* const kInsertRecord =
    "INSERT INTO usage_record (file_id, module, datatype, server, product, feature, feature_version, user_name, host,"
    " status, licenses, start_ms, end_ms, use_key, continues) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The file's number in usage_record: the first 63 bits of its digest (the
// digest itself is the unique key; two files sharing these bits would make
// the second load fail, never mix them).
std::int64_t fileIdOf(const std::string& digest) {
    return static_cast<std::int64_t>(std::stoull(digest.substr(0, 16), nullptr, 16) & 0x7fffffffffffffffULL);
}

} // namespace

UsageStore::UsageStore(const StoreUrl& url, bool readOnly)
    : url_(url), db_(Database::open(url, readOnly)), hours_(std::make_unique<UsageHours>()) {
    if (!readOnly) createSchema();
    else if (db_->tableExists("usage_record") && !db_->tableExists("usage_hour"))
        throw DatabaseError("the store was made by an earlier version and has no hour table yet: open it once for"
                            " writing (nexlor-report load, or start the collector), which makes it from the records");
    Reports::prepareSession(*db_);
    // A read-only SQLite store is opened so; a PostgreSQL session becomes read-only
    // once its scratch table exists.
    if (readOnly && db_->engine() == StoreUrl::Postgres) db_->makeReadOnly();
}

void UsageStore::createSchema() {
    Transaction tx(*db_);
    // Collectors starting together on one PostgreSQL database create the tables one after another.
    if (db_->engine() == StoreUrl::Postgres) db_->execute("SELECT pg_advisory_xact_lock(7478)");
    bool hourTableMissing = !db_->tableExists("usage_hour") || !db_->tableExists("touched_hour");
    for (const char* statement : kSchema) {
        std::string sql = statement;
        // Texts compare and sort by their bytes on both engines, whatever
        // collation the PostgreSQL database was made with.
        if (db_->engine() == StoreUrl::Postgres)
            for (std::size_t at = 0; (at = sql.find(" TEXT ", at)) != std::string::npos; at += 18) sql.replace(at, 6, " TEXT COLLATE \"C\" ");
        // SQLite keeps the hour table in the order of its key, the order the reports read it in.
        else if (sql.find("TABLE IF NOT EXISTS usage_hour") != std::string::npos)
            sql += " WITHOUT ROWID";
        db_->execute(sql);
    }
    // A store made before the hour table gets it from its records, once.
    if (hourTableMissing) UsageHours::rebuild(*db_);
    tx.commit();
}

std::string UsageStore::digestOf(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) throw LoadError("cannot read: the file cannot be opened");
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 16);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;)
        EVP_DigestUpdate(ctx.get(), buffer.data(), n);
    if (std::ferror(in.get())) throw LoadError("cannot read the file to its end");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[out[i] >> 4];
        text += hex[out[i] & 15];
    }
    return text;
}

bool UsageStore::isLoaded(const std::string& digest) {
    auto query = db_->prepare("SELECT 1 FROM loaded_file WHERE digest = ?");
    query->bind(1, digest);
    return query->step();
}

LoadResult UsageStore::load(const std::string& path, const LoadSettings& settings) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw LoadError("cannot read: no such file");
    if (!S_ISREG(info.st_mode)) throw LoadError("cannot read: not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > settings.maxFileBytes)
        throw LoadError("the file has " + std::to_string(info.st_size) + " bytes, more than the " +
                        std::to_string(settings.maxFileBytes) + " a file may have");
    LoadResult result;
    result.digest = digestOf(path);
    if (isLoaded(result.digest)) {
        result.outcome = LoadResult::AlreadyLoaded;
        return result;
    }
    std::unique_ptr<UsageFileReader> reader;
    try {
        reader = std::make_unique<UsageFileReader>(path, settings.statusColumn);
    } catch (const UsageFileReader::Refused& e) {
        throw LoadError(e.what());
    }
    std::int64_t fileId = fileIdOf(result.digest);
    try {
        Transaction tx(*db_);
        auto identity = db_->prepare(
            "INSERT INTO loaded_file (digest, file_id, name, module, datatype, records, loaded_at)"
            " VALUES (?, ?, ?, ?, ?, 0, ?) ON CONFLICT DO NOTHING");
        identity->bind(1, result.digest);
        identity->bind(2, fileId);
        identity->bind(3, baseName(path));
        identity->bind(4, reader->module());
        identity->bind(5, reader->datatype());
        identity->bind(6, nowMs());
        identity->step();
        if (identity->changes() == 0) {
            // Another loader stored the same file meanwhile (on PostgreSQL the
            // insert waits for that loader's transaction to end).
            if (!isLoaded(result.digest))
                throw LoadError("another loaded file has the same file number (the first 63 bits of its digest)");
            result.outcome = LoadResult::AlreadyLoaded;
            return result;
        }
        auto insert = db_->prepare(kInsertRecord);
        UsageHours& hours = *hours_;
        hours.start(settings.heldEvents);
        UsageRecord r;
        while (reader->next(r)) {
            const bool continues = hours.add(r);
            int i = 0;
            insert->bind(++i, fileId);
            for (const std::string* text : {&r.module, &r.datatype, &r.server, &r.product, &r.feature,
                                            &r.featureVersion, &r.user, &r.host, &r.status})
                insert->bindStable(++i, *text);
            for (std::int64_t value : {r.licenses, r.startMs, r.endMs, r.useKey, std::int64_t{continues}})
                insert->bind(++i, value);
            insert->step();
            insert->reset(); // before the record's texts change
            ++result.records;
            if (settings.afterRecord) settings.afterRecord(result.records);
        }
        // Loaders working at the same time on PostgreSQL mark and write hours one
        // after another: each sees the pieces of those that committed before it,
        // so pieces of two files loaded side by side are joined by whichever is last.
        if (db_->engine() == StoreUrl::Postgres) db_->execute("SELECT pg_advisory_xact_lock(7479)");
        hours.write(*db_);
        auto count = db_->prepare("UPDATE loaded_file SET records = ? WHERE digest = ?");
        count->bind(1, static_cast<std::int64_t>(result.records));
        count->bind(2, result.digest);
        count->step();
        tx.commit();
    } catch (const UsageFileReader::Refused& e) {
        throw LoadError(e.what());
    }
    // A DatabaseError (the store unreachable, a lock held too long) goes to the
    // caller as it is: the file is sound and may be loaded later.
    if (!reader->holdsUsage()) result.outcome = LoadResult::NoUsage;
    return result;
}

UsageStore::~UsageStore() = default;

void UsageStore::setOwned(const std::string& feature, std::int64_t licenses) {
    Transaction tx(*db_);
    auto remove = db_->prepare("DELETE FROM owned_licenses WHERE feature = ?");
    remove->bind(1, feature);
    remove->step();
    auto insert = db_->prepare("INSERT INTO owned_licenses (feature, licenses) VALUES (?, ?)");
    insert->bind(1, feature);
    insert->bind(2, licenses);
    insert->step();
    tx.commit();
}

} // namespace Nexlor::Usage
