// The command line of datalog: the usage text, and usage errors (exit code 2)
// that change nothing.
#include "DataLogToolFixture.h"
#include "WrapCommand.h"

namespace {

using Usage = DataLogToolTest;

// Each of the three argument sets, including help asked after a command, must exit 0 and print a
// usage text that holds every listed word.
TEST_F(Usage, HelpPrintsTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"dump", "--help"}}) {
        Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 0);
        for (const char* word : {"datalog wrap", "datalog verify", "datalog dump", "--format csv|json", "Exit codes"})
            EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
    }
}

TEST_F(Usage, ErrorsAreExitCodeTwo) {
    // The file exists so that the cases that name it fail on their arguments alone, not on a
    // missing input.
    writeFile("quelvo.log", "line\n");
    struct Case {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "quelvo.log"}, "unknown command \"frobnicate\""},
        {{"wrap"}, "wrap needs at least one file"},
        {{"wrap", "--out"}, "option --out needs a value"},
        {{"wrap", "--out", "out", "--out", "out", "quelvo.log"}, "given more than once"},
        {{"wrap", "--bogus", "quelvo.log"}, "unknown option --bogus"},
        {{"wrap", "--time", "yesterday", "quelvo.log"}, "\"yesterday\" is no instant"},
        {{"wrap", "--time", "2010-13-01T00:00:00Z", "quelvo.log"}, "is no instant"},
        {{"wrap", "--time", "0", "quelvo.log"}, "is no instant"},
        {{"wrap", "--host", "", "quelvo.log"}, "--host needs a host name"},
        {{"wrap", "--module", "a/b", "quelvo.log"}, "--module needs a non-empty value"},
        {{"wrap", "--datatype", "", "quelvo.log"}, "--datatype needs a non-empty value"},
        {{"verify"}, "verify needs at least one file"},
        {{"dump"}, "dump takes at least one file or folder"},
        {{"keygen", "keys"}, "keygen takes no file"},
        {{"dump", "--format", "xml", "a.data"}, "--format takes csv or json"},
    };
    // Every case must exit 2, print nothing on standard output, name its complaint and point to
    // "datalog --help".
    for (const auto& c : cases) {
        // Labels a failing case by its first one or two arguments, or "(none)" for the empty
        // command line.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.complaint), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("datalog --help"), std::string::npos) << outcome.err;
    }
    // out/ must still be empty after all cases, including those that give "--out out", so no usage
    // error wrote a data log.
    EXPECT_EQ(listing("out"), std::vector<std::string>{});
}

// parseTime takes plain milliseconds or ISO 8601 text, with an offset applied; for example,
// 01:00+01:00 and 19:30-0430 on the day before both move to 00:00Z, and all five give the same
// millisecond value apart from the added .250.
TEST_F(Usage, TimesTakeEitherForm) {
    struct Case {
        std::string text;
        std::uint64_t value;
    } cases[] = {
        {"3497644800000", 3497644800000ULL},
        {"2010-11-01T00:00:00Z", 3497644800000ULL},
        {"2010-11-01T01:00+01:00", 3497644800000ULL},
        {"2010-11-01T00:00:00.250Z", 3497644800250ULL},
        {"2010-10-31T19:30:00-0430", 3497644800000ULL},
    };
    for (const auto& c : cases) {
        auto value = Nexlor::DataLogTool::WrapCommand::parseTime(c.text);
        // Stops the case before an empty result is dereferenced.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
}

TEST_F(Usage, OptionsEndAtTwoDashes) {
    // The leading dash would read as an option if "--" did not end the options.
    writeFile("-odd.log", "line\n");
    Outcome outcome = run({"wrap", "--out", "out", "--time", "3497644800000", "--", "-odd.log"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "out/Nexlor-collector.quelvo.log-3497644800000-00.data\n");
}

} // namespace
