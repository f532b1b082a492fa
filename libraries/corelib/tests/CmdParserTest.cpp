/*
 * Exercises CmdParser through its public calls: registering options, parsing token lists into
 * flags, values, choices and positional values, the exact text of each failure message, the
 * built-in options that setup adds, and the padding and wrapping of usage text. Each check builds
 * its own parser, mostly through sample. run puts the executable name in front of the tokens,
 * because parse expects that name as the first token.
 */
#include "CmdParser.h"
#include "Logger.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace NexlorCorelib;

namespace {

// A parser with a flag a, an argument b, a choice type, an assignment name and one positional slot.
CmdParser sample(bool allowExtra = false) {
    CmdParser parser;
    parser.addFlag("Flag a", 'a', "");
    parser.addArgument("Argument b", 'b', "");
    parser.addChoice("Parser type", 't', "type", {"event", "record"});
    parser.addOption("Assigned name", Assignment, 0, "name");
    parser.addOption("file", Positional, 0, "");
    parser.setup("tool", false, allowExtra, false);
    return parser;
}

struct Outcome {
    bool ok;
    std::string message;
};

// The executable name "tool" is put first, so callers list only arguments; an empty list still
// reaches parse with that one token.
Outcome run(CmdParser& parser, std::vector<std::string> tokens) {
    tokens.insert(tokens.begin(), "tool");
    std::string message;
    bool ok = parser.parse(tokens, message);
    return {ok, message};
}

} // namespace

TEST(CmdParserParse, ClustersAndTheirFailure) {
    CmdParser parser = sample();
    // In "-ab x" a is a flag, so b, last in the cluster, takes the next token; in "-ba x" b is not
    // last, and the parse fails.
    Outcome ab = run(parser, {"-ab", "x"});
    ASSERT_TRUE(ab.ok) << ab.message;
    std::string value;
    EXPECT_TRUE(parser.isSet('a'));
    EXPECT_FALSE(parser.getValue('a', value)) << "a flag has no value";
    EXPECT_TRUE(parser.getValue('b', value));
    EXPECT_EQ(value, "x");
    Outcome ba = run(parser, {"-ba", "x"});
    EXPECT_FALSE(ba.ok);
    EXPECT_EQ(ba.message, "Option 'b' requires argument but is located inside an options token");
}

TEST(CmdParserParse, MessagesOfEveryFailure) {
    struct Case {
        std::vector<std::string> tokens;
        std::string message;
    };
    // Each case gets a fresh parser and the message is compared exactly: choices match only in
    // their registered case, a long option does not take "=value", and after "--" each token is
    // positional, so two overflow the single slot.
    const Case cases[] = {
        {{"--type=event"}, "Unknown option 'type=event'"},
        {{"type=event"}, "Option 'type' must be option=value"},
        {{"other=1"}, "Unknown option 'other'"},
        {{"-z"}, "Unknown option 'z'"},
        {{"--zzz"}, "Unknown option 'zzz'"},
        {{"-t", "EVENT"}, "Invalid argument to 't' option"},
        {{"--type", "Record"}, "Invalid argument to 'type' option"},
        {{"-b"}, "Missing argument to 'b' option"},
        {{"one", "two"}, "Too many arguments"},
        {{"--", "-x", "-y"}, "Too many arguments"},
    };
    for (const auto& c : cases) {
        CmdParser parser = sample();
        Outcome o = run(parser, c.tokens);
        EXPECT_FALSE(o.ok) << c.tokens[0];
        EXPECT_EQ(o.message, c.message) << c.tokens[0];
    }
    CmdParser parser = sample();
    std::string message;
    // With no tokens at all even the executable name is missing.
    EXPECT_FALSE(parser.parse(std::vector<std::string>{}, message));
    EXPECT_EQ(message, "Missing executable argument");
}

TEST(CmdParserParse, AssignmentsQuotesSeparatorsAndSkippedTokens) {
    CmdParser parser = sample();
    // The empty token and the lone "-" yield neither an option nor a positional value, "name=a=b"
    // splits at its first '=', the surrounding quotes are taken off "\"quoted value\"", and "-x"
    // after "--" is positional.
    Outcome o = run(parser, {"", "name=a=b", "-", "-b", "\"quoted value\"", "--type", "record", "--", "-x"});
    ASSERT_TRUE(o.ok) << o.message;
    std::string value;
    EXPECT_TRUE(parser.getValue("name", value));
    EXPECT_EQ(value, "a=b");
    EXPECT_TRUE(parser.getValue('b', value));
    EXPECT_EQ(value, "quoted value");
    EXPECT_TRUE(parser.getValue('t', value));
    EXPECT_EQ(value, "record");
    EXPECT_EQ(parser.positionalValues(), std::vector<std::string>{"-x"});
    EXPECT_EQ(parser.executableName(), "tool");

    // The same parser parses again; a single quote is not stripped as a pair.
    ASSERT_TRUE(run(parser, {"-b", "\""}).ok);
    EXPECT_TRUE(parser.getValue('b', value));
    EXPECT_EQ(value, "\"") << "a lone quote stays";
    int mapped = 0;
    ASSERT_TRUE(run(parser, {"--type", "event"}).ok);
    // getMappedValue turns the chosen text into the number paired with it in the table.
    EXPECT_TRUE(parser.getMappedValue("type", mapped, {{"event", 1}, {"record", 2}}));
    EXPECT_EQ(mapped, 1);
    EXPECT_FALSE(parser.getMappedValue("name", mapped, {}));
}

