/*
 * Exercises a ConfAgent talking to a ConfBase only through ImsMessage requests sent to "conf". The
 * fixture's load turns brace text into a tree with ConfFile::parse, serializes it into a
 * StringStream and sends it as a "data" message. Queries go out as "query" messages whose
 * ConfQueryParam carries back a status. The typed getters on the agent throw instead of returning
 * a status. The tests cover keyword and ${...} reference expansion with their bounds, merging of
 * loads, query statuses, and writes that create, set and remove nodes.
 */
#include "ConfAgent.h"
#include "ConfBase.h"
#include "ConfFile.h"

#include "Failure.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {

// A store filled from brace-format text, and an agent to ask it.
class Store : public ::testing::Test {
protected:
    // Without clearOld the sent tree is merged into what the store already holds; with the
    // "clear-old" option it replaces it, as the last load in
    // MergeKeepsWhatNewDataDoesNotMentionAndClearOldReplaces shows. A rejected merge leaves loaded
    // false rather than throwing.
    void load(const std::string& text, bool clearOld = false) {
        StringStream stream;
        // A malformed text throws here, inside parse, before anything is sent, so a bad fixture
        // text fails the test instead of clearing loaded.
        ConfFile::parse(text, "test.conf")->write(stream);
        ConfDataParam data(&stream);
        ImsMessage message{"conf", "data", clearOld ? "clear-old" : "", &data, nullptr};
        loaded = agent.sendMessage(message);
    }
    // Returns param.status as the store set it, so callers can compare statuses such as
    // QueryWrongType where the getters would throw.
    int status(const std::string& path, int type, void* value) {
        ConfQueryParam param(path, type, value);
        ImsMessage message{"conf", "query", "", &param, nullptr};
        agent.sendMessage(message);
        return param.status;
    }
    // Yields the thrown exception as "Name: message" text, so expected failures compare as plain
    // strings.
    std::string failure(const std::function<void()>& call) { return TestFailure::of(call); }

    // Declared before agent, so base is constructed first and destroyed last, and it exists for
    // every message the agent sends.
    ConfBase base;
    ConfAgent agent;
    bool loaded = false;
};

} // namespace

// Keywords are replaced in a single pass. "%loop%" becomes "%parser%" and is not scanned again. An
// unknown keyword stays as written, and a lone '%' cuts the path there: "a%b" becomes "a".
TEST_F(Store, KeywordsSubstituteOnePass) {
    agent.registerKeyword("parser", "quelvo");
    agent.registerKeyword("matchobjects", "mo");
    agent.registerKeyword("loop", "%parser%");
    struct Case {
        std::string raw, processed;
    };
    for (const auto& c : {Case{"%parser%.source.dir", "quelvo.source.dir"}, Case{"%nosuch%.x", "%nosuch%.x"},
                          Case{"%parser%.%matchobjects%", "quelvo.mo"}, Case{"a%b", "a"}, Case{"%loop%.x", "%parser%.x"},
                          Case{"plain", "plain"}}) {
        ConfRawPathParam param(c.raw);
        ImsMessage message{"conf", "rawpath", "", &param, nullptr};
        EXPECT_TRUE(agent.sendMessage(message));
        EXPECT_EQ(param.processedPath, c.processed) << c.raw;
    }
}

