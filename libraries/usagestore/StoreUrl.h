// Where the usage store lives: "sqlite:PATH" (one file) or a PostgreSQL
// connection URL ("postgresql://user:password@host:port/db?..."). The text
// shown to people or written to logs never holds the password.
#pragma once

#include <stdexcept>
#include <string>

namespace Nexlor::Usage {

struct StoreUrl {
    enum Engine { Sqlite, Postgres };

    struct Invalid : std::invalid_argument {
        using std::invalid_argument::invalid_argument;
    };

    Engine engine = Sqlite;
    std::string target; // the file path, or the whole connection URL

    // Throws Invalid for anything that is neither form.
    static StoreUrl parse(const std::string& text);
    // The URL with any password replaced by "***".
    std::string shown() const;
};

// A text with every password of a PostgreSQL URL or key=value connection text
// in it replaced by "***" (for error messages that might quote the URL).
std::string withoutPassword(const std::string& text);

} // namespace Nexlor::Usage