TEST(CmdParserParse, RestTakesEverythingAndExtraArgumentsAreAllowedWhenAsked) {
    CmdParser parser;
    // A Rest option takes every token after it, joined with spaces, even ones that look like
    // options; with extra arguments allowed, "extra" and the unknown "--unknown" become
    // positional, the latter without its dashes.
    parser.addOption("Command", Rest, 'r', "run");
    parser.setup("tool", false, true, false);
    std::vector<std::string> tokens{"tool", "extra", "--unknown", "-r", "a", "-b", "c"};
    std::string message;
    ASSERT_TRUE(parser.parse(tokens, message)) << message;
    std::string value;
    EXPECT_TRUE(parser.getValue("run", value));
    EXPECT_EQ(value, "a -b c");
    EXPECT_EQ(parser.positionalValues(), (std::vector<std::string>{"extra", "unknown"}));
}

TEST(CmdParserSetup, BuiltInsHelpVersionRevisionDebug) {
    CmdParser parser;
    parser.setup("tessaly", true, false, true);
    // The parses below show that a second setup leaves the built-ins of the first in place.
    parser.setup("again", false, true, false);
    std::string message;
    ASSERT_TRUE(parser.parse(std::vector<std::string>{"tessaly", "--version"}, message));
    EXPECT_EQ(message, "6.3.0.0");
    ASSERT_TRUE(parser.parse(std::vector<std::string>{"tessaly", "--revision"}, message));
    EXPECT_EQ(message, "17949");
    ASSERT_TRUE(parser.parse(std::vector<std::string>{"tessaly", "-?"}, message));
    EXPECT_EQ(message, parser.usage());
    ASSERT_TRUE(parser.parse(std::vector<std::string>{"tessaly", "--debug", "Verbose", "-c", "x.conf"}, message));
    EXPECT_EQ(Logger::maximumLevel(), LogLevel::Verbose);
    // The debug option changed the global logger level, so it is set back here for the tests that
    // follow.
    Logger::setMaximumLevel(LogLevel::Trace);
    std::string value;
    EXPECT_TRUE(parser.getValue('c', value));
    EXPECT_EQ(value, "x.conf");

    CmdParser bare;
    // With version and revision set empty, --version is not offered at all and fails as an unknown
    // option.
    bare.setVersion("");
    bare.setRevision("");
    bare.setup("tool", true, false, false);
    EXPECT_FALSE(bare.parse(std::vector<std::string>{"tool", "--version"}, message));
    EXPECT_EQ(message, "Unknown option 'version'");
}

TEST(CmdParserUsage, EntriesArePaddedAndChoicesWrapped) {
    CmdParser parser;
    parser.setup("tessaly", true, false, true);
    parser.addChoice("Parser type", 0, "type", {"event", "record"});
    parser.addOption("Source file pattern", Assignment, 0, "srcpattern");
    parser.addOption("source", Positional, 0, "");
    // The expected text pins the layout: names padded so every ':' lines up, "-?" on its own line
    // above "--help", and the choice list wrapped onto a line indented under the descriptions.
    EXPECT_EQ(parser.nameWidth(), 14u);
    EXPECT_EQ(parser.usage(),
              "Usage: tessaly [options] <source>\n"
              "Options:\n"
              "  -?\n"
              "    --help             : Display this help text\n"
              "  --version            : Display version information\n"
              "  --revision           : Display the revision of the command-line parser\n"
              "  --debug <arg>        : Set the log level: none, fatal, error, warning, info, verbose, debug, trace or flood\n"
              "  -c <arg>             : Specify configuration file explicitly\n"
              "  --type <arg>         : Parser type\n"
              "                         (One of: event, record)\n"
              "  srcpattern=<value>   : Source file pattern\n");
}

TEST(CmdParserUsage, WidthTwentyThreeWrapsAtFortySixAndIndentsByThirtyFour) {
    CmdParser parser;
    std::set<std::string> choices;
    for (const char* c : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"})
        choices.insert(c);
    parser.addChoice("Pick one", 0, "nineteen-characters", choices);
    // With a name width of 23 the list is indented 34 spaces and wrapped at 46 characters; joining
    // its two lines must give back the whole list with nothing lost or added at the break.
    EXPECT_EQ(parser.nameWidth(), 23u);
    std::string usage = parser.usage();
    std::vector<std::string> listLines;
    std::istringstream in(usage);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(std::string(34, ' '), 0) == 0) listLines.push_back(line.substr(34));
    ASSERT_EQ(listLines.size(), 2u) << usage;
    EXPECT_EQ(listLines[0].size(), 46u);
    std::string joined;
    for (const auto& l : listLines) joined += l;
    EXPECT_EQ(joined, "(One of: alpha, bravo, charlie, delta, echo, foxtrot, golf, hotel, india, juliet)");
    EXPECT_NE(usage.find("  --nineteen-characters <arg>   : Pick one"), std::string::npos) << usage;
}

TEST(CmdParserRegister, RefusalsOfAddOption) {
    CmdParser parser;
    // Registration is refused for a choice with no choices, an option with neither a short nor a
    // long name, a second flag with the same names and a positional with a name; another kind may
    // reuse those names.
    EXPECT_FALSE(parser.addChoice("no choices", 'x', "x", {}));
    EXPECT_FALSE(parser.addOption("nameless", Flag, 0, ""));
    EXPECT_TRUE(parser.addFlag("once", 'f', "flag"));
    EXPECT_FALSE(parser.addFlag("twice", 'f', "flag"));
    EXPECT_TRUE(parser.addArgument("same names, other kind", 'f', "flag"));
    EXPECT_FALSE(parser.addOption("positional with a name", Positional, 0, "p"));
    EXPECT_TRUE(parser.addOption("slot", Positional, 0, ""));
}
