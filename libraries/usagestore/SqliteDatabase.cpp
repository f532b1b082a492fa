#include "SqliteDatabase.h"

#include <sqlite3.h>

namespace Nexlor::Usage {

namespace {

// db is null only when SQLite could not allocate a handle.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

class SqliteStatement : public Statement {
public:
    // Only the first statement in sql is compiled, and any text after it is ignored.
    SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            fail(db, "cannot prepare a statement");
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void bind(int index, std::int64_t value) override { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind(int index, const std::string& value) override {
        // SQLITE_TRANSIENT makes SQLite copy the text, so value may change or vanish after the
        // call.
        check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    void bindStable(int index, const std::string& value) override {
        // SQLITE_STATIC does not copy, so the caller must keep value alive and unchanged until the
        // statement is reset or the parameter is rebound.
        check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
    }
    bool step() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) {
            // The count is taken when the statement finishes, as the changes of the latest
            // finished INSERT, UPDATE or DELETE on the connection.
            changes_ = sqlite3_changes64(db_);
            return false;
        }
        fail(db_, "statement failed");
    }
    bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const override {
        const unsigned char* p = sqlite3_column_text(stmt_, column);
        // A NULL column gives a null pointer and so an empty string; the length comes from
        // column_bytes, read after column_text.
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    // A NULL column reads as 0.
    std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::int64_t changes() const override { return changes_; }
    void reset() override {
        sqlite3_reset(stmt_);
        // Clearing sets every parameter back to NULL, as the PostgreSQL reset does.
        sqlite3_clear_bindings(stmt_);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "cannot bind a parameter");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::int64_t changes_ = 0;
};

} // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, bool readOnly) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // With NOMUTEX, the connection must not be used by several threads at once.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open the store sqlite:" + path + ": " + reason);
    }
    // A locked database is retried for up to 10000 ms before a call fails with a busy error.
    sqlite3_busy_timeout(db_, 10000);
    // Pages of 16 KiB (taken by a new store only): fewer writes per load.
    if (!readOnly) execute("PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    // Memory stays flat in the size of the store: a load keeps its indexes in
    // a page cache of 64 MiB; a report's sorts and window spill to temporary
    // files, each with a cache of 8 MiB.
    execute(readOnly ? "PRAGMA temp_store=FILE; PRAGMA cache_size=-8192" : "PRAGMA temp_store=FILE; PRAGMA cache_size=-65536");
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw DatabaseError(reason);
    }
}

std::unique_ptr<Statement> SqliteDatabase::prepare(const std::string& sql) {
    return std::make_unique<SqliteStatement>(db_, sql);
}

// From here on, this connection refuses any change to the database file, so session tables must be
// made first.
void SqliteDatabase::makeReadOnly() { execute("PRAGMA query_only=1"); }

} // namespace Nexlor::Usage
