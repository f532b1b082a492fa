// The configuration store of a process: holds the one ConfNode tree, merges or
// replaces it when a loader sends data, keeps the path keywords ("%parser%"),
// and answers typed queries, all through "conf" messages (query, data,
// keyword, rawpath). Not locked: one thread at a time loads or queries.
#pragma once

#include "ConfNode.h"
#include "ConfParams.h"
#include "Ims.h"
#include "Logger.h"

#include <map>
#include <set>

namespace NexlorCorelib {

class ConfBase : public ImsAgent {
public:
    NEXLOR_EXCEPTION(ConfBase_FailedToSetHooks);
    NEXLOR_EXCEPTION(ProcessString_CircularReference);
    NEXLOR_EXCEPTION(ProcessString_TooDeep);
    NEXLOR_EXCEPTION(ProcessString_TooLarge);

    // Bounds of expanding one value: references nested in references, the
    // references expanded in all, and the bytes the expansion may add.
    static constexpr int kMaximumReferenceDepth = 64;
    static constexpr std::size_t kMaximumReferences = 4096;
    static constexpr std::size_t kLargestExpansion = 1 << 20;

    // Hooks into the given message system, or the process's one when null.
    explicit ConfBase(Ims* specificIms = nullptr);
    ~ConfBase() override;

    int receiveMessage(ImsMessage& message) override;
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override;

    // Keywords between percent signs replaced by their registered paths (one pass).
    std::string processPath(const std::string& raw) const;
    // The node at a path (empty: the root), or an empty handle.
    ConfNodePtr getNode(const std::string& path) const;
    // "${path}" references of string, dir and file values expanded. A path met
    // again inside its own expansion throws ProcessString_CircularReference;
    // going past the bounds above throws ProcessString_TooDeep or _TooLarge.
    std::string processString(const std::string& text, std::set<std::string>& visited) const;
    const ConfNodePtr& root() const { return root_; }

private:
    struct Expansion;
    void expandInto(const std::string& text, Expansion& expansion, std::string& out) const;
    int query(ConfQueryParam& param);
    int get(ConfQueryParam& param);
    int set(ConfQueryParam& param);
    int cache(const ImsMessage& message);
    void deliver(ConfQueryParam& param, const ConfNode& node);

    Logger logger_{"confbase"};
    Ims* specificIms_;
    ConfNodePtr root_;
    std::uint64_t hooks_[4] = {0, 0, 0, 0};
    std::map<std::string, std::string> keywords_;
};

} // namespace NexlorCorelib