// The dir node's "\data\" reads as "/data", so "${a.b}/logs" gives "/data/logs". An unknown
// reference and an unterminated "${" stay literal. Two nodes that refer to each other, and a node
// that refers to itself, both yield the error marker instead of recursing.
TEST_F(Store, ReferencesExpandThroughDirsAndStopAtCycles) {
    load("root{ a{ b{ type=dir\n value=\\data\\\n}}\n"
         " s{ type=string\n value=${a.b}/logs\n}\n"
         " missing{ type=string\n value=${x.y}-${\n}\n"
         " loop1{ type=string\n value=${loop2}\n}\n"
         " loop2{ type=string\n value=${loop1}\n}\n"
         " self{ type=string\n value=me ${self}\n}\n"
         " num{ type=int\n value=7\n}\n"
         " withnum{ type=file\n value=/n${num}.log\n}\n"
         " kw{ type=string\n value=${%p%.b}\n}\n"
         "}");
    ASSERT_TRUE(loaded);
    // Registered after the load and still applied, so keywords are substituted when a value is
    // read, both inside kw's reference and in the query path on the last line.
    agent.registerKeyword("p", "a");
    EXPECT_EQ(agent.getString("s"), "/data/logs");
    EXPECT_EQ(agent.getString("missing"), "${x.y}-${");
    EXPECT_EQ(agent.getString("loop1"), "[ERROR:CIRCULAR-REFERENCE]");
    EXPECT_EQ(agent.getString("self"), "[ERROR:CIRCULAR-REFERENCE]");
    // An int reference expands to its value text "7".
    EXPECT_EQ(agent.getFile("withnum"), "/n7.log");
    EXPECT_EQ(agent.getString("kw"), "/data");
    EXPECT_EQ(agent.getDir("%p%.b"), "/data");
}

namespace {
// String nodes n0 .. n<levels>: each of the first `levels` refers `copies` times
// to the next, the last holds the leaf text.
std::string referenceLadder(int levels, int copies, const std::string& leaf) {
    // For levels=2, copies=2 and leaf "x": n0 is "${n1}${n1}", n1 is "${n2}${n2}" and n2 is "x",
    // so reading n0 gives "xxxx".
    std::string text = "root{\n";
    for (int i = 0; i < levels; ++i) {
        text += "n" + std::to_string(i) + "{ type=string\n value=";
        for (int c = 0; c < copies; ++c) text += "${n" + std::to_string(i + 1) + "}";
        text += "\n}\n";
    }
    return text + "n" + std::to_string(levels) + "{ type=string\n value=" + leaf + "\n}\n}";
}
} // namespace

TEST_F(Store, ReferencesAreBoundedInDepthAndSize) {
    struct Case {
        const char* what;
        int levels, copies;
        std::string leaf, expected;
    };
    // A chain of exactly kMaximumReferenceDepth levels still resolves, and one more level gives
    // the marker. The 40000-level chain must also end in the marker. Ten doublings give 2^10 =
    // 1024 characters. Twenty-four would give 2^24, which is over the size bound. Thirty doublings
    // of an empty leaf stay empty but would need 2^30 lookups, so a bound on the number of
    // references applies too.
    const Case cases[] = {
        {"a chain within the depth bound", ConfBase::kMaximumReferenceDepth, 1, "end", "end"},
        {"a chain one level too deep", ConfBase::kMaximumReferenceDepth + 1, 1, "end", "[ERROR:CIRCULAR-REFERENCE]"},
        {"a chain far too deep for the stack", 40000, 1, "end", "[ERROR:CIRCULAR-REFERENCE]"},
        {"doubling that stays small", 10, 2, "x", std::string(1024, 'x')},
        {"doubling past the size bound", 24, 2, "x", "[ERROR:CIRCULAR-REFERENCE]"},
        {"doubling to nothing past the reference bound", 30, 2, "", "[ERROR:CIRCULAR-REFERENCE]"},
    };
    for (const auto& c : cases) {
        // clearOld keeps each ladder free of leftover n-nodes from a longer previous case.
        load(referenceLadder(c.levels, c.copies, c.leaf), true);
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(agent.getString("n0"), c.expected) << c.what;
    }
}

