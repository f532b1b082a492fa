// The SQLite engine: one file, write-ahead log, waits up to 10 s for a
// writer of another process instead of failing at once.
#pragma once

#include "Database.h"

struct sqlite3;

namespace Nexlor::Usage {

class SqliteDatabase : public Database {
public:
    SqliteDatabase(const std::string& path, bool readOnly);
    ~SqliteDatabase() override;

    StoreUrl::Engine engine() const override { return StoreUrl::Sqlite; }
    void execute(const std::string& sql) override;
    std::unique_ptr<Statement> prepare(const std::string& sql) override;
    void makeReadOnly() override;

private:
    sqlite3* db_ = nullptr;
};

} // namespace Nexlor::Usage
