/*
 * Tests the parser for the older configuration format, which turns declarations of the form
 * name(Type) = "value" { children } into a tree of configuration nodes. It checks how types are
 * mapped, how directory, file and span values are rewritten, how ${...} references are expanded
 * and bounded, and which error text each malformed input produces. The last test loads a file from
 * disk and checks that the converted tree reaches a ConfAgent and is then emptied.
 */
#include "ConfAgent.h"
#include "ConfBase.h"
#include "ConfOldFile.h"

#include "Failure.h"

#include "ScratchDir.h"
#include "TimeSpan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace NexlorCorelib;

namespace {
// The text of the exception a parse throws.
std::string failure(const std::string& content) {
    // Parses under the file name "old.conf", so each expected error text can end with that name.
    return TestFailure::of([&] { ConfOldFile::parse(content, "old.conf"); });
}
} // namespace

TEST(ConfOldFileParse, DeclarationsTypesAndValues) {
    // Empty input and input of only whitespace both give a root with no children and no error.
    EXPECT_TRUE(ConfOldFile::parse("", "x")->children().empty());
    EXPECT_TRUE(ConfOldFile::parse("  \n\t ", "x")->children().empty());
    // Spaces are allowed inside and around the parentheses and around "=", and a child may be
    // nested inside a node's braces.
    ConfNodePtr root = ConfOldFile::parse("source(String) = \"C:\\logs\" {}\n"
                                          "count ( Integer ) = \"12\" { inner(Bool) = \"yes\" {} }\n"
                                          "port(NetworkPort)=\"80\"{}\n"
                                          "other(Whatever) = \"w\" {}\n"
                                          "box() = \"\" {}\n",
                                          "x");
    EXPECT_EQ(root->getChild("source")->getString(), "C:\\logs");
    EXPECT_EQ(root->getChild("count")->getInt(), 12);
    EXPECT_TRUE(root->getChild("count.inner")->getBool());
    // NetworkPort maps to an integer, an unknown type name falls back to a string, and empty
    // parentheses give a node with no type.
    EXPECT_EQ(root->getChild("port")->getType(), TypeInt);
    EXPECT_EQ(root->getChild("other")->getType(), TypeString);
    EXPECT_EQ(root->getChild("box")->getType(), TypeNone);
    // Children keep the order in which they were declared, not an alphabetical one.
    EXPECT_EQ(root->childOrder(), (std::vector<std::string>{"source", "count", "port", "other", "box"}));
}

TEST(ConfOldFileParse, ConversionsOfDirsFilesSpansAndReferences) {
    ConfNodePtr root = ConfOldFile::parse("data(DirName) = \"C:/data\" {}\n"
                                          "slash(DirName) = \"/var/x/\" {}\n"
                                          "back(DirName) = \"a\\b\" {}\n"
                                          "file(FileName) = \"${data}x\\y.log\" {}\n"
                                          "a(String) = \"\" { b(String) = \"x\" {} }\n"
                                          "ref(String) = \"<${a.b}>${nope}$x${a.b\" {}\n"
                                          "span1(TimeSpan) = \"2H\" {}\n"
                                          "span2(TimeSpan) = \"P2H\" {}\n"
                                          "span3(TimeSpan) = \"1d30m\" {}\n"
                                          "span4(TimeSpan) = \"P1D2H\" {}\n",
                                          "x");
    // Directory values get a trailing slash, unless they already have one, and backslashes become
    // forward slashes ("a\b" becomes "a/b/").
    EXPECT_EQ(root->getChild("data")->getValue(), "C:/data/");
    EXPECT_EQ(root->getChild("slash")->getValue(), "/var/x/");
    EXPECT_EQ(root->getChild("back")->getValue(), "a/b/");
    // ${data} expands to the already converted "C:/data/", so the file path needs no extra
    // separator; the backslash in the file part also becomes a slash.
    EXPECT_EQ(root->getChild("file")->getValue(), "C:/data/x/y.log");
    // Only a reference to an existing node is replaced. An unknown name, a bare $x and an unclosed
    // ${a.b are all kept literally.
    EXPECT_EQ(root->getChild("ref")->getValue(), "<x>${nope}$x${a.b");
    // Old span texts become ISO durations, whether or not they already start with P.
    EXPECT_EQ(root->getChild("span1")->getValue(), "PT2H");
    EXPECT_EQ(root->getChild("span2")->getValue(), "PT2H");
    EXPECT_EQ(root->getChild("span3")->getValue(), "P1DT30M");
    EXPECT_EQ(root->getChild("span4")->getValue(), "P1DT2H");
}