// 99999999999999999999 is above the int64 maximum 9223372036854775807, and 18446744073709551616 is
// 2^64, one past the uint64 maximum. Both getters throw a wrong-type failure instead of wrapping.
// A reference to such a number stays literal. The second load replaces the list's separator and
// elements rather than appending "c" to a and b.
TEST_F(Store, NumbersBeyond64BitsRootDirsAndMergedLists) {
    load("root{ big{ type=int\n value=99999999999999999999\n} huge{ type=uint\n value=18446744073709551616\n}"
         " s{ type=string\n value=n=${big}\n} top{ type=dir\n value=/\n}"
         " hosts{ type=list\n separator=,\n a,b,\n} }");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(failure([&] { agent.getInt64("big"); }),
              "Query_WrongType: Configuration entry \"big\" is not of requested type (int)");
    EXPECT_EQ(failure([&] { agent.getUInt("huge"); }),
              "Query_WrongType: Configuration entry \"huge\" is not of requested type (uint)");
    EXPECT_EQ(agent.getString("s"), "n=${big}") << "an unreadable number stays a reference";
    EXPECT_EQ(agent.getDir("top"), "/");
    load("root{ hosts{ type=list\n separator=;\n c;\n} }");
    EXPECT_EQ(agent.getList("hosts"), std::vector<std::string>{"c"});
}

// A merge overwrites b, adds c and keeps a. Sub-entries keep first-appearance order. A tree with a
// different top-level name is refused and leaves the store unchanged. clear-old drops everything
// that the new tree does not contain.
TEST_F(Store, MergeKeepsWhatNewDataDoesNotMentionAndClearOldReplaces) {
    load("root{ a{ type=int\n value=1\n} b{ type=int\n value=2\n} }");
    load("root{ b{ type=int\n value=20\n} c{ type=int\n value=30\n} }");
    EXPECT_EQ(agent.getInt("a"), 1);
    EXPECT_EQ(agent.getInt("b"), 20);
    EXPECT_EQ(agent.getInt("c"), 30);
    EXPECT_EQ(agent.getSubEntries(""), (std::vector<std::string>{"a", "b", "c"}));
    load("other{ x{ type=int\n value=1\n} }");
    EXPECT_FALSE(loaded) << "a tree of another name cannot be merged";
    EXPECT_EQ(agent.getInt("a"), 1);
    load("root{ z{ type=int\n value=9\n} }", true);
    EXPECT_EQ(agent.getSubEntries(""), std::vector<std::string>{"z"});
}

TEST_F(Store, StatusesOfGets) {
    std::int64_t number = 0;
    // Before any load every path reports QueryNotFound.
    EXPECT_EQ(status("a", TypeInt, &number), QueryNotFound) << "no configuration at all";
    load("root{ s{ type=string\n value=x\n} n{ type=int\n value=70000\n} yes{ type=string\n value=YES\n}"
         " maybe{ type=string\n value=maybe\n} big{ type=int\n value=4294967297\n} empty{}"
         " zzz{} aaa{} }");
    EXPECT_EQ(status("s", TypeInt, &number), QueryWrongType);
    EXPECT_EQ(status("nope", TypeInt, &number), QueryNotFound);
    EXPECT_EQ(status("empty", TypeNone, &number), QueryNoValueType);
    EXPECT_EQ(status("n", TypeInt, &number), QueryDone);
    EXPECT_EQ(number, 70000);
    // 70000 & 0xFFFF = 4464, the low 16 bits that getInt16 is expected to return.
    EXPECT_EQ(agent.getInt16("n"), static_cast<std::int16_t>(70000 & 0xFFFF));
    // 4294967297 is 2^32 + 1, and getInt yields its low 32 bits, 1.
    EXPECT_EQ(agent.getInt("big"), 1);
    EXPECT_EQ(agent.getOption("yes", {{"yes", 1}, {"no", 0}}), 1);
    EXPECT_TRUE(agent.getSubEntries("empty").empty());
    struct Case {
        std::function<void()> call;
        std::string failure;
    };
    const Case cases[] = {
        {[&] { agent.getDir("s"); }, "Query_WrongType: Configuration entry \"s\" is not of requested type (dir)"},
        {[&] { agent.getInt("nope"); }, "Query_NotFound: Configuration entry \"nope\" was not found"},
        {[&] { agent.getOption("maybe", {{"yes", 1}}); },
         "Query_NotValidOption: The value \"maybe\" at configuration entry \"maybe\" is not a valid option"},
        {[&] {
             // A TypeNone query through query() throws, where the same request sent as a message
             // returns QueryNoValueType.
             ConfQueryParam param("empty", TypeNone, &number);
             agent.query(&param);
         },
         "Query_WrongType: Got request for configuration entry \"empty\" of type none, but no such type is defined"},
        {[&] { agent.query(nullptr); }, "Query_OutOfMemory: Out of memory"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.call), c.failure);
}

