// Typed access to the registry's string and multi-string values by root name
// ("HKEY_LOCAL_MACHINE", ...), subkey and value name. A subkey below
// "SOFTWARE\Nexlor\Resources" is redirected to the value of NEXLOR_ENV when
// that variable is set. Failures are exceptions with the key path and value name;
// a value the registry cannot hold (an empty multi-string element, a zero byte,
// text that is not UTF-8 where it must be encoded) is refused with
// Set_BadArguments and nothing is written.
#pragma once

#include "Exception.h"

#include <string>
#include <vector>

namespace NexlorCorelib {

class WinRegistry {
public:
    NEXLOR_EXCEPTION(Set_BadArguments);
    NEXLOR_EXCEPTION(Set_AccessDenied);
    NEXLOR_EXCEPTION(Set_UnknownError);
    NEXLOR_EXCEPTION(Set_OutOfMemory);
    NEXLOR_EXCEPTION(Get_BadArguments);
    NEXLOR_EXCEPTION(Get_NotFound);
    NEXLOR_EXCEPTION(Get_AccessDenied);
    NEXLOR_EXCEPTION(Get_UnknownError);
    NEXLOR_EXCEPTION(Get_WrongType);
    NEXLOR_EXCEPTION(Get_OutOfMemory);

    static void setString(const std::string& root, const std::string& subkey, const std::string& name,
                          const std::string& text);
    static void setList(const std::string& root, const std::string& subkey, const std::string& name,
                        const std::vector<std::string>& list);
    static std::string getString(const std::string& root, const std::string& subkey, const std::string& name);
    static std::vector<std::string> getList(const std::string& root, const std::string& subkey, const std::string& name);

    // The subkey after the resource-key redirection.
    static std::string redirect(const std::string& subkey);
};

} // namespace NexlorCorelib