TEST(ConfOldFileParse, SpansWithoutPeriodMarkReadAsTheirLength) {
    struct Case {
        std::string old, converted;
        std::int64_t milliseconds;
    };
    // Each case traces a conversion, for example "1d30m" becomes P1DT30M, which is 86400000 +
    // 1800000 = 88200000 ms.
    const Case cases[] = {
        {"1h", "PT1H", 3600000},           {"1d30m", "P1DT30M", 88200000}, {"90s", "PT90S", 90000},
        {"2D", "P2D", 172800000},          {"P1D2H", "P1DT2H", 93600000},  {"1hP15m", "PT15M", 900000},
        {"PT1H", "PT1H", 3600000},         {"", "", 0},
        // Texts that do not convert whole stay as written, to be refused by name.
        {"2x", "2x", 0},                   {"hourly", "hourly", 0},        {"1h30", "1h30", 0},
        {"P1DT2H", "P1DT2H", 93600000},
    };
    for (const auto& c : cases) {
        // TimeSpan reads each converted text, so a text that stays unconverted shows up as 0 ms.
        std::string converted = ConfOldFile::convertSpan(c.old);
        EXPECT_EQ(converted, c.converted) << c.old;
        EXPECT_EQ(TimeSpan(converted).totalMilliseconds(), c.milliseconds) << c.old;
    }
    // An ISO span keeps its meaning (a month, not a minute of the older
    // notation), and a sign is never dropped: the strict reading refuses it.
    for (const char* text : {"P1M", "P2M", "P1Y", "-PT1H", "-1h"}) EXPECT_EQ(ConfOldFile::convertSpan(text), text);
    // TimeSpan::read is the strict reading. It accepts the month span and refuses the signed one,
    // which is why convertSpan must pass both through unchanged.
    TimeSpan span;
    ASSERT_TRUE(TimeSpan::read(ConfOldFile::convertSpan("P1M"), span));
    EXPECT_EQ(span.months(), 1);
    EXPECT_FALSE(TimeSpan::read(ConfOldFile::convertSpan("-PT1H"), span));
}

TEST(ConfOldFileParse, ReferenceChainsDeeperThanTheBoundFailTheLoad) {
    auto chain = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "n" + std::to_string(i) + "(String) = \"${n" + std::to_string(i + 1) + "}\" {}\n";
        return text + "n" + std::to_string(levels) + "(String) = \"end\" {}\n";
    };
    // A chain exactly as deep as the bound still resolves through every level to "end".
    EXPECT_EQ(ConfOldFile::parse(chain(ConfOldFile::kMaximumReferenceDepth), "x")->getChild("n0")->getValue(), "end");
    // One level past the bound fails, and so does a very long chain of 40000 levels. The error
    // names the first node of the chain and the file.
    for (int levels : {ConfOldFile::kMaximumReferenceDepth + 1, 40000}) {
        std::string text = failure(chain(levels));
        EXPECT_EQ(text.rfind("Load_ReferencesTooDeep: References nested deeper than 64 levels at \"n", 0), 0u) << text;
        EXPECT_NE(text.find("in file \"old.conf\""), std::string::npos) << text;
    }
}

