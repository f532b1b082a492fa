/*
 * Tests two item streams that share the PrimitiveStream write and read interface. ParamStream
 * holds typed items and fills "%" placeholders from them. StringStream packs each item into one
 * byte string as a kind byte, the escaped text and a 0x1E terminator. Strings holding that byte or
 * backslashes must survive this escaping, and a whole stream can be nested as one item of another.
 * Reading into a target of another kind consumes the item but leaves the target unchanged.
 */
#include "ParamStream.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace NexlorCorelib;

TEST(StringStreamBytes, TwoEscapingsOfAStringItem) {
    StringStream stream;
    stream << true << -5 << std::string("a\nb");
    // The length 14 is needed because the first byte is zero. Bool gives kind 0, "1" and 0x1E (3
    // bytes), and -5 gives kind 3, "-5" and 0x1E (4 bytes). For the string, the newline becomes
    // backslash-n and that backslash is then doubled, so "a\nb" is stored as a, two backslashes,
    // n, b between kind 9 and 0x1E (7 bytes).
    const std::string expected = std::string("\x00" "1\x1e" "\x03" "-5\x1e" "\x09" "a\\\\nb\x1e", 14);
    EXPECT_EQ(stream.data(), expected);
    bool flag = false;
    int number = 0;
    std::string text;
    stream >> flag >> number >> text;
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, -5);
    EXPECT_EQ(text, "a\nb");
}

TEST(StringStreamBytes, TerminatorAndBackslashInsideAStringComeBack) {
    const std::string tricky = std::string("x\x1ey\\z\\n\x1f", 9);
    StringStream stream;
    stream << tricky << std::wstring(L"wide \x1e \\ \u00e9 \U0001F600");
    std::string text;
    std::wstring wide;
    // A fresh stream built from the bytes alone, so only the encoded data carries the values
    // across.
    StringStream copy(stream.data());
    copy >> text >> wide;
    EXPECT_EQ(text, tricky);
    EXPECT_EQ(wide, L"wide \x1e \\ \u00e9 \U0001F600");
    // atEnd after two reads shows the 0x1E inside the text was not taken as an item end.
    EXPECT_TRUE(copy.atEnd());
}

template <typename Stream>
void everyKindRoundTrips() {
    Stream stream;
    stream << true << 'c' << char16_t(0xE9) << -7 << 7u << -9000000000LL << 18000000000000000000ULL << 2.5
           << std::string("text") << std::wstring(L"wide") << std::string("");
    bool b = false;
    char c = 0;
    char16_t w = 0;
    int i = 0;
    unsigned u = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    double d = 0;
    // empty starts non-empty, so the check below proves an empty string item is read and assigned,
    // not skipped.
    std::string s, empty = "unchanged";
    std::wstring ws;
    stream >> b >> c >> w >> i >> u >> ll >> ull >> d >> s >> ws >> empty;
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(w, char16_t(0xE9));
    EXPECT_EQ(i, -7);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(ll, -9000000000LL);
    EXPECT_EQ(ull, 18000000000000000000ULL);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(s, "text");
    EXPECT_EQ(ws, L"wide");
    EXPECT_EQ(empty, "") << "an empty string is a value";
}

TEST(TypedStreams, EveryKindRoundTrips) {
    everyKindRoundTrips<ParamStream>();
    everyKindRoundTrips<StringStream>();
}

TEST(TypedStreams, WrongKindIsConsumedAndLeavesTheTargetAlone) {
    ParamStream stream;
    stream << std::string("not a number") << 42;
    int value = 7;
    // The first read meets the string item: the int stays 7, but the item is consumed.
    stream >> value;
    EXPECT_EQ(value, 7);
    stream >> value;
    EXPECT_EQ(value, 42) << "the string was consumed";
    stream >> value;
    EXPECT_EQ(value, 42) << "nothing left";
}

