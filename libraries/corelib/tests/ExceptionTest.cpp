/*
 * Tests the exception type and its message format. Messages are "@key{text};" entries in which
 * each % is replaced in turn by a parameter from a ParamStream. getText joins the exception's
 * name, its resolved text and the texts of wrapped causes. Component shows how components declare
 * nested exception types, throw with parameters and a source location, and wrap a caught exception
 * in an outer one.
 */
#include "Exception.h"

#include <gtest/gtest.h>

using namespace NexlorCorelib;

namespace {

// A thrower with its nested exceptions, as components declare them.
struct Component {
    // Each macro declares an exception type nested in Component and named as written. Tests catch
    // it by that name and read the name back through name().
    NEXLOR_EXCEPTION(Load_FileNotFound);
    NEXLOR_EXCEPTION(Run_Failed);
    NEXLOR_EXCEPTION(Start_FailedToStart);

    static void load(const std::string& file, int line) {
        // The file and line fill the two % placeholders in order. The throw site also adds a
        // location marker.
        NEXLOR_THROW(Load_FileNotFound, "@component.load.file-not-found{File \"%\" not found at line %};", file, line);
    }
    static void run() {
        try {
            load("x.conf", 12);
        } catch (const Exception& e) {
            // Wraps the caught exception as the inner cause of a new Run_Failed, which has no text
            // of its own.
            NEXLOR_WRAP(Run_Failed, e);
        }
    }
    static void start() {
        try {
            run();
        } catch (const Exception& e) {
            NEXLOR_WRAP(Start_FailedToStart, e);
        }
    }
};

} // namespace

TEST(StripMessage, KeepsOnlyTheTexts) {
    struct Case {
        std::string message, stripped;
    };
    // Only the texts inside the braces are kept. A stray "}" stays in the text until the last
    // brace, and an "@" inside the text is dropped too.
    const Case cases[] = {
        {"@thread.not-found{Trying to access thread %, but that thread does not exist};",
         "Trying to access thread %, but that thread does not exist"},
        {"@a{x}y}", "x}y"},
        {"@a{A};@b{B};", "AB"},
        {"plain words", "plain words"},
        {"@a{mail@example}", "mailexample"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stripMessage(c.message), c.stripped) << c.message;
}

TEST(ExceptionText, LeafFormsAndPlaceholders) {
    struct Case {
        Exception exception;
        std::string withoutName;
    };
    ParamStream one;
    one << std::string("a");
    // A placeholder with no matching parameter becomes empty when a ParamStream is given, and
    // stays "%" when none is.
    const Case cases[] = {
        {Exception("plain words"), " plain words"},
        {Exception(), ""},
        {Exception("@x{% and %};", one), " a and "},
        {Exception("@x{% and %};"), " % and %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.exception.getText(false), c.withoutName) << c.exception.message();
    EXPECT_EQ(Exception("@x{y};").getText(true), "Exception: y");
}

TEST(ExceptionText, ThrowSiteFillsNameMessageParametersAndLocation) {
    try {
        Component::load("x.conf", 12);
        FAIL() << "nothing thrown";
    } catch (const Component::Load_FileNotFound& e) {
        EXPECT_EQ(e.name(), "Load_FileNotFound");
        EXPECT_EQ(e.getText(true), "Load_FileNotFound: File \"x.conf\" not found at line 12");
        ASSERT_EQ(e.locations().size(), 1u);
        // The marker keeps only the base name of this source file. getMessage appends it to the
        // raw message.
        EXPECT_EQ(e.locations()[0].rfind(" @logsrc{file=\"ExceptionTest.cpp\" line=", 0), 0u) << e.locations()[0];
        EXPECT_EQ(e.getMessage(),
                  "@component.load.file-not-found{File \"%\" not found at line %};" + e.locations()[0]);
    }
}

TEST(ExceptionText, WrappersListTheirCausesAfterTheirNames) {
    try {
        Component::start();
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        // A wrapper prints only its name. Each cause follows on a new line, innermost last.
        EXPECT_EQ(e.getText(true), "Start_FailedToStart:\nRun_Failed:\nLoad_FileNotFound: File \"x.conf\" not found at line 12");
        EXPECT_EQ(e.getText(false), "\nRun_Failed:\nLoad_FileNotFound: File \"x.conf\" not found at line 12");
        ASSERT_EQ(e.innerExceptions().size(), 1u);
        EXPECT_EQ(e.innerExceptions()[0].innerExceptions().size(), 1u);
        // The wrapper has no text and one location of its own.
        EXPECT_TRUE(e.message().empty());
        EXPECT_EQ(e.locations().size(), 1u);
    }
}

TEST(ExceptionText, LocationMarkerShape) {
    // The marker takes the base name after either a slash or a backslash.
    EXPECT_EQ(locationMarker("/src/libraries/corelib/Thread.cpp", 42), " @logsrc{file=\"Thread.cpp\" line=42};");
    EXPECT_EQ(locationMarker("C:\\src\\Thread.cpp", 7), " @logsrc{file=\"Thread.cpp\" line=7};");
}
