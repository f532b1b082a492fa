/*
 * Tests the brace-format reader and loader. A node is a name followed by braces, holding
 * name=value attributes, child nodes or bare list elements. Parse errors carry the line number and
 * the file name. Loading a file from disk sends the parsed tree to a ConfBase and then releases
 * it.
 */
#include "ConfAgent.h"
#include "ConfBase.h"
#include "ConfFile.h"

#include "Failure.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace NexlorCorelib;

namespace {
// The text of the exception a parse throws.
std::string failure(const std::string& content) {
    // Returns the thrown exception's text; the file name "x.conf" appears in every expected
    // message.
    return TestFailure::of([&] { ConfFile::parse(content, "x.conf"); });
}
} // namespace

TEST(ConfFileParse, NodesAttributesAndTypes) {
    // Only the first top-level tree is read, and the text after its closing brace is ignored.
    ConfNodePtr root = ConfFile::parse("cfg {\n  a {\n    type=int\n    value=5\n  }\n}\ntrailing text { not read", "x");
    EXPECT_EQ(root->getName(), "cfg");
    ASSERT_NE(root->getChild("a"), nullptr);
    EXPECT_EQ(root->getChild("a")->getType(), TypeInt);
    EXPECT_EQ(root->getChild("a")->getInt(), 5);

    // Everything after '=' is kept, including a leading space (" 5"). Quotes are removed from "x
    // y", but a value ending in a carriage return keeps its quotes and the \r.
    ConfNodePtr values = ConfFile::parse("r{\nspaced = 5\nquoted=\"x y\"\ncr=\"q\"\r\ntype=string\nvalue = v\n}", "x");
    EXPECT_EQ(values->getAttributes().at("spaced"), " 5");
    EXPECT_EQ(values->getAttributes().at("quoted"), "x y");
    EXPECT_EQ(values->getAttributes().at("cr"), "\"q\"\r");
    EXPECT_EQ(values->getValue(), " v");

    // White space inside the top-level name is dropped, so "ro\not" reads as "root". Child names
    // may contain dots, which the top-level name may not, and type=double gives TypeFloat.
    ConfNodePtr names = ConfFile::parse("ro\not{ child.with.dots { type=double\n } }", "x");
    EXPECT_EQ(names->getName(), "root") << "white space inside the top-level name is skipped";
    EXPECT_EQ(names->childOrder(), std::vector<std::string>{"child.with.dots"});
    EXPECT_EQ(names->children().at("child.with.dots")->getType(), TypeFloat);
}

TEST(ConfFileParse, ListElements) {
    ConfNodePtr root = ConfFile::parse("r{\n"
                                       " commas { type=list\n separator=,\n a,b\n c,,d\n e} \n"
                                       " lines { type=list\n one\n\n two words\n}\n"
                                       " quoted { type=list\n separator=,\n \"x,{y}\nz\",\"say \\\"hi\\\" \\n\"\n}\n"
                                       "}",
                                       "x");
    // Lines split further at the separator, and an empty element between commas is kept. Without a
    // separator each line is one element: blank lines are skipped and inner spaces removed. Inside
    // quotes the separators, braces and newlines are kept, and \" becomes a quote while \n stays
    // as a backslash and n.
    EXPECT_EQ(root->getChild("commas")->getList(), (std::vector<std::string>{"a", "b", "c", "", "d"}))
        << "an element directly before the brace is dropped";
    EXPECT_EQ(root->getChild("lines")->getList(), (std::vector<std::string>{"one", "twowords"}));
    EXPECT_EQ(root->getChild("quoted")->getList(), (std::vector<std::string>{"x,{y}\nz", "say \"hi\" \\n"}));
}

TEST(ConfFileParse, EveryErrorNamesLineAndFile) {
    struct Case {
        std::string content, failure;
    };
    const Case cases[] = {
        {"", "Load_PrematureEndOfFile: Premature end of file in line 1 in file \"x.conf\""},
        {"cfg", "Load_PrematureEndOfFile: Premature end of file in line 1 in file \"x.conf\""},
        {"a.b{}", "Load_InvalidNodeName: Invalid node name in line 1 in file \"x.conf\""},
        {"\n\na}{}", "Load_InvalidNodeName: Invalid node name in line 3 in file \"x.conf\""},
        {"r{\n{}}", "Load_MissingNodeName: Missing node name in line 2 in file \"x.conf\""},
        {"r{\n=x\n}", "Load_MissingAttributeName: Missing attribute name in line 2 in file \"x.conf\""},
        {"r{\nn{\ntype=none\n}}", "Load_InvalidNodeType: Invalid node type \"none\" in line 3 in file \"x.conf\""},
        {"r{\nname=value", "Load_PrematureEndOfFile: Premature end of file in line 2 in file \"x.conf\""},
        {"r{ x{} \n x{} }",
         "AddChild_NameAlreadyInUse: Cannot add child node \"x\" to \"r\" because another child with that name already "
         "exists"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.content), c.failure) << c.content;
    std::string deep = "r";
    // Three hundred nested "{a" levels exceed the nesting limit. Only the exception name is
    // compared.
    for (int i = 0; i < 300; ++i) deep += "{a";
    EXPECT_EQ(failure(deep).substr(0, 19), "Load_NestedTooDeep:");
}

TEST(ConfFileLoad, SendsTheTreeToTheStore) {
    ScratchDir scratch{"conffile"};
    const std::string& dir = scratch.path();
    std::ofstream(dir + "/m.conf") << "root {\n source {\n  dir { type=dir\n value=/data/\n }\n }\n}\n";
    // The ConfBase must exist before load so that the send reaches it. Afterwards the file object
    // holds no tree, and the agent sees "source.dir" below the top-level node, with the trailing
    // slash removed.
    ConfBase base;
    {
        ConfFile file;
        file.load(dir + "/m.conf", false);
        EXPECT_EQ(file.root(), nullptr) << "released after the send";
    }
    ConfAgent agent;
    EXPECT_EQ(agent.getDir("source.dir"), "/data");
    // A missing file throws Load_FileNotFound naming the full path.
    ConfFile missing;
    try {
        missing.load(dir + "/none.conf", false);
        FAIL();
    } catch (const ConfFile::Load_FileNotFound& e) {
        EXPECT_EQ(e.getText(false), " Configuration file \"" + dir + "/none.conf\" was not found");
    }
}

TEST(ConfFileLoad, WithoutStoreTheSendFails) {
    ConfFile file;
    ScratchDir scratch{"conffile"};
    const std::string& dir = scratch.path();
    std::ofstream(dir + "/m.conf") << "root {}";
    // With no ConfBase alive, the send after a successful parse throws Load_FailedToSendToBase.
    EXPECT_THROW(file.load(dir + "/m.conf", true), ConfFile::Load_FailedToSendToBase);
}
