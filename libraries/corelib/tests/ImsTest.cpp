/*
 * Tests for the in-process message system: agents set hooks made of three globs and an optional
 * priority, and a sender's message is offered to each matching hook in turn. What each handler
 * returns decides whether delivery goes on and whether the send counts as handled. Recorder keeps
 * what reaches it and answers with a fixed status, while Sender builds a message from three type
 * strings and an optional parameter. The tests cover glob matching, duplicate hooks, priority,
 * hook ids, once-only hooks, hooks changed during delivery, direct delivery and the cleanup of a
 * destroyed agent's hooks.
 */
#include "Ims.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NexlorCorelib;

namespace {

// An agent that records what reaches it and answers with a chosen status.
class Recorder : public ImsAgent {
public:
    // answer_ is what every delivery to this agent returns; by default the message counts as
    // handled.
    explicit Recorder(std::string name, int answer = Handled) : ImsAgent(std::move(name)), answer_(answer) {}
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override {
        if (message.generalType == "debug") return NotHandled; // log records of the system itself
        // Entries read agent name, colon, message type, so a test can tell which agent saw which
        // message.
        seen.push_back(name() + ":" + message.messageType);
        lastHook = hookId;
        // Runs inside delivery, so a test can change hooks while a send is still going on.
        if (onMessage) onMessage(hookId);
        return answer_;
    }
    int receiveMessage(ImsMessage& message) override {
        seen.push_back("direct:" + message.messageType);
        return answer_;
    }
    std::vector<std::string> seen;
    std::uint64_t lastHook = 0;
    std::function<void(std::uint64_t)> onMessage;

private:
    int answer_;
};

class Sender : public ImsAgent {
public:
    Sender() : ImsAgent("sender") {}
    bool send(const std::string& general, const std::string& group, const std::string& type,
              ImsMessageParameter* parameter = nullptr) {
        ImsMessage message{general, group, type, parameter, nullptr};
        return sendMessage(message);
    }
};

class Text : public ImsMessageParameter {
public:
    std::string value = "as sent";
};

} // namespace

TEST(Ims, GlobsSelectMessagesAndEmptyGlobsTakeAll) {
    Recorder all("all"), confData("conf-data"), system("system");
    // Empty globs match every message.
    all.setMessageHook(false, "", "", "");
    confData.setMessageHook(false, "conf", "data", "");
    // A * group glob takes any group under the system general type.
    system.setMessageHook(false, "system", "*", "");
    Sender sender;
    EXPECT_TRUE(sender.send("conf", "data", "clear-old"));
    EXPECT_TRUE(sender.send("system", "query", "x"));
    EXPECT_EQ(all.seen, (std::vector<std::string>{"all:clear-old", "all:x"}));
    EXPECT_EQ(confData.seen, (std::vector<std::string>{"conf-data:clear-old"}));
    EXPECT_EQ(system.seen, (std::vector<std::string>{"system:x"}));
}

TEST(Ims, UnhandledMessageReturnsFalseAndKeepsItsParameter) {
    Recorder declines("declines", NotHandled);
    declines.setMessageHook(false, "conf", "", "");
    Sender sender;
    Text text;
    // The only matching hook answers NotHandled, so the send returns false and the parameter keeps
    // its value.
    EXPECT_FALSE(sender.send("conf", "query", "", &text));
    EXPECT_FALSE(sender.send("nobody", "listens", ""));
    EXPECT_EQ(text.value, "as sent");
    EXPECT_EQ(declines.seen.size(), 1u);
}

TEST(Ims, DuplicateHookOfOneAgentFailsButTwoAgentsMayShareGlobs) {
    Recorder one("one"), two("two");
    one.setMessageHook(false, "conf", "data", "");
    two.setMessageHook(false, "conf", "data", "");
    try {
        // The once flag differs from the hook set above, yet the two still count as identical for
        // the same agent.
        one.setMessageHook(true, "conf", "data", "");
        FAIL() << "a duplicate hook was set";
    } catch (const ImsAgent::Hook_Duplicate& e) {
        EXPECT_EQ(e.getText(false), " Trying to set a hook identical to a hook already set\nHook_Duplicate: Trying to "
                                    "set a hook identical to a hook already set");
        // The duplicate error carries exactly one inner exception.
        ASSERT_EQ(e.innerExceptions().size(), 1u);
    }
    Sender sender;
    sender.send("conf", "data", "");
    EXPECT_EQ(one.seen.size(), 1u);
    EXPECT_EQ(two.seen.size(), 1u);
}