TEST(ConfOldFileParse, ReferenceCyclesEnd) {
    ConfNodePtr root = ConfOldFile::parse("a(String) = \"A${b}\" {}\nb(String) = \"B${a}\" {}\nself(String) = \"${self}\" {}\n", "x");
    // Expansion stops once a reference leads back into a cycle. The cycle's reference is left as
    // text, so a gives "A" + "B" + "A" + "${b}".
    EXPECT_EQ(root->getChild("a")->getValue(), "ABA${b}");
    EXPECT_EQ(root->getChild("b")->getValue(), "BAB${a}");
    EXPECT_EQ(root->getChild("self")->getValue(), "${self}");
    // Each of 40 levels refers twice to the next one. Expanded without limit, n0 would reach 2^40
    // copies of "xx".
    std::string doubling;
    for (int i = 0; i < 40; ++i)
        doubling += "n" + std::to_string(i) + "(String) = \"${n" + std::to_string(i + 1) + "}${n" + std::to_string(i + 1) + "}\" {}\n";
    ConfNodePtr grown = ConfOldFile::parse(doubling + "n40(String) = \"xx\" {}\n", "x");
    // The test only requires that the expanded value stays within 1 MiB.
    EXPECT_LE(grown->getChild("n0")->getValue().size(), 1u << 20) << "doubling references stop growing";
}

TEST(ConfOldFileParse, EmptyNameEndsTheLoadAndErrorsNameTheLine) {
    ConfNodePtr root = ConfOldFile::parse("done(String) = \"1\" {}\nopen(String) = \"2\" {\n (String) = \"3\" {}\n}\nlater(String) = \"4\" {}", "x");
    // The nameless node ends the load. Only the nodes completed before it are kept, so "open",
    // which contains it, and "later" are both missing.
    EXPECT_EQ(root->childOrder(), std::vector<std::string>{"done"});
    struct Case {
        std::string content, failure;
    };
    const Case cases[] = {
        {"a(String)\n{}", "Load_InvalidNode: Invalid configuration node definition in line 2 in file \"old.conf\""},
        {"a(String) = {}", "Load_InvalidNode: Invalid configuration node definition in line 1 in file \"old.conf\""},
        {"a(String", "Load_PrematureEndOfFile: Premature end of file in line 1 in file \"old.conf\""},
        {"a(String) = \"x\" {\n", "Load_PrematureEndOfFile: Premature end of file in line 2 in file \"old.conf\""},
        {"a(String) = \"1\" {}\na(String) = \"2\" {}",
         "AddChild_NameAlreadyInUse: Cannot add child node \"a\" to \"root\" because another child with that name "
         "already exists"},
    };
    // Syntax errors report the line where the parser was when it failed. A duplicate name is
    // reported by the tree itself, without a line or file.
    for (const auto& c : cases) EXPECT_EQ(failure(c.content), c.failure) << c.content;
}

TEST(ConfOldFileLoad, SendsTheConvertedTreeAndEmptiesIt) {
    ScratchDir scratch{"oldconf"};
    const std::string& dir = scratch.path();
    // Writes the old-format file into a scratch directory that the ScratchDir object owns.
    std::ofstream(dir + "/tessaly.conf") << "logdir(DirName) = \"/var/log/nexlor\" {}\nlevel(String) = \"debug\" {}\n";
    ConfBase base;
    ConfOldFile file;
    file.load(dir + "/tessaly.conf", true);
    // After load, the converted tree has been handed on, which leaves an empty root with an empty
    // name.
    EXPECT_TRUE(file.converted()->children().empty());
    EXPECT_EQ(file.converted()->getName(), "");
    ConfAgent agent;
    // A ConfAgent created after the load reads the values through ConfBase. The directory comes
    // back without the trailing slash that conversion adds.
    EXPECT_EQ(agent.getDir("logdir"), "/var/log/nexlor");
    EXPECT_EQ(agent.getString("level"), "debug");
    // A missing file throws Load_FileNotFound when the second argument is false.
    EXPECT_THROW(file.load(dir + "/missing.conf", false), ConfOldFile::Load_FileNotFound);
}
