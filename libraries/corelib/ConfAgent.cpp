/*
 * Sends typed configuration reads and keyword registrations as messages and turns each answer into
 * a value or an exception. Every getter goes through typedGet, which points a ConfQueryParam at a
 * local result, hands it to query as a "conf"/"query" message, and returns the result once query
 * has checked the status the answering handler left. Local and system keys take the same route
 * through getLocal, using a "system"/"query" message. Keywords are kept in a process-wide map as
 * well as sent, so that error messages can show paths with the keywords replaced.
 */
#include "ConfAgent.h"

#include "ConfNode.h"
#include "StringTools.h"

namespace NexlorCorelib {

namespace {

// The keywords registered in this process, so that a message names the path
// a person can find in the files ("matchobjects.columns", not "%matchobjects%.columns").
std::map<std::string, std::string>& registeredKeywords() {
    // A function-local static, built on first use and shared by every ConfAgent in the process; it
    // only grows, and a later registration of the same keyword replaces the path.
    static std::map<std::string, std::string> keywords;
    return keywords;
}

// Copies the path, replacing each "%name%" whose name is registered with that name's path; for any
// other '%', only that character is copied and the scan goes on from the next one. With "mo"
// registered as "matchobjects", "%mo%.columns" gives "matchobjects.columns", while "%xx%.columns"
// comes back unchanged.
std::string shownPath(const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t close = path[i] == '%' ? path.find('%', i + 1) : std::string::npos;
        auto known = close == std::string::npos ? registeredKeywords().end()
                                                : registeredKeywords().find(path.substr(i + 1, close - i - 1));
        if (known == registeredKeywords().end()) {
            out += path[i++];
            continue;
        }
        out += known->second;
        i = close + 1;
    }
    return out;
}

} // namespace

ConfAgent::ConfAgent() : ImsAgent("conf-agent") {}

std::string ConfAgent::displayPath(const std::string& path) { return shownPath(path); }

// The local map is updated before the message is sent, so the keyword shows up in error messages
// even when sending fails and the exception below is thrown.
void ConfAgent::registerKeyword(const std::string& keyword, const std::string& path) {
    registeredKeywords()[keyword] = path;
    ConfKeywordParam param(keyword, path);
    ImsMessage message{"conf", "keyword", "", &param, nullptr};
    if (!sendMessage(message))
        NEXLOR_THROW(Keyword_ImsNotWorking,
                     "@conf-agent.keyword.ims-not-working{Failed to register keyword \"%\" = \"%\" because IMS isn't "
                     "working};",
                     keyword, path);
}

void ConfAgent::query(ConfQueryParam* param) {
    if (!param) NEXLOR_THROW(Query_OutOfMemory, kOutOfMemoryMessage);
    ImsMessage message{"conf", "query", "", param, nullptr};
    if (!sendMessage(message))
        NEXLOR_THROW(Query_ImsNotWorking,
                     "@conf-agent.query.ims-not-working{Failed to query configuration entry \"%\" because IMS isn't "
                     "working};",
                     param->path);
    // Each listed status becomes an exception; the default branch lets every other status,
    // QueryDone and QueryBadListOption among them, return normally. Only the not-working message
    // shows the raw path; the others show it with keywords replaced.
    switch (param->status) {
    case QueryNotFound:
        NEXLOR_THROW(Query_NotFound, "@conf-agent.query.not-found{Configuration entry \"%\" was not found};", shownPath(param->path));
    case QueryWrongType:
        NEXLOR_THROW(Query_WrongType,
                     "@conf-agent.query.wrong-type{Configuration entry \"%\" is not of requested type (%)};", shownPath(param->path),
                     confTypeName(param->type));
    case QueryNoValueType:
        NEXLOR_THROW(Query_WrongType,
                     "@conf-agent.query.unknown-type{Got request for configuration entry \"%\" of type %, but no such "
                     "type is defined};",
                     shownPath(param->path), confTypeName(param->type));
    case QueryBadValue:
        NEXLOR_THROW(Query_WrongType,
                     "@conf-agent.query.bad-span{Configuration entry \"%\" is \"%\", which is no span: write it as an "
                     "ISO-8601 duration such as PT1H};",
                     shownPath(param->path), param->badValue);
    case QueryInvalidPath:
        NEXLOR_THROW(Query_InvalidPath, "@conf-agent.query.invalid-path{Invalid configuration node path \"%\"};",
                     shownPath(param->path));
    case QueryRemoveFailed:
        NEXLOR_THROW(Query_FailedToRemove,
                     "@conf-agent.query.failed-to-remove{Failed to remove configuration node at \"%\"};", shownPath(param->path));
    default: return;
    }
}

