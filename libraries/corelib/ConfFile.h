// Loads one configuration file in the brace format into a ConfNode tree and
// hands it to the configuration store as one "conf"/"data" message:
//   name { attribute=value to the line end   child { ... }   }
// Special attributes: type, value, separator. In "list" nodes line feeds and
// the separator end elements and double quotes protect them.
#pragma once

#include "ConfNode.h"
#include "Ims.h"
#include "Logger.h"
#include "Throws.h"

namespace NexlorCorelib {

class ConfFile : public ImsAgent, public Throws {
public:
    NEXLOR_EXCEPTION(Load_FileNotFound);
    NEXLOR_EXCEPTION(Load_FileError);
    NEXLOR_EXCEPTION(Load_InvalidNodeName);
    NEXLOR_EXCEPTION(Load_MissingNodeName);
    NEXLOR_EXCEPTION(Load_MissingAttributeName);
    NEXLOR_EXCEPTION(Load_PrematureEndOfFile);
    NEXLOR_EXCEPTION(Load_InvalidNodeType);
    NEXLOR_EXCEPTION(Load_NestedTooDeep);
    NEXLOR_EXCEPTION(Load_FailedToSendToBase);

    // Deepest nesting of nodes a file may have.
    static constexpr int kMaximumDepth = 200;

    ConfFile();

    void load(const std::string& path, bool clearOld);
    void loadFileIntoMemory(const std::string& path);
    void sendToBase(bool clearOld);
    const ConfNodePtr& root() const { return root_; }

    // The tree of a file's content; `fileName` is what errors name.
    static ConfNodePtr parse(const std::string& content, const std::string& fileName);

private:
    Logger logger_{"conffile"};
    ConfNodePtr root_;
};

} // namespace NexlorCorelib
