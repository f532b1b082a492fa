/*
 * Tests ConfNode on its own: typed getters that read the stored value text by node type, setters
 * that store text forms, splitting and joining of lists, dotted-path lookup and tree edits, a
 * write/read stream round trip, and merging of one tree into another.
 */
#include "ConfNode.h"
#include "ZoneFixture.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {
// Builds a parentless node named "n", so error messages name the path as just "n".
ConfNodePtr node(int type, const std::string& value) {
    ConfNodePtr n = ConfNode::create("n", type);
    n->setValue(value);
    return n;
}
} // namespace

TEST(ConfNodeGetters, ReadTheValueTextByType) {
    struct BoolCase {
        std::string text;
        bool value;
    };
    // Only the exact lowercase words true, yes, on, ok and active read as true. Any other text,
    // including "TRUE", "1" and "", reads as false without an error.
    for (const auto& c : {BoolCase{"true", true}, BoolCase{"yes", true}, BoolCase{"on", true}, BoolCase{"ok", true},
                          BoolCase{"active", true}, BoolCase{"TRUE", false}, BoolCase{"1", false},
                          BoolCase{"Yes", false}, BoolCase{"", false}})
        EXPECT_EQ(node(TypeBool, c.text)->getBool(), c.value) << c.text;
    struct IntCase {
        std::string text;
        std::int64_t value;
    };
    // Reading stops at the first non-digit, so "-12abc" gives -12, and text with no digits gives
    // 0. An unsigned node reads "-5" as 0 instead of wrapping, and 1e999 is clamped to DBL_MAX.
    // Dir values turn backslashes into slashes and lose trailing separators; file values keep
    // them. A time span is normalized, so 90 minutes prints as PT1H30M.
    for (const auto& c : {IntCase{"-12abc", -12}, IntCase{"abc", 0}, IntCase{"42", 42}, IntCase{"", 0}})
        EXPECT_EQ(node(TypeInt, c.text)->getInt(), c.value) << c.text;
    EXPECT_EQ(node(TypeUInt, "-5")->getUInt(), 0u);
    EXPECT_EQ(node(TypeUInt, "007")->getUInt(), 7u);
    EXPECT_EQ(node(TypeFloat, "1e999")->getFloat(), DBL_MAX);
    EXPECT_EQ(node(TypeDir, "\\data\\logs\\\\")->getDir(), "/data/logs");
    EXPECT_EQ(node(TypeDir, "/data/logs//")->getDir(), "/data/logs");
    EXPECT_EQ(node(TypeDir, "")->getDir(), "");
    EXPECT_EQ(node(TypeFile, "\\x\\")->getFile(), "/x/") << "a trailing separator stays";
    EXPECT_EQ(node(TypeTimeSpan, "PT90M")->getTimeSpan().toText(), "PT1H30M");
}

TEST(ConfNodeGetters, IntegersOutside64BitsFailInsteadOfWrapping) {
    struct Case {
        int type;
        std::string text;
        std::string read; // empty: the getter must refuse the text
    };
    // Both int64 limits are accepted, and one past either limit is refused. 2^64 with trailing
    // letters is refused even though "-12abc" reads as -12 above, so the trailing-text allowance
    // holds only when the digits fit. Leading zeros do not count against the uint64 range.
    const Case cases[] = {
        {TypeInt, "9223372036854775807", "9223372036854775807"},
        {TypeInt, "-9223372036854775808", "-9223372036854775808"},
        {TypeInt, "9223372036854775808", ""},
        {TypeInt, "-9223372036854775809", ""},
        {TypeInt, "99999999999999999999", ""},
        {TypeInt, "18446744073709551616x", ""},
        {TypeUInt, "18446744073709551615", "18446744073709551615"},
        {TypeUInt, "000000000000000000000001", "1"},
        {TypeUInt, "18446744073709551616", ""},
        {TypeUInt, "99999999999999999999", ""},
    };
    for (const auto& c : cases) {
        ConfNodePtr n = node(c.type, c.text);
        auto read = [&] { return c.type == TypeInt ? std::to_string(n->getInt()) : std::to_string(n->getUInt()); };
        if (!c.read.empty()) {
            EXPECT_EQ(read(), c.read) << c.text;
            continue;
        }
        // A refused value must throw Get_WrongType with an "out of range" message instead of
        // returning a wrapped number, and toString refuses it as well.
        try {
            std::string wrapped = read();
            ADD_FAILURE() << c.text << " read as " << wrapped;
        } catch (const ConfNode::Get_WrongType& e) {
            EXPECT_NE(e.getText(false).find("from node n but its value " + c.text + " is out of range"),
                      std::string::npos)
                << e.getText(false);
        }
        EXPECT_THROW(n->toString(), ConfNode::Get_WrongType) << c.text;
    }
}

