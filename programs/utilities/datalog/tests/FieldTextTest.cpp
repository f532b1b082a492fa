// The texts of one field: split and unescaped from a record line of either log
// version, and quoted for CSV or JSON.
#include "RecordFields.h"
#include "RecordWriter.h"

#include <gtest/gtest.h>

using namespace Nexlor::DataLogTool;

namespace {

TEST(RecordFields, SplitsAndUnescapesEitherLogVersion) {
    const std::string v1Separator = "\xa6";
    struct Case {
        unsigned version;
        std::string line;
        std::vector<std::string> fields; // unescaped
    } cases[] = {
        {2, "a\\_b|c\\\\d|", {"a|b", "c\\d", ""}},
        {2, "|", {"", ""}},
        {2, "tail\\", {"tail\\"}},            // a lone escape at the end stands for itself
        {2, "odd\\x\\\\_", {"odd\\x\\_"}},    // "\x" is no escape; "\\" then "_"
        {2, "broken\xa6" "bar", {"broken\xa6" "bar"}},
        {1, "a\\|b" + v1Separator + "c\\\\d|e", {"a" + v1Separator + "b", "c\\d|e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> fields = RecordFields::split(c.line, c.version);
        for (auto& field : fields) field = RecordFields::unescape(field, c.version);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(FieldQuoting, CsvQuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string text, csv;
    } cases[] = {
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"cr\rinside", "\"cr\rinside\""},
        {"back\\slash|bar", "back\\slash|bar"},
        {"caf\xe9", "caf\xe9"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvWriter::field(c.text), c.csv) << c.text;
}

TEST(FieldQuoting, JsonStringsAreValidUtf8) {
    struct Case {
        std::string text, json;
    } cases[] = {
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"\t\r\n\x01\x1f\x7f", "\"\\t\\r\\n\\u0001\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""}, // UTF-8 kept
        {"caf\xe9", "\"caf\\u00e9\""},                       // a Latin-1 byte
        {"\xc0\x80", "\"\\u00c0\\u0080\""},                  // an overlong form
        {"\xe2\x82", "\"\\u00e2\\u0082\""},                  // a sequence cut short
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},       // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // beyond U+10FFFF
        {"\x80z", "\"\\u0080z\""},                           // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(JsonWriter::string(c.text), c.json) << c.text;
}

} // namespace
