// The parameter of system queries ("system", "query"/"set"): a system key
// (kind 16) or a local key path (kinds 17 to 21) and the requester's variable.
#pragma once

#include "Ims.h"

#include <string>

namespace NexlorCorelib {

// Statuses written by the system information service.
enum SystemQueryStatus : int {
    SystemNotAnswered = 0, SystemDone = 1, SystemNotFound = 3, SystemWrongType = 4, SystemInvalidKind = 5,
    SystemNoAccess = 6, SystemSetInvalidKind = 9, SystemSetAccessDenied = 10, SystemSetError = 11
};

// `value` points to: std::string (kinds 16 and 20), int64 (17), uint64 (18),
// double (19) or std::vector<std::string> (21).
class SystemQueryParam : public ImsMessageParameter {
public:
    SystemQueryParam(std::string k, int kindCode, void* v, bool user = false)
        : key(std::move(k)), kind(kindCode), value(v), perUser(user) {}
    std::string key;
    int kind;
    void* value;
    bool perUser;
    int status = SystemNotAnswered;
};

} // namespace NexlorCorelib
