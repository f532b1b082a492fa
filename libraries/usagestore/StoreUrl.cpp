#include "StoreUrl.h"

#include <regex>

namespace Nexlor::Usage {

StoreUrl StoreUrl::parse(const std::string& text) {
    if (text.rfind("sqlite:", 0) == 0) {
        std::string path = text.substr(7);
        if (path.rfind("//", 0) == 0) path = path.substr(2);
        if (path.empty()) throw Invalid("a sqlite store URL names a file: sqlite:PATH");
        return {Sqlite, path};
    }
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) return {Postgres, text};
    throw Invalid("a store URL is sqlite:PATH or postgresql://...: \"" + withoutPassword(text) + "\"");
}

std::string StoreUrl::shown() const { return engine == Sqlite ? "sqlite:" + target : withoutPassword(target); }

std::string withoutPassword(const std::string& text) {
    // user:password@ in a URL, password=... as a query parameter or key=value pair.
    static const std::regex inUserInfo(R"(([A-Za-z][A-Za-z0-9+.-]*://[^:/@\s]*):[^@\s]*@)");
    static const std::regex asParameter(R"((password\s*=\s*)('[^']*'|[^&\s]*))", std::regex::icase);
    std::string result = std::regex_replace(text, inUserInfo, "$1:***@");
    return std::regex_replace(result, asParameter, "$1***");
}

} // namespace Nexlor::Usage
