// The dry run's JSON lines stay valid JSON and valid UTF-8 whatever bytes a
// log line holds.
#include "JsonLine.h"

#include <gtest/gtest.h>

using Nexlor::JsonLine;

TEST(JsonLine, TextsAreEscapedAndAlwaysValidUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    for (const auto& c : std::vector<Case>{
             {"plain", "\"plain\""},
             {"say \"hi\" C:\\dir", "\"say \\\"hi\\\" C:\\\\dir\""},
             {"tab\there\r\n", "\"tab\\there\\r\\n\""},
             {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
             {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                 // valid UTF-8 kept
             {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},               // Latin-1 bytes as their code points
             {"\xc3", "\"\\u00c3\""},                            // a cut-off sequence
             {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},      // a surrogate is no UTF-8
             {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},       // beyond the basic plane
         })
        EXPECT_EQ(JsonLine::quote(c.text), c.json) << c.json;
}

TEST(JsonLine, MembersInTheOrderGiven) {
    Nexlor::Record record{{"user", "alice"}, {"time", "1"}};
    EXPECT_EQ(JsonLine().number("line", 3).texts("matched", {"match1", "match2"}).record("fields", record).raw("x", "true").str(),
              "{\"line\":3,\"matched\":[\"match1\",\"match2\"],\"fields\":{\"time\":\"1\",\"user\":\"alice\"},\"x\":true}");
    EXPECT_EQ(JsonLine().texts("matched", {}).str(), "{\"matched\":[]}");
}
