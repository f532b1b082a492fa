// A connection to the store's database engine, the same interface for SQLite
// and PostgreSQL. SQL is written once with "?" placeholders; values reach the
// engine only as bound parameters. Transactions are explicit.
#pragma once

#include "StoreUrl.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Nexlor::Usage {

// An engine error; the text never holds a password of the store URL.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    virtual ~Statement() = default;
    // Parameters count from 1, in the order of the "?" in the text.
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, const std::string& value) = 0;
    // The same for a text that stays as it is until the statement is reset
    // (the engine may read it in place instead of copying it).
    virtual void bindStable(int index, const std::string& value) { bind(index, value); }
    // Runs the statement on the first call and moves to the next row; false
    // when there is none (for statements that return no rows: at once).
    virtual bool step() = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    // Rows changed by the last run of an INSERT, UPDATE or DELETE.
    virtual std::int64_t changes() const = 0;
    // Ready to run again with new parameters.
    virtual void reset() = 0;
};

class Database {
public:
    virtual ~Database() = default;

    // Opens the store; `readOnly` refuses every change to the stored tables
    // (temporary tables of the session stay usable).
    static std::unique_ptr<Database> open(const StoreUrl& url, bool readOnly = false);

    virtual StoreUrl::Engine engine() const = 0;
    // Runs SQL without parameters or results (may hold several statements).
    virtual void execute(const std::string& sql) = 0;
    virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;
    // After open: nothing may change the stored tables any more.
    virtual void makeReadOnly() = 0;

    // Whether the stored table exists.
    bool tableExists(const std::string& name);

    void begin() { execute("BEGIN"); }
    void commit() { execute("COMMIT"); }
    void rollback() { execute("ROLLBACK"); }
};

// Rolls back unless committed: a failed load leaves nothing behind.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (!done_) try {
                db_.rollback();
            } catch (...) {
            }
    }
    void commit() {
        db_.commit();
        done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& db_;
    bool done_ = false;
};

} // namespace Nexlor::Usage
