// Loads a configuration file in the older typed-declaration format,
//   name(Type) = "value" { children }
// converts old notations (references "${path}", spans, dirs and files) and
// hands the tree to the configuration store as one "conf"/"data" message.
#pragma once

#include "ConfNode.h"
#include "Ims.h"
#include "Logger.h"
#include "Throws.h"

#include <set>

namespace NexlorCorelib {

class ConfOldFile : public ImsAgent, public Throws {
public:
    NEXLOR_EXCEPTION(Load_FileNotFound);
    NEXLOR_EXCEPTION(Load_FileError);
    NEXLOR_EXCEPTION(Load_PrematureEndOfFile);
    NEXLOR_EXCEPTION(Load_InvalidNode);
    NEXLOR_EXCEPTION(Load_NestedTooDeep);
    NEXLOR_EXCEPTION(Load_ReferencesTooDeep);
    NEXLOR_EXCEPTION(Load_FailedToSendToBase);
    // The normal end of the declarations: a declaration with an empty name.
    NEXLOR_EXCEPTION(LoadNode_EndOfNodes);

    static constexpr int kMaximumDepth = 200;
    // Deepest nesting of "${path}" references (a value referring to one that
    // refers to another, ...) a file may have.
    static constexpr int kMaximumReferenceDepth = 64;

    ConfOldFile();

    void load(const std::string& path, bool clearOld);
    void loadIntoMemory(const std::string& path);
    void sendToBase(bool clearOld);
    const ConfNodePtr& converted() const { return converted_; }

    // The converted tree of a file's content; `fileName` is what errors name.
    static ConfNodePtr parse(const std::string& content, const std::string& fileName);
    // Old span notation to the current one: "P1D2H" gives "P1DT2H", "1d30m" "P1DT30M".
    static std::string convertSpan(const std::string& old);
    // The node type of an old type name.
    static int typeOfName(const std::string& name);

private:
    Logger logger_{"conffile"};
    ConfNodePtr converted_;
};

} // namespace NexlorCorelib
