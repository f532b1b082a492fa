// Exception base of the sending client's library: a numeric code, a trace of
// source places (one for the throw, one per catch-and-rethrow) and a free text.
// Derived classes supply a kind number, a category and a code table; text()
// renders "<category>: <description> (Code: <kind>.<code>)".
#pragma once

#include <string>
#include <vector>

namespace Nexlor {

// One row of a class's code table.
struct ExceptionCode {
    unsigned code;
    const char* name;
    const char* description;
};

// A source place: the file name without directory and extension, and a line.
struct TraceEntry {
    std::string file;
    int line;
};

TraceEntry makeTraceEntry(const char* sourcePath, int line);

class Exception {
public:
    Exception(unsigned code, std::string freeText, TraceEntry where);
    virtual ~Exception() = default;

    virtual std::string text() const;
    virtual unsigned kind() const { return 63; }

    unsigned code() const { return code_; }
    const std::string& freeText() const { return freeText_; }
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void addTrace(TraceEntry where) { trace_.push_back(std::move(where)); }

    // Name of the code in the class's table ("FL_MEM"), empty when it has none.
    std::string codeName() const;

protected:
    // The class's table and category; the base has an empty table.
    virtual const std::vector<ExceptionCode>& table() const;
    virtual const char* category() const { return "Exception"; }

private:
    unsigned code_;
    std::string freeText_;
    std::vector<TraceEntry> trace_;
};

} // namespace Nexlor

// Declares one exception class of the family in one line.
#define NEXLOR_EXCEPTION_CLASS(Name, KindNumber, Category)                       \
    class Name : public ::Nexlor::Exception {                                    \
    public:                                                                      \
        using ::Nexlor::Exception::Exception;                                    \
        unsigned kind() const override { return KindNumber; }                    \
                                                                                 \
    protected:                                                                   \
        const std::vector<::Nexlor::ExceptionCode>& table() const override;      \
        const char* category() const override { return Category; }              \
    }

// Throws an exception of the family with its first trace entry; one line per throw site.
#define NEXLOR_THROW(Class, code, freeText) \
    throw Class((code), (freeText), ::Nexlor::makeTraceEntry(__FILE__, __LINE__))

// Adds this place to the trace of a caught exception before it travels on.
#define NEXLOR_TRACE(exception) (exception).addTrace(::Nexlor::makeTraceEntry(__FILE__, __LINE__))