TEST(ConfNodeGetters, DirsLoseTrailingSeparatorsButTheRootStays) {
    struct Case {
        std::string text, dir;
    };
    // Trailing separators go, but a value made only of separators keeps a single "/".
    for (const auto& c : {Case{"/", "/"}, Case{"//", "/"}, Case{"\\\\", "/"}, Case{"/data/", "/data"},
                          Case{"data\\", "data"}, Case{"", ""}})
        EXPECT_EQ(node(TypeDir, c.text)->getDir(), c.dir) << c.text;
}

TEST(ConfNodeGetters, TimeOfDayReadsOnTheFirstDayOf2000) {
    // Sets the zone to UTC so the result does not depend on the host's zone. The time reads as a
    // date in 2000 at 07:30, and toString gives back the original text.
    TestZone::useSystemZone("UTC");
    ConfNodePtr n = node(TypeTimeOfDay, "07:30:00");
    DateTimeDetails time = n->getTimeOfDay();
    EXPECT_EQ(time.year, 2000);
    EXPECT_EQ(time.hour, 7);
    EXPECT_EQ(time.minute, 30);
    EXPECT_EQ(n->toString(), "07:30:00");
}

TEST(ConfNodeSetters, StoreTheirTextForms) {
    struct FloatCase {
        double value;
        std::string text;
    };
    // Values that print exactly come out short ("0.5", "2", "0"); -1e20 comes out in scientific
    // form with 15 fraction digits.
    for (const auto& c : {FloatCase{0.5, "0.5"}, FloatCase{2.0, "2"}, FloatCase{0, "0"}, FloatCase{-1e20, "-1.000000000000000e+20"}}) {
        ConfNodePtr n = node(TypeFloat, "");
        n->setFloat(c.value);
        EXPECT_EQ(n->getValue(), c.text);
    }
    ConfNodePtr b = node(TypeBool, "");
    b->setBool(true);
    EXPECT_EQ(b->getValue(), "true");
    ConfNodePtr i = node(TypeInt, "");
    i->setInt(-7);
    EXPECT_EQ(i->getValue(), "-7");
    ConfNodePtr d = node(TypeDir, "");
    d->setDir("C:/x\\");
    // setDir does not normalize; separators are rewritten only when getDir reads the value.
    EXPECT_EQ(d->getValue(), "C:/x\\") << "stored unchanged";
}