TEST(TypedStreams, EmptyTextIsRefusedForNumbers) {
    ParamStream params;
    StringStream bytes;
    for (PrimitiveStream* stream : {static_cast<PrimitiveStream*>(&params), static_cast<PrimitiveStream*>(&bytes)}) {
        EXPECT_FALSE(stream->writeItem({StreamItem::Int32, ""}));
        EXPECT_TRUE(stream->writeItem({StreamItem::String, ""}));
        // Kinds outside the known range, here 15 and -1, are refused just like empty numeric text.
        EXPECT_FALSE(stream->writeItem({15, "x"}));
        EXPECT_FALSE(stream->writeItem({-1, "x"}));
    }
    // Only the empty string item was accepted, giving one item and, in bytes, kind 9 followed by
    // the terminator.
    EXPECT_EQ(params.size(), 1u);
    EXPECT_EQ(bytes.data(), std::string("\x09\x1e", 2));
}

TEST(TypedStreams, BrokenBytesFailWithoutMoving) {
    StringStream noKind(std::string("\x20x\x1e", 3));
    StreamItem item;
    // Byte 0x20 is not a kind, so readItem fails with the position still 0.
    EXPECT_FALSE(noKind.readItem(item));
    EXPECT_EQ(noKind.position(), 0u);
    StringStream noTerminator(std::string("\x03" "12", 3));
    EXPECT_FALSE(noTerminator.readItem(item));
    // Kind byte 3 is taken, but no terminator follows "12", so the read fails one byte past the
    // start.
    EXPECT_EQ(noTerminator.position(), 1u);
}

TEST(TypedStreams, NestedStreamsReadAsWritten) {
    StringStream inner;
    inner << std::string("x\x1e") << 12;
    StringStream outer;
    // inner becomes one item of outer, and its own 0x1E inside "x\x1e" must stay distinct from
    // outer's item ends.
    outer << 1 << inner << std::string("after");
    StringStream reread(outer.data());
    int first = 0, twelve = 0;
    StringStream nested;
    std::string after, text;
    reread >> first >> nested >> after;
    nested >> text >> twelve;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(text, "x\x1e");
    EXPECT_EQ(twelve, 12);
    EXPECT_EQ(after, "after");
}

TEST(Format, FillsPlaceholdersInOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
        std::string result;
    };
    // Each % takes the next item. With too few items, a placeholder with no item becomes empty,
    // and with no items at all the text comes back unchanged. A backslash before % keeps both
    // characters, and a trailing backslash stays.
    const Case cases[] = {
        {"Failed to load \"%\" at line %", {"x.conf", "12"}, "Failed to load \"x.conf\" at line 12"},
        {"Failed to load \"%\" at line %", {"x.conf"}, "Failed to load \"x.conf\" at line "},
        {"Failed to load \"%\" at line %", {}, "Failed to load \"%\" at line %"},
        {"100\\% of %", {"it"}, "100\\% of it"},
        {"trailing \\", {"x"}, "trailing \\"},
    };
    for (const auto& c : cases) {
        ParamStream params;
        for (const auto& item : c.items) params << item;
        EXPECT_EQ(params.format(c.text), c.result) << c.text;
        // The texts are ASCII, so widening char by char is exact and the wide overload must give
        // the same result.
        EXPECT_EQ(params.format(std::wstring(c.text.begin(), c.text.end())),
                  std::wstring(c.result.begin(), c.result.end()));
    }
}

TEST(Format, ItemTextsPerKind) {
    ParamStream params;
    params << false << true << 'A' << 2.5 << std::string("line\nbreak");
    params.writeItem({StreamItem::DateTimeValue, "86400250"});
    EXPECT_EQ(params.format("% % % % % %"), "false true A 2.5 line\nbreak 1900-01-01T00:00:00.250Z");
    ParamStream copy(params);
    bool first = true;
    // The copy starts at the first item, false, so first turns false.
    copy >> first;
    EXPECT_FALSE(first) << "a copy reads from the first item";
}