// Writes travel in the same "query" message as reads, each with the fourth ConfQueryParam argument
// set to true. TypeCreate makes a node of createType and stores the description as an attribute. A
// following TypeInt request with a value pointer sets it to 42.
TEST_F(Store, SetCreateAndRemove) {
    load("root{ list{ type=list\n} n{ type=int\n value=1\n} }");
    auto send = [&](ConfQueryParam& param) {
        ImsMessage message{"conf", "query", "", &param, nullptr};
        agent.sendMessage(message);
        return param.status;
    };
    std::string description = "made by the test";
    ConfQueryParam create("new.node", TypeCreate, nullptr, true);
    create.createType = TypeInt;
    create.description = &description;
    EXPECT_EQ(send(create), QueryDone);
    std::int64_t value = 42;
    ConfQueryParam set("new.node", TypeInt, &value, true);
    EXPECT_EQ(send(set), QueryDone);
    EXPECT_EQ(agent.getInt("new.node"), 42);
    EXPECT_EQ(base.getNode("new.node")->getAttributes().at("description"), description);

    std::string text = "a,b";
    ConfQueryParam noOption("list", TypeList, &text, true);
    // Setting a list from text needs an "ltype" option; without it the status is
    // QueryBadListOption. With it, the text is split at the given separator.
    EXPECT_EQ(send(noOption), QueryBadListOption);
    ConfQueryParam fromText("list", TypeList, &text, true);
    fromText.options["ltype"] = "str";
    fromText.separator = ',';
    EXPECT_EQ(send(fromText), QueryDone);
    EXPECT_EQ(agent.getList("list"), (std::vector<std::string>{"a", "b"}));

    // Writing a string into an int node is refused, and an empty path is invalid for both create
    // and remove, so the root cannot be removed. Removing "new" takes its child new.node with it.
    ConfQueryParam wrong("n", TypeString, &text, true);
    EXPECT_EQ(send(wrong), QueryWrongType);
    ConfQueryParam emptyCreate("", TypeCreate, nullptr, true);
    EXPECT_EQ(send(emptyCreate), QueryInvalidPath);
    ConfQueryParam removeRoot("", TypeRemove, nullptr, true);
    EXPECT_EQ(send(removeRoot), QueryInvalidPath);
    ConfQueryParam remove("new", TypeRemove, nullptr, true);
    EXPECT_EQ(send(remove), QueryDone);
    EXPECT_THROW(agent.getInt("new.node"), ConfAgent::Query_NotFound);
}

// With no ConfBase there is nothing to answer, so getters, keyword registration and local reads
// each throw their own ImsNotWorking exception. getText(false) begins with a space.
TEST(ConfAgentAlone, WithoutStoreImsIsNotWorking) {
    ConfAgent agent;
    try {
        agent.getString("a.b");
        FAIL();
    } catch (const ConfAgent::Query_ImsNotWorking& e) {
        EXPECT_EQ(e.getText(false), " Failed to query configuration entry \"a.b\" because IMS isn't working");
    }
    EXPECT_THROW(agent.registerKeyword("k", "p"), ConfAgent::Keyword_ImsNotWorking);
    EXPECT_THROW(agent.getLocalString("x", false), ConfAgent::GetLocal_ImsNotWorking);
}
