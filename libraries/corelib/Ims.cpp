/*
 * Keeps the registry of hooks and delivers messages to them. setHook and removeHook change hooks_
 * (id to hook) under lock_ and publish an edited copy of that priority's table. sendMessage takes
 * each table pointer under the lock, walks the table without it, and checks each id against hooks_
 * again before calling its agent. A once-only hook is removed when delivery ends if the message
 * counted as handled right after its call. An ImsAgent binds to the single instance when built and
 * removes its own hooks when destroyed; sendMessageTo does not go through the registry.
 */
#include "Ims.h"

#include "Logger.h"
#include "StringTools.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace NexlorCorelib {

namespace {

// The message system's own log lines ("imsagent").
Logger& imsLogger() {
    static Logger* logger = new Logger("imsagent"); // lives to the end of the process
    return *logger;
}

// An empty glob selects every value: the Logger's level hook passes "" for the message type and so
// takes level messages of any number.
bool globMatches(const std::string& glob, const std::string& text) {
    return glob.empty() || StringTools::globMatch(glob, text);
}

} // namespace

std::string ImsMessage::toText() const {
    return "\tGeneral type: " + generalType + "\n\tGroup type  : " + groupType + "\n\tMessage type: " + messageType;
}

// Lexicographic on general, group and message glob, then sender binding. This is the order in
// which sendMessage walks the keys of one priority, so hooks run grouped by key, not by id.
bool Ims::Key::operator<(const Key& other) const {
    return std::tie(general, group, message, sender) < std::tie(other.general, other.group, other.message, other.sender);
}

Ims& Ims::instance() {
    // Built on the first call; if creation throws, the static stays uninitialised and the next
    // call tries again.
    static Ims* ims = [] {
        Ims* created = new (std::nothrow) Ims(); // lives to the end of the process
        if (!created) NEXLOR_THROW(Ims_OutOfMemory, kOutOfMemoryMessage);
        return created;
    }();
    return *ims;
}

std::uint64_t Ims::setHook(ImsAgent* agent, bool onlyOnce, const std::string& generalGlob,
                           const std::string& groupGlob, const std::string& messageGlob, ImsAgent* senderBinding,
                           int priority) {
    ThreadLockGuard guard(lock_);
    // Duplicates are judged on agent and the three globs only: the same globs with another
    // priority, sender binding or once flag still throw.
    for (const auto& [id, hook] : hooks_)
        if (hook.agent == agent && hook.general == generalGlob && hook.group == groupGlob &&
            hook.message == messageGlob)
            NEXLOR_THROW(Hook_Duplicate, "@ims.hook.duplicate{Trying to set a hook identical to a hook already set};");
    // One above the highest id in use, or 1 when the registry is empty; with ids 2 and 5 set, the
    // next is 6. Zero is never handed out.
    std::uint64_t id = hooks_.empty() ? 1 : hooks_.rbegin()->first + 1;
    // Out-of-range priorities are pulled in: -4 becomes 0 and 9 becomes 2.
    priority = std::clamp(priority, 0, 2);
    hooks_[id] = Hook{agent, onlyOnce, generalGlob, groupGlob, messageGlob, senderBinding, priority};
    // Copy, edit, publish: a delivery already holding the old table keeps walking it unchanged.
    // Ids sharing a key sit in ascending order in their set.
    auto table = std::make_shared<Table>(*tables_[priority]);
    (*table)[Key{generalGlob, groupGlob, messageGlob, senderBinding}].insert(id);
    tables_[priority] = table;
    return id;
}

bool Ims::removeHook(std::uint64_t id) {
    ThreadLockGuard guard(lock_);
    auto found = hooks_.find(id);
    if (found == hooks_.end()) return false;
    const Hook& hook = found->second;
    // Same copy-on-write as setHook; a key left without ids is dropped from the new table.
    auto table = std::make_shared<Table>(*tables_[hook.priority]);
    auto entry = table->find(Key{hook.general, hook.group, hook.message, hook.sender});
    if (entry != table->end()) {
        entry->second.erase(id);
        if (entry->second.empty()) table->erase(entry);
    }
    tables_[hook.priority] = table;
    // Erased last because hook still refers into this entry.
    hooks_.erase(found);
    return true;
}

std::size_t Ims::hookCount() {
    ThreadLockGuard guard(lock_);
    return hooks_.size();
}

void Ims::collectHooksOf(const ImsAgent* agent, std::vector<std::uint64_t>& ids) {
    ThreadLockGuard guard(lock_);
    for (const auto& [id, hook] : hooks_)
        if (hook.agent == agent) ids.push_back(id);
}

