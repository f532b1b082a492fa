// The in-process message system. Agents set hooks that select messages by three
// glob patterns over (general, group, message) type; sendMessage delivers a
// message synchronously, on the sender's thread, to every matching hook in
// priority order (0, 1, 2), hooks of one key in the order they were set, until
// a handler answers 3. Delivery works on a snapshot of the hook tables, so
// handlers may set and remove hooks (their own too) while a message is delivered.
#pragma once

#include "Exception.h"
#include "ThreadLock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace NexlorCorelib {

class ImsAgent;

// Base of every message payload; owned by the sender.
class ImsMessageParameter {
public:
    virtual ~ImsMessageParameter() = default;
};

struct ImsMessage {
    std::string generalType;
    std::string groupType;
    std::string messageType;
    ImsMessageParameter* parameter = nullptr;
    ImsAgent* sender = nullptr;

    // "\tGeneral type: ...\n\tGroup type  : ...\n\tMessage type: ..."
    std::string toText() const;
};

// Answers of a handler.
enum ImsStatus : int { NotHandled = 1, Handled = 2, HandledFinal = 3 };

class Ims {
public:
    NEXLOR_EXCEPTION(Ims_OutOfMemory);
    NEXLOR_EXCEPTION(Hook_Duplicate);

    // The process's message system, created on first use.
    static Ims& instance();

    // Throws Hook_Duplicate when the agent has a hook with the same three globs.
    std::uint64_t setHook(ImsAgent* agent, bool onlyOnce, const std::string& generalGlob,
                          const std::string& groupGlob, const std::string& messageGlob, ImsAgent* senderBinding,
                          int priority);
    bool removeHook(std::uint64_t id);
    // True when at least one hook handled the message.
    bool sendMessage(ImsMessage& message);
    std::size_t hookCount();
    // Ids of the hooks set by one agent.
    void collectHooksOf(const ImsAgent* agent, std::vector<std::uint64_t>& ids);

private:
    Ims() = default;

    struct Hook {
        ImsAgent* agent;
        bool onlyOnce;
        std::string general, group, message;
        ImsAgent* sender;
        int priority;
    };
    struct Key {
        std::string general, group, message;
        ImsAgent* sender;
        bool operator<(const Key& other) const;
    };
    using Table = std::map<Key, std::set<std::uint64_t>>;

    ThreadLock lock_;
    std::map<std::uint64_t, Hook> hooks_;
    // Each table is replaced, never changed, when hooks come and go: a delivery
    // holds the snapshot it started with.
    std::shared_ptr<const Table> tables_[3] = {std::make_shared<Table>(), std::make_shared<Table>(),
                                               std::make_shared<Table>()};
};

// A participant of the message system: sends messages and, by overriding the
// receive operations, serves the ones its hooks select. Hooks still set when
// the agent is destroyed are removed then.
class ImsAgent {
public:
    NEXLOR_EXCEPTION(Hook_Duplicate);

    explicit ImsAgent(std::string name);
    virtual ~ImsAgent();
    ImsAgent(const ImsAgent&) = delete;
    ImsAgent& operator=(const ImsAgent&) = delete;

    // Direct delivery (sendMessageTo); default: not handled.
    virtual int receiveMessage(ImsMessage& message);
    // Delivery through one of the agent's hooks; default: not handled.
    virtual int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message);

    std::uint64_t setMessageHook(bool onlyOnce, const std::string& generalGlob, const std::string& groupGlob,
                                 const std::string& messageGlob, int priority = 1);
    bool removeMessageHook(std::uint64_t hookId);
    bool removeMessageHook(Ims* ims, std::uint64_t hookId);
    bool sendMessage(ImsMessage& message);
    bool sendMessageTo(ImsAgent& agent, ImsMessage& message);

    const std::string& name() const { return name_; }
    bool isLogger() const { return isLogger_; }
    Ims* ims() const { return ims_; }

private:
    std::string name_;
    bool isLogger_;
    Ims* ims_ = nullptr;
};

} // namespace NexlorCorelib
