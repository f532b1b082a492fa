/*
 * Runs SQL on PostgreSQL through libpq. The constructor opens one connection, and prepare rewrites
 * the "?" placeholders into numbered "$n" ones, prepares that text on the server under a fresh
 * name and wraps it in a statement that shares the connection. A statement stores its bound values
 * as texts and sends them all on its first step. It then keeps the whole result and walks it row
 * by row; reset drops the result and the bindings so the same server statement can run again.
 * Failures throw DatabaseError with the server's message, trimmed and passed through
 * withoutPassword.
 */
#include "PostgresDatabase.h"

#include <libpq-fe.h>

#include <vector>

namespace Nexlor::Usage {

namespace {

// Trailing newlines and spaces are trimmed so the text can end a longer message.
std::string errorOf(pg_conn* conn) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return withoutPassword(message);
}

class PostgresStatement : public Statement {
public:
    // There is one slot per "$n" parameter, and set_ marks the slots that were bound, so an
    // unbound slot goes to the server as SQL NULL.
    PostgresStatement(pg_conn* conn, std::string name, int parameters)
        : conn_(conn), name_(std::move(name)), values_(static_cast<std::size_t>(parameters)),
          set_(static_cast<std::size_t>(parameters), false) {}
    // Frees any held result, then drops the server-side statement by its name, freeing the
    // DEALLOCATE result whatever its status.
    ~PostgresStatement() override {
        clear();
        // Deallocation is best effort: the session ends with the connection anyway.
        PGresult* r = PQexec(conn_, ("DEALLOCATE " + name_).c_str());
        PQclear(r);
    }

    // Integers travel as decimal text too: 42 is sent as "42", and the server converts it to the
    // parameter's type.
    void bind(int index, std::int64_t value) override { bind(index, std::to_string(value)); }
    void bind(int index, const std::string& value) override {
        // Indexes are 1-based like "$n": with three parameters, 1 to 3 are accepted and 0 or 4
        // throw.
        if (index < 1 || index > static_cast<int>(values_.size())) throw DatabaseError("no such parameter");
        values_[static_cast<std::size_t>(index - 1)] = value;
        set_[static_cast<std::size_t>(index - 1)] = true;
    }
    bool step() override {
        // Only the first step after construction or reset executes; later steps only move through
        // the held result.
        if (!result_) {
            std::vector<const char*> pointers(values_.size());
            // The pointers refer into values_, which stays unchanged for the duration of the call.
            for (std::size_t i = 0; i < values_.size(); ++i) pointers[i] = set_[i] ? values_[i].c_str() : nullptr;
            // Values go as text (null lengths and formats), and the result is asked for in text
            // format (the last argument, 0).
            result_ = PQexecPrepared(conn_, name_.c_str(), static_cast<int>(pointers.size()), pointers.data(), nullptr,
                                     nullptr, 0);
            auto status = PQresultStatus(result_);
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                // The message is read before clear; clearing leaves result_ null, so a later step
                // executes again.
                std::string reason = errorOf(conn_);
                clear();
                throw DatabaseError("statement failed: " + reason);
            }
            // row_ starts before the first row so that the increment below lands on row 0.
            row_ = -1;
            rows_ = PQntuples(result_);
            const char* tuples = PQcmdTuples(result_);
            // PQcmdTuples gives the affected-row count as text, which is empty for commands that
            // report none; empty becomes 0.
            changes_ = tuples && *tuples ? std::stoll(tuples) : 0;
        }
        // With rows_ at 2, steps return true, true and then false, and they keep returning false
        // until reset.
        return ++row_ < rows_;
    }
    // Reads the row the last step moved to; this is meaningful only after a step returned true.
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
    std::string text(int column) const override {
        return std::string(PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    }
    std::int64_t integer(int column) const override {
        const char* v = PQgetvalue(result_, row_, column);
        // Empty text, as for a NULL, reads as 0; any other text is parsed by std::stoll.
        return v && *v ? std::stoll(v) : 0;
    }
    std::int64_t changes() const override { return changes_; }
    // The next step executes again, with only the values bound since the reset.
    void reset() override {
        clear();
        std::fill(set_.begin(), set_.end(), false);
    }

private:
    void clear() {
        PQclear(result_);
        result_ = nullptr;
    }
    pg_conn* conn_;
    std::string name_;
    std::vector<std::string> values_;
    std::vector<bool> set_;
    PGresult* result_ = nullptr;
    // row_ is the current row of result_, and rows_ is its row count.
    int row_ = -1, rows_ = 0;
    std::int64_t changes_ = 0;
};

} // namespace

PostgresDatabase::PostgresDatabase(const std::string& url, bool readOnly) {
    conn_ = PQconnectdb(url.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string reason = errorOf(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw DatabaseError("cannot connect to the store " + withoutPassword(url) + ": " + reason);
    }
    // Hides server notices below warning level, such as those that CREATE ... IF NOT EXISTS sends
    // for an existing table.
    execute("SET client_min_messages TO WARNING");
    (void)readOnly; // made read-only by the owner once its session tables exist
}

PostgresDatabase::~PostgresDatabase() { PQfinish(conn_); }

void PostgresDatabase::execute(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    auto status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw DatabaseError(errorOf(conn_));
}

std::unique_ptr<Statement> PostgresDatabase::prepare(const std::string& sql) {
    int count = 0;
    std::string text = numberedParameters(sql, count);
    // Names run s1, s2, ... for this connection, so no two prepared statements of one connection
    // share a name.
    std::string name = "s" + std::to_string(++prepared_);
    // No parameter types are given, so the server infers each one from its use in the text.
    PGresult* r = PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
    auto status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK) throw DatabaseError("cannot prepare a statement: " + errorOf(conn_));
    return std::make_unique<PostgresStatement>(conn_, name, count);
}

// Applies to the transactions begun after it in this session.
void PostgresDatabase::makeReadOnly() { execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"); }

// A quote opens on ' or " and closes on the same character, with a "?" inside it copied as is. For
// example, "a = '?' AND b = ? AND c = ?" becomes "a = '?' AND b = $1 AND c = $2", with count 2.
std::string PostgresDatabase::numberedParameters(const std::string& sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    char quote = 0;
    count = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace Nexlor::Usage
