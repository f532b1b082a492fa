// The PostgreSQL engine through libpq. Statements are prepared on the server
// with "$n" parameters (the "?" of the SQL text, numbered in order) and every
// value is sent as a parameter, never spliced into the text.
#pragma once

#include "Database.h"

struct pg_conn;

namespace Nexlor::Usage {

class PostgresDatabase : public Database {
public:
    PostgresDatabase(const std::string& url, bool readOnly);
    ~PostgresDatabase() override;

    StoreUrl::Engine engine() const override { return StoreUrl::Postgres; }
    void execute(const std::string& sql) override;
    std::unique_ptr<Statement> prepare(const std::string& sql) override;
    void makeReadOnly() override;

    // "?" placeholders outside quoted text become $1, $2, ...
    static std::string numberedParameters(const std::string& sql, int& count);

private:
    pg_conn* conn_ = nullptr;
    int prepared_ = 0;
};

} // namespace Nexlor::Usage