TEST(Ims, HooksOfOneKeyRunInOrderAndThreeStopsDelivery) {
    // first answers HandledFinal, which ends delivery, so second, set later on the same key, never
    // sees the message.
    Recorder first("first", HandledFinal), second("second");
    first.setMessageHook(false, "order", "", "");
    second.setMessageHook(false, "order", "", "");
    Recorder early("early");
    // The zzz-order hook does not match the order general type; only early's second hook, at
    // priority 0, is reached, and ahead of hooks set without a priority.
    early.setMessageHook(false, "zzz-order", "", "", 0);
    early.setMessageHook(false, "order", "", "", 0);
    Sender sender;
    EXPECT_TRUE(sender.send("order", "", "m"));
    EXPECT_EQ(early.seen, (std::vector<std::string>{"early:m"})) << "priority 0 comes first";
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty()) << "3 stops delivery";
}

TEST(Ims, IdsGrowAndStartAgainWhenAllAreGone) {
    Recorder agent("ids");
    std::uint64_t h1 = agent.setMessageHook(false, "a", "", "");
    std::uint64_t h2 = agent.setMessageHook(false, "b", "", "");
    EXPECT_EQ(h2, h1 + 1);
    EXPECT_TRUE(agent.removeMessageHook(h1));
    std::uint64_t h3 = agent.setMessageHook(false, "c", "", "");
    // A new id is one more than the largest in use: h1 is removed, but h2 still is in use, so h3
    // is h1 + 2.
    EXPECT_EQ(h3, h2 + 1);
    EXPECT_TRUE(agent.removeMessageHook(h2));
    EXPECT_TRUE(agent.removeMessageHook(h3));
    EXPECT_FALSE(agent.removeMessageHook(h3));
    // With every hook removed, numbering starts over at h1.
    EXPECT_EQ(agent.setMessageHook(false, "d", "", ""), h1) << "the largest id in use decides";
}

TEST(Ims, OnlyOnceHooksGoOnceTheMessageWasHandled) {
    Recorder once("once"), sharing("sharing-once", NotHandled), alone("alone-once", NotHandled);
    once.setMessageHook(true, "once", "", "");
    // sharing answers NotHandled, but its hook shares a key with once, which handles message 1, so
    // both once-only hooks go after it.
    sharing.setMessageHook(true, "once", "", "");
    alone.setMessageHook(true, "alone", "", "");
    Sender sender;
    sender.send("once", "", "1");
    sender.send("once", "", "2");
    sender.send("alone", "", "1");
    sender.send("alone", "", "2");
    EXPECT_EQ(once.seen, (std::vector<std::string>{"once:1"}));
    EXPECT_EQ(sharing.seen, (std::vector<std::string>{"sharing-once:1"})) << "the message it saw was handled";
    // alone saw both messages, since nobody handled the first.
    EXPECT_EQ(alone.seen.size(), 2u) << "a hook whose messages nobody handled stays";
}

TEST(Ims, HandlerMayRemoveItsOwnHookAndSetNewOnes) {
    Recorder self("self"), after("after");
    std::uint64_t own = self.setMessageHook(false, "x", "", "");
    after.setMessageHook(false, "x", "", "");
    self.onMessage = [&](std::uint64_t id) {
        // A handler may remove the very hook that delivered to it; after is still reached for
        // message 1.
        EXPECT_TRUE(self.removeMessageHook(id));
        self.setMessageHook(false, "y", "", "");
    };
    Sender sender;
    EXPECT_TRUE(sender.send("x", "", "1"));
    EXPECT_EQ(self.lastHook, own);
    EXPECT_EQ(after.seen, (std::vector<std::string>{"after:1"})) << "the current delivery goes on";
    self.onMessage = nullptr;
    sender.send("x", "", "2");
    sender.send("y", "", "3");
    // Message 2 no longer reaches self, and the y hook set during delivery takes message 3.
    EXPECT_EQ(self.seen, (std::vector<std::string>{"self:1", "self:3"}));
}

TEST(Ims, DirectDeliveryBypassesHooks) {
    Recorder target("target");
    Sender sender;
    ImsMessage message{"any", "thing", "m", nullptr, nullptr};
    // sendMessageTo fills in message.sender and calls receiveMessage directly; no hook is
    // involved.
    EXPECT_TRUE(sender.sendMessageTo(target, message));
    EXPECT_EQ(message.sender, &sender);
    EXPECT_EQ(target.seen, (std::vector<std::string>{"direct:m"}));
    EXPECT_EQ(message.toText(), "\tGeneral type: any\n\tGroup type  : thing\n\tMessage type: m");
}

TEST(Ims, DestroyedAgentsLeaveNoHooks) {
    Recorder earlier("earlier"); // brings up the message system's own logger first
    earlier.setMessageHook(false, "earlier", "", "");
    // Counts are taken relative to this value, so hooks of other live agents do not matter.
    std::size_t before = Ims::instance().hookCount();
    {
        Recorder passing("passing");
        passing.setMessageHook(false, "gone", "", "");
        EXPECT_EQ(Ims::instance().hookCount(), before + 1);
    }
    // The destructor removed the hook set inside the block, so the count is back and nobody takes
    // gone.
    EXPECT_EQ(Ims::instance().hookCount(), before);
    Sender sender;
    EXPECT_FALSE(sender.send("gone", "", ""));
}