TEST(ConfNodeLists, SplitAndJoinAtTheSeparator) {
    struct Case {
        std::string text;
        std::vector<std::string> elements;
        std::string joined;
    };
    // A trailing separator adds no element, while a leading one adds an empty first element. The
    // join of {"", "a"} is "a", yet the empty middle element of "a,,b" is kept. Empty text gives
    // no elements.
    const Case cases[] = {
        {"a,b,", {"a", "b"}, "a,b"},
        {",a", {"", "a"}, "a"},
        {"a,,b", {"a", "", "b"}, "a,,b"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        ConfNodePtr n = node(TypeList, "");
        n->setList(c.text, ',');
        EXPECT_EQ(n->getList(), c.elements) << c.text;
        EXPECT_EQ(n->toString(), c.joined) << c.text;
    }
    ConfNodePtr n = node(TypeList, "");
    // The vector setter also sets the separator, and addListElement appends an element that is
    // joined with it.
    n->setList(std::vector<std::string>{"x", "y"}, ';');
    n->addListElement("z");
    EXPECT_EQ(n->toString(), "x;y;z");
}

TEST(ConfNodeTypes, WrongTypeMessagesNameThePathAndType) {
    // createRoot names the node "root", so messages show the full dotted path "root.a.b".
    // message() returns the tagged form with the key in front of the braces.
    ConfNodePtr root = ConfNode::createRoot();
    ConfNodePtr b = root->getOrCreateChild("a.b", TypeString);
    try {
        b->getInt();
        FAIL();
    } catch (const ConfNode::Get_WrongType& e) {
        EXPECT_EQ(e.message(), "@conf-node.get.wrong-type{Trying to get int value from node root.a.b but this node is of "
                               "type string};");
    }
    try {
        b->addListElement("x");
        FAIL();
    } catch (const ConfNode::Set_WrongType& e) {
        EXPECT_EQ(e.message(), "@conf-node.set.wrong-type{Trying to set add list value element in node root.a.b but "
                               "this node is of type string};");
    }
    // Two numeric type codes are expected to map to these names.
    EXPECT_EQ(confTypeName(14), "undefined");
    EXPECT_EQ(confTypeName(21), "local set");
}

TEST(ConfNodeTree, ChildrenPathsAndTheirErrors) {
    // A duplicate child name throws, naming the parent's full path. Lookup accepts a trailing dot
    // but returns nullptr for an empty path, a leading dot or an empty component. removeChild
    // detaches the node, so the pointer held in x reports no parent.
    ConfNodePtr root = ConfNode::createRoot();
    ConfNodePtr source = root->getOrCreateChild("source", TypeNone);
    source->addChild(ConfNode::create("x", TypeInt));
    try {
        source->addChild(ConfNode::create("x", TypeString));
        FAIL();
    } catch (const ConfNode::AddChild_NameAlreadyInUse& e) {
        EXPECT_EQ(e.getText(false), " Cannot add child node \"x\" to \"root.source\" because another child with that "
                                    "name already exists");
    }
    EXPECT_EQ(root->getChild("source.x")->getPath(), "root.source.x");
    EXPECT_EQ(root->getChild("source."), source) << "a trailing dot names the same node";
    EXPECT_EQ(root->getChild(""), nullptr);
    EXPECT_EQ(root->getChild(".source"), nullptr);
    EXPECT_EQ(root->getChild("source..x"), nullptr);
    EXPECT_THROW(root->getParent(), ConfNode::GetParent_NoParent);
    EXPECT_THROW(source->removeChild("nope"), ConfNode::RemoveChild_NotFound);
    ConfNodePtr x = root->getChild("source.x");
    source->removeChild("x");
    EXPECT_FALSE(x->hasParent());
    EXPECT_TRUE(source->childOrder().empty());
}

// When the last component already exists with another type, it is replaced by a fresh node with an
// empty value and no children, while the old pointer still refers to the discarded node.
// Intermediate components keep their type, so "a" remains a list while gaining child "b".
TEST(ConfNodeTree, GetOrCreateReplacesALastComponentOfAnotherType) {
    ConfNodePtr root = ConfNode::createRoot();
    ConfNodePtr old = root->getOrCreateChild("a.b", TypeString);
    old->setString("text");
    old->addChild(ConfNode::create("below"));
    ConfNodePtr replaced = root->getOrCreateChild("a.b", TypeInt);
    EXPECT_NE(replaced, old);
    EXPECT_EQ(replaced->getType(), TypeInt);
    EXPECT_EQ(replaced->getValue(), "");
    EXPECT_TRUE(replaced->children().empty());

    ConfNodePtr other = ConfNode::createRoot();
    ConfNodePtr list = other->getOrCreateChild("a", TypeList);
    ConfNodePtr b = other->getOrCreateChild("a.b", TypeInt);
    EXPECT_EQ(other->getChild("a"), list) << "an intermediate node keeps its type";
    EXPECT_EQ(b->getPath(), "root.a.b");
}

TEST(ConfNodeStream, TreeRoundTripsWithOrderAttributesAndLists) {
    // Children are written in insertion order, not sorted. "a;b\n;" splits into "a" and "b\n". The
    // description attribute holds a control byte and a backslash that must survive the round trip.
    // Writing the read-back tree again must give identical bytes.
    ConfNodePtr root = ConfNode::createRoot();
    root->getOrCreateChild("zeta", TypeString)->setString("last name, first child");
    ConfNodePtr list = root->getOrCreateChild("alpha", TypeList);
    list->setList("a;b\n;", ';');
    list->setAttribute("description", "with \x1e and \\ inside");
    root->getOrCreateChild("alpha2.deep", TypeInt)->setInt(-3);
    StringStream stream;
    root->write(stream);
    ConfNodePtr back = ConfNode::createRoot();
    StringStream reader(stream.data());
    back->read(reader);
    EXPECT_EQ(back->childOrder(), (std::vector<std::string>{"zeta", "alpha", "alpha2"}));
    EXPECT_EQ(back->getChild("alpha")->getList(), (std::vector<std::string>{"a", "b\n"}));
    EXPECT_EQ(back->getChild("alpha")->getSeparator(), ';');
    EXPECT_EQ(back->getChild("alpha")->getAttributes().at("description"), "with \x1e and \\ inside");
    EXPECT_EQ(back->getChild("alpha2.deep")->getInt(), -3);
    StringStream again;
    back->write(again);
    EXPECT_EQ(again.data(), stream.data());
}

// The incoming type and value replace those of an existing child: "change" turns from string "old"
// into int 5. Children the incoming tree lacks stay, new ones are appended to the order with
// intermediate nodes created, and attributes are combined. Merging a node with a different name
// returns false.
TEST(ConfNodeMerge, OverlaysTypeValueAttributesAndChildren) {
    ConfNodePtr mine = ConfNode::createRoot();
    mine->getOrCreateChild("keep", TypeString)->setString("mine");
    mine->getOrCreateChild("change", TypeString)->setString("old");
    mine->setAttribute("only-mine", "1");
    ConfNodePtr theirs = ConfNode::createRoot();
    theirs->getOrCreateChild("change", TypeInt)->setValue("5");
    theirs->getOrCreateChild("new.deep", TypeBool)->setBool(true);
    theirs->setAttribute("only-theirs", "2");
    EXPECT_TRUE(mine->merge(*theirs));
    EXPECT_EQ(mine->getChild("keep")->getString(), "mine");
    EXPECT_EQ(mine->getChild("change")->getInt(), 5);
    EXPECT_TRUE(mine->getChild("new.deep")->getBool());
    EXPECT_EQ(mine->getAttributes().size(), 2u);
    EXPECT_EQ(mine->childOrder(), (std::vector<std::string>{"keep", "change", "new"}));
    EXPECT_FALSE(mine->merge(*ConfNode::create("other")));
}

// An incoming list replaces both the elements and the separator, and a string node takes the
// incoming list type.
TEST(ConfNodeMerge, IncomingListReplacesElementsAndSeparator) {
    ConfNodePtr mine = ConfNode::createRoot();
    mine->getOrCreateChild("hosts", TypeList)->setList("a,b", ',');
    mine->getOrCreateChild("was-text", TypeString)->setString("x");
    ConfNodePtr theirs = ConfNode::createRoot();
    theirs->getOrCreateChild("hosts", TypeList)->setList("c;d;e", ';');
    theirs->getOrCreateChild("was-text", TypeList)->setList("1|2", '|');
    ASSERT_TRUE(mine->merge(*theirs));
    EXPECT_EQ(mine->getChild("hosts")->getList(), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(mine->getChild("hosts")->toString(), "c;d;e");
    EXPECT_EQ(mine->getChild("was-text")->getList(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(mine->getChild("was-text")->getSeparator(), '|');
}
