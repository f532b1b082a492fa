/*
 * Chooses the concrete engine for a store URL and answers whether a stored table exists by asking
 * that engine's own catalog.
 */
#include "Database.h"

#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

namespace Nexlor::Usage {

std::unique_ptr<Database> Database::open(const StoreUrl& url, bool readOnly) {
    // Any engine other than PostgreSQL opens as SQLite.
    if (url.engine == StoreUrl::Postgres) return std::make_unique<PostgresDatabase>(url.target, readOnly);
    return std::make_unique<SqliteDatabase>(url.target, readOnly);
}

bool Database::tableExists(const std::string& name) {
    // On PostgreSQL, only tables in the session's current schema count.
    auto query = prepare(engine() == StoreUrl::Postgres
                             ? "SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?"
                             : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query->bind(1, name);
    // True exactly when the catalog query returns a first row.
    return query->step();
}

} // namespace Nexlor::Usage
