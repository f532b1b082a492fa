// The system information service ("system-base"): answers "system"/"query"
// messages for system values (kind 16: hostname, os, groups, ip, ...) and local
// keys (kinds 17-21, registry values below "SOFTWARE\Nexlor"), and
// "system"/"set" messages that write local keys. System values are gathered
// once per process.
#pragma once

#include "Exception.h"
#include "Ims.h"
#include "SystemQueryParam.h"

#include <map>
#include <string>
#include <vector>

namespace NexlorCorelib {

class SystemBase : public ImsAgent {
public:
    NEXLOR_EXCEPTION(SystemBase_FailedToSetIMSHook);

    SystemBase();
    ~SystemBase() override;

    int receiveMessage(ImsMessage& message) override;
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override;

    // The value of a system key (with its argument after the first "."); false for an unknown key.
    static bool systemValue(const std::string& keyWithArgument, std::string& value);
    // The "ip" value of the given addresses: 127.0.0.1 left out, the rest in
    // numeric order, one per line.
    static std::string addressLines(const std::vector<std::string>& addresses);
    // The cached host fact of an index (0 host name ... 16 minor version).
    static std::string information(int index);

private:
    int query(SystemQueryParam& param);
    int setLocal(SystemQueryParam& param);

    std::uint64_t queryHook_ = 0;
    std::uint64_t setHook_ = 0;
};

} // namespace NexlorCorelib