namespace {
template <typename T>
T typedGet(ConfAgent& agent, const std::string& path, int type) {
    // Value-initialised, so when the answer leaves it untouched the caller gets zero, false or
    // empty; param keeps a pointer to it, and the type tag must match what the handler casts that
    // pointer to.
    T result{};
    ConfQueryParam param(path, type, &result);
    agent.query(&param);
    return result;
}
} // namespace

std::int16_t ConfAgent::getInt16(const std::string& path) {
    // TypeInt values always come back as 64 bits and only the low 16 bits are kept, so 70000
    // (0x11170) becomes 4464 (0x1170) rather than an error.
    return static_cast<std::int16_t>(typedGet<std::int64_t>(*this, path, TypeInt) & 0xFFFF);
}

std::int32_t ConfAgent::getInt(const std::string& path) {
    // Keeps the low 32 bits of the 64-bit value: 4294967297 (2^32 + 1) becomes 1.
    return static_cast<std::int32_t>(typedGet<std::int64_t>(*this, path, TypeInt) & 0xFFFFFFFF);
}

std::int64_t ConfAgent::getInt64(const std::string& path) { return typedGet<std::int64_t>(*this, path, TypeInt); }
std::uint64_t ConfAgent::getUInt(const std::string& path) { return typedGet<std::uint64_t>(*this, path, TypeUInt); }
bool ConfAgent::getBool(const std::string& path) { return typedGet<bool>(*this, path, TypeBool); }
double ConfAgent::getFloat(const std::string& path) { return typedGet<double>(*this, path, TypeFloat); }
std::string ConfAgent::getString(const std::string& path) { return typedGet<std::string>(*this, path, TypeString); }
TimeSpan ConfAgent::getTimeSpan(const std::string& path) { return typedGet<TimeSpan>(*this, path, TypeTimeSpan); }
std::string ConfAgent::getDir(const std::string& path) { return typedGet<std::string>(*this, path, TypeDir); }
std::string ConfAgent::getFile(const std::string& path) { return typedGet<std::string>(*this, path, TypeFile); }

std::vector<std::string> ConfAgent::getList(const std::string& path) {
    return typedGet<std::vector<std::string>>(*this, path, TypeList);
}

std::vector<std::string> ConfAgent::getSubEntries(const std::string& path) {
    return typedGet<std::vector<std::string>>(*this, path, TypeSubEntries);
}

int ConfAgent::getOption(const std::string& path, const std::map<std::string, int>& options) {
    std::string value = getString(path);
    // Only the value is lowered, so option keys must be written in lower case to ever match; the
    // error shows the value as written and the path as passed.
    auto found = options.find(StringTools::toLower(value));
    if (found == options.end())
        NEXLOR_THROW(Query_NotValidOption,
                     "@conf-agent.get.not-valid-option{The value \"%\" at configuration entry \"%\" is not a valid "
                     "option};",
                     value, path);
    return found->second;
}

void ConfAgent::getLocal(SystemQueryParam* param) {
    if (!param) NEXLOR_THROW(GetLocal_OutOfMemory, kOutOfMemoryMessage);
    ImsMessage message{"system", "query", "", param, nullptr};
    if (!sendMessage(message))
        NEXLOR_THROW(GetLocal_ImsNotWorking,
                     "@conf-agent.get-local.ims-not-working{Failed to query local configuration key \"%\" because IMS "
                     "isn't working};",
                     param->key);
    // Handled the same way as in query: three statuses throw, and any other returns, leaving the
    // result as the handler wrote it.
    switch (param->status) {
    case SystemNotFound:
        NEXLOR_THROW(GetLocal_NotFound, "@conf-agent.get-local.not-found{Configuration key \"%\" was not found};",
                     param->key);
    case SystemWrongType:
        NEXLOR_THROW(GetLocal_WrongType,
                     "@conf-agent.get-local.wrong-type{Configuration key \"%\" is not of requested type (%)};",
                     param->key, confTypeName(param->kind));
    case SystemNoAccess:
        NEXLOR_THROW(GetLocal_NoAccess,
                     "@conf-agent.get-local.no-access{Got request for configuration key \"%\" of type %, but failed "
                     "to get access to it};",
                     param->key, confTypeName(param->kind));
    default: return;
    }
}

std::string ConfAgent::getLocalString(const std::string& key, bool perUser) {
    std::string result;
    // The result is written through the pointer held in param, which lives only for this call;
    // perUser travels to the handler inside param.
    SystemQueryParam param(key, TypeLocalString, &result, perUser);
    getLocal(&param);
    return result;
}

std::string ConfAgent::getSystemString(const std::string& key) {
    std::string result;
    SystemQueryParam param(key, TypeSystemString, &result);
    getLocal(&param);
    return result;
}

} // namespace NexlorCorelib
