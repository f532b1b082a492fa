/*
 * Checks how exceptions are rendered and traced. text() joins the category, a description looked
 * up by code (or "Unknown error") and "Code: kind.code", and codeName() gives a symbolic name or
 * an empty string. NEXLOR_THROW and each NEXLOR_TRACE add one trace entry named after the source
 * file without extension, and code, kind and free text survive a rethrow.
 */
#include "Exception.h"
#include "FileException.h"
#include "TimeException.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Nexlor;

TEST(ExceptionText, RendersCategoryDescriptionKindAndCode) {
    struct Case {
        std::shared_ptr<Exception> exception;
        std::string text;
        std::string name;
    };
    TraceEntry here{"here", 1};
    // FileException has kind 60, TimeException 4 and plain Exception 63. Codes 27 and 11 lie
    // outside their tables, and a plain Exception has no table, so these give "Unknown error" and
    // an empty name.
    const Case cases[] = {
        {std::make_shared<FileException>(5, "x", here), "File: File cannot be opened. (Code: 60.5)", "FL_CANNOT_OPEN"},
        {std::make_shared<FileException>(27, "x", here), "File: Unknown error (Code: 60.27)", ""},
        {std::make_shared<FileException>(28, "x", here), "File: An error occured. (No changes made.) (Code: 60.28)",
         "FL_ERROR"},
        {std::make_shared<TimeException>(1, "", here), "Time: Days out of range: (0 - 24,855). (Code: 4.1)", "TM_DAYS"},
        {std::make_shared<TimeException>(11, "", here), "Time: Unknown error (Code: 4.11)", ""},
        {std::make_shared<Exception>(7, "", here), "Exception: Unknown error (Code: 63.7)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.exception->text(), c.text);
        EXPECT_EQ(c.exception->codeName(), c.name);
    }
}

namespace {
void throwFileException() { NEXLOR_THROW(FileException, FileError::Read, "/some/path"); }

void rethrowWithTrace() {
    try {
        throwFileException();
    } catch (FileException& e) {
        NEXLOR_TRACE(e);
        throw;
    }
}
} // namespace

TEST(ExceptionTrace, ThrowAndEachRethrowAddAnEntryNamedAfterTheSourceFile) {
    try {
        rethrowWithTrace();
        FAIL() << "nothing was thrown";
    } catch (const Exception& e) {
        // Entry 0 comes from the throw in throwFileException and entry 1 from NEXLOR_TRACE in
        // rethrowWithTrace, which stands later in this file, hence the smaller line first.
        // FileError::Read is code 10.
        ASSERT_EQ(e.trace().size(), 2u);
        EXPECT_EQ(e.trace()[0].file, "ExceptionTest");
        EXPECT_LT(e.trace()[0].line, e.trace()[1].line);
        EXPECT_EQ(e.freeText(), "/some/path");
        EXPECT_EQ(e.code(), 10u);
        EXPECT_EQ(e.kind(), 60u);
    }
}
