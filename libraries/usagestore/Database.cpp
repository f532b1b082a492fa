#include "Database.h"

#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

namespace Nexlor::Usage {

std::unique_ptr<Database> Database::open(const StoreUrl& url, bool readOnly) {
    if (url.engine == StoreUrl::Postgres) return std::make_unique<PostgresDatabase>(url.target, readOnly);
    return std::make_unique<SqliteDatabase>(url.target, readOnly);
}

} // namespace Nexlor::Usage
