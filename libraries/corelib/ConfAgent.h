// The client side of the configuration: typed gets by dotted path (with
// "%keyword%" prefixes) sent to the configuration store, local keys sent to
// the system information service, and keyword registration. Every failure is
// an exception; "IMS isn't working" means no store or service answered.
#pragma once

#include "ConfParams.h"
#include "Ims.h"
#include "SystemQueryParam.h"
#include "TimeSpan.h"

#include <map>
#include <string>
#include <vector>

namespace NexlorCorelib {

class ConfAgent : public ImsAgent {
public:
    NEXLOR_EXCEPTION(Keyword_OutOfMemory);
    NEXLOR_EXCEPTION(Keyword_ImsNotWorking);
    NEXLOR_EXCEPTION(Query_OutOfMemory);
    NEXLOR_EXCEPTION(Query_ImsNotWorking);
    NEXLOR_EXCEPTION(Query_NotFound);
    NEXLOR_EXCEPTION(Query_WrongType);
    NEXLOR_EXCEPTION(Query_InvalidPath);
    NEXLOR_EXCEPTION(Query_FailedToRemove);
    NEXLOR_EXCEPTION(Query_NotValidOption);
    NEXLOR_EXCEPTION(GetLocal_OutOfMemory);
    NEXLOR_EXCEPTION(GetLocal_ImsNotWorking);
    NEXLOR_EXCEPTION(GetLocal_NotFound);
    NEXLOR_EXCEPTION(GetLocal_WrongType);
    NEXLOR_EXCEPTION(GetLocal_NoAccess);

    ConfAgent();

    void registerKeyword(const std::string& keyword, const std::string& path);
    // The path with the keywords registered in this process replaced: what
    // a person finds in the configuration files.
    static std::string displayPath(const std::string& path);
    void query(ConfQueryParam* param);
    std::int16_t getInt16(const std::string& path);
    std::int32_t getInt(const std::string& path);
    std::int64_t getInt64(const std::string& path);
    std::uint64_t getUInt(const std::string& path);
    bool getBool(const std::string& path);
    double getFloat(const std::string& path);
    std::string getString(const std::string& path);
    TimeSpan getTimeSpan(const std::string& path);
    std::string getDir(const std::string& path);
    std::string getFile(const std::string& path);
    std::vector<std::string> getList(const std::string& path);
    std::vector<std::string> getSubEntries(const std::string& path);
    // The number the options give for the value, compared in lower case.
    int getOption(const std::string& path, const std::map<std::string, int>& options);
    std::string getLocalString(const std::string& key, bool perUser);
    void getLocal(SystemQueryParam* param);
    // A system value ("hostname", "groupusers.wheel", ...).
    std::string getSystemString(const std::string& key);
};

} // namespace NexlorCorelib
