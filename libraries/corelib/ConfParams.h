// The message parameters of configuration traffic: tree data for the store,
// keyword registrations, raw paths to substitute, and typed queries.
#pragma once

#include "Ims.h"
#include "ParamStream.h"

#include <map>
#include <string>

namespace NexlorCorelib {

// A tree in the node stream form ("conf", "data"); the sender owns the stream.
class ConfDataParam : public ImsMessageParameter {
public:
    explicit ConfDataParam(StringStream* data) : stream(data) {}
    StringStream* stream;
};

class ConfNode;

// Sends a tree to the configuration store as one "conf"/"data" message
// ("clear-old" replaces the store's tree); true when the store took it.
bool sendTreeToStore(ImsAgent& sender, const ConfNode& root, bool clearOld);

// "conf", "keyword": a keyword standing for a path prefix.
class ConfKeywordParam : public ImsMessageParameter {
public:
    ConfKeywordParam(std::string k, std::string p) : keyword(std::move(k)), path(std::move(p)) {}
    std::string keyword;
    std::string path;
};

// "conf", "rawpath": a path whose keywords the store substitutes.
class ConfRawPathParam : public ImsMessageParameter {
public:
    explicit ConfRawPathParam(std::string raw) : rawPath(std::move(raw)) {}
    std::string rawPath;
    std::string processedPath;
};

// Answers of the store in ConfQueryParam::status.
enum ConfQueryStatus : int {
    QueryNotAnswered = 0, QueryDone = 1, QueryNotFound = 3, QueryWrongType = 4, QueryNoValueType = 5,
    QueryBadListOption = 6, QueryInvalidPath = 7, QueryRemoveFailed = 8,
    // The entry's text is no value of its type (a span that is no duration); see badValue.
    QueryBadValue = 9
};

// "conf", "query": a get (isSet false) or a set/create/remove of one entry.
// `value` points to the requester's variable of the requested type: bool,
// int64, uint64, double, std::string (string, dir, file), DateTime, uint64
// (time-of-day milliseconds), TimeZone, TimeSpan, or std::vector<std::string>
// (list, sub-entries).
class ConfQueryParam : public ImsMessageParameter {
public:
    ConfQueryParam(std::string p, int t, void* v, bool set = false)
        : path(std::move(p)), type(t), value(v), isSet(set) {}
    std::string path;
    const std::string* description = nullptr;
    int createType = 0;
    int type;
    void* value;
    char separator = '\n';
    std::map<std::string, std::string> options;
    bool isSet;
    int status = QueryNotAnswered;
    // The entry's text, when the status is QueryBadValue.
    std::string badValue;
};

} // namespace NexlorCorelib