bool Ims::sendMessage(ImsMessage& message) {
    // status only rises, from NotHandled to Handled, and HandledFinal ends every loop below.
    int status = NotHandled;
    std::vector<std::uint64_t> finished;
    for (int priority = 0; priority < 3 && status != HandledFinal; ++priority) {
        std::shared_ptr<const Table> table;
        {
            ThreadLockGuard guard(lock_);
            // Only the pointer copy needs the lock; handlers run with it released, so they can set
            // and remove hooks during delivery.
            table = tables_[priority];
        }
        for (const auto& [key, ids] : *table) {
            if (status == HandledFinal) break;
            // A null sender binding accepts any sender; otherwise only messages whose sender is
            // that agent match.
            if (!globMatches(key.general, message.generalType) || !globMatches(key.group, message.groupType) ||
                !globMatches(key.message, message.messageType) || (key.sender && key.sender != message.sender))
                continue;
            for (std::uint64_t id : ids) {
                if (status == HandledFinal) break;
                ImsAgent* agent = nullptr;
                bool onlyOnce = false;
                {
                    // Looked up again because the table may list a hook removed since, for example
                    // by its agent's destructor; such an id leaves agent null and counts as not
                    // handled.
                    ThreadLockGuard guard(lock_);
                    auto hook = hooks_.find(id);
                    if (hook != hooks_.end()) {
                        agent = hook->second.agent;
                        onlyOnce = hook->second.onlyOnce;
                    }
                }
                int result = agent ? agent->receiveHookedMessage(id, message) : NotHandled;
                if (result == Handled) status = Handled;
                else if (result == HandledFinal) status = HandledFinal;
                if (onlyOnce && status != NotHandled) finished.push_back(id);
            }
        }
    }
    for (std::uint64_t id : finished) removeHook(id);
    return status != NotHandled;
}

// Every Logger passes "logger", so isLogger_ marks Loggers. It keeps their hook setting and sends
// from logging through imsLogger(), which is itself a Logger and sets its hook while being
// constructed.
ImsAgent::ImsAgent(std::string name) : name_(std::move(name)), isLogger_(name_ == "logger") {
    try {
        // If the instance cannot be created the agent stays detached: setting hooks returns 0,
        // sends return false and the destructor has nothing to remove.
        ims_ = &Ims::instance();
    } catch (const Exception&) {
        ims_ = nullptr;
    }
}

ImsAgent::~ImsAgent() {
    // No hook may outlive its agent: a later message would reach a dead object.
    if (!ims_) return;
    std::vector<std::uint64_t> own;
    ims_->collectHooksOf(this, own);
    for (std::uint64_t id : own) ims_->removeHook(id);
}

int ImsAgent::receiveMessage(ImsMessage&) { return NotHandled; }

int ImsAgent::receiveHookedMessage(std::uint64_t, ImsMessage&) { return NotHandled; }

std::uint64_t ImsAgent::setMessageHook(bool onlyOnce, const std::string& generalGlob, const std::string& groupGlob,
                                       const std::string& messageGlob, int priority) {
    if (!isLogger_ && generalGlob != "debug")
        NEXLOR_LOG(imsLogger(), LogLevel::Verbose,
                   "ImsAgent::setMessageHook: Setting hook:\n\tHook only once   : %\n\tGeneral type glob: %\n\tGroup "
                   "type glob  : %\n\tMessage type glob: %",
                   std::string(onlyOnce ? "yes" : "no"), generalGlob, groupGlob, messageGlob);
    // 0 is the no-hook answer; real ids start at 1.
    if (!ims_) return 0;
    try {
        return ims_->setHook(this, onlyOnce, generalGlob, groupGlob, messageGlob, nullptr, priority);
    } catch (const Ims::Hook_Duplicate& e) {
        // Re-thrown as the agent's own exception type, with this location and with the message
        // system's exception kept as its inner one.
        Hook_Duplicate wrapper(e.message(), locationMarker(__FILE__, __LINE__));
        wrapper.addInner(e);
        throw wrapper;
    }
}

bool ImsAgent::removeMessageHook(std::uint64_t hookId) {
    if (!isLogger_) NEXLOR_LOG(imsLogger(), LogLevel::Verbose, "ImsAgent::removeMessageHook: Removing hook %", hookId);
    return ims_ && ims_->removeHook(hookId);
}

bool ImsAgent::removeMessageHook(Ims* ims, std::uint64_t hookId) {
    if (!isLogger_)
        NEXLOR_LOG(imsLogger(), LogLevel::Verbose,
                   "ImsAgent::removeMessageHook: Removing hook % from specific IMS system", hookId);
    return ims && ims->removeHook(hookId);
}

bool ImsAgent::sendMessage(ImsMessage& message) {
    // Stamped before delivery so sender-bound hooks can compare it.
    message.sender = this;
    // Messages of general type "debug" (log records and level changes) are never traced, which
    // keeps a log record from producing another one.
    if (!isLogger_ && message.generalType != "debug")
        NEXLOR_LOG(imsLogger(), LogLevel::Trace, "ImsAgent::sendMessage:\n%", message.toText());
    return ims_ && ims_->sendMessage(message);
}

bool ImsAgent::sendMessageTo(ImsAgent& agent, ImsMessage& message) {
    message.sender = this;
    if (!isLogger_ && message.generalType != "debug")
        NEXLOR_LOG(imsLogger(), LogLevel::Trace, "ImsAgent::sendMessage: To \"%\":\n%", agent.name(), message.toText());
    // Direct delivery ignores hooks, priorities and once-only removal; any answer other than
    // NotHandled counts as handled.
    return agent.receiveMessage(message) != NotHandled;
}

} // namespace NexlorCorelib
