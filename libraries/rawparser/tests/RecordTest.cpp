#include "Record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Nexlor;

namespace {

// The column names in walking order.
std::vector<std::string> names(const Record& record) {
    std::vector<std::string> found;
    for (const auto& [name, value] : record) found.push_back(name);
    return found;
}

} // namespace

// The parsers rely on a record behaving as a map sorted by name: the output,
// the spill and the state file walk it in that order.
TEST(Record, KeepsColumnsInNameOrderLikeAMap) {
    Record record{{"user", "u1"}, {"time", "10"}, {"host", "h1"}, {"time", "99"}};
    EXPECT_EQ(names(record), (std::vector<std::string>{"host", "time", "user"}));
    EXPECT_EQ(record.at("time"), "10") << "the first of two equal names is kept";

    record["feature"] = "f";
    record["time"] = "20";
    EXPECT_FALSE(record.emplace("user", "u2").second);
    EXPECT_TRUE(record.insert_or_assign("duration", std::string("5")).second);
    EXPECT_FALSE(record.insert_or_assign("host", std::string("h2")).second);
    EXPECT_EQ(record, (Record{{"duration", "5"}, {"feature", "f"}, {"host", "h2"}, {"time", "20"}, {"user", "u1"}}));

    EXPECT_EQ(record.erase("feature"), 1u);
    EXPECT_EQ(record.erase("feature"), 0u);
    EXPECT_EQ(record.find("feature"), record.end());
    EXPECT_EQ(record.count("time"), 1u);
    EXPECT_THROW(record.at("feature"), std::out_of_range);
    EXPECT_EQ(record.erase(record.find("duration"))->first, "host");

    // Names that share a length or a first sign are told apart.
    Record close{{"time", "1"}, {"timeout", "2"}, {"type", "3"}, {"", "4"}};
    EXPECT_EQ(RecordFields::text(close, "timeout"), "2");
    EXPECT_EQ(RecordFields::text(close, "type"), "3");
    EXPECT_EQ(RecordFields::text(close, ""), "4");
    EXPECT_EQ(RecordFields::integer(close, "time"), 1);
    EXPECT_FALSE(RecordFields::has(close, "tim"));
}

TEST(Record, HintedColumnsLandInNameOrderWhateverTheHint) {
    Record record;
    for (const char* name : {"a", "c", "e"}) record.emplace_hint(record.end(), name, "v");
    record.emplace_hint(record.end(), "b", "v");   // a wrong hint
    record.emplace_hint(record.begin(), "f", "v"); // another
    record.emplace_hint(record.find("e"), "d", "v");
    EXPECT_EQ(names(record), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    record.emplace_hint(record.begin(), "c", "other");
    EXPECT_EQ(record.at("c"), "v") << "a name it has is not added again";
    EXPECT_EQ(record.size(), 6u);
}

// Names are ordered and told apart as std::string orders them, at every
// length the comparison reads in another way (below 8, 8 to 16, beyond).
TEST(Record, NamesCompareAsTexts) {
    const std::vector<std::string> names = {"",         "a",          "b",          "feature",    "feature_",
                                            "featurf",  "feature_version", "feature_versioN", "feature_versions",
                                            "12345678", "123456789012345z", "123456789012345y", "12345678901234567",
                                            "12345678901234568", "\x80x", "\x7fx", std::string("a\0b", 3), "user", "used_licenses"};
    for (const auto& a : names)
        for (const auto& b : names) {
            int expected = a.compare(b);
            EXPECT_EQ(compareNames(a, b), (expected > 0) - (expected < 0)) << a << " / " << b;
            EXPECT_EQ(nameBefore(a, b), a < b) << a << " / " << b;
            EXPECT_EQ(sameName(a, b), a == b) << a << " / " << b;
        }
}
