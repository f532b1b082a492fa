// The one exception base of the log parser. A message is a template of entries
// "@identifier{text};" whose "%" placeholders are filled from a ParamStream; an
// exception also carries the source places that raised or wrapped it, and the
// exceptions it wraps. Concrete exceptions are nested classes declared with
// NEXLOR_EXCEPTION(Name) and thrown with NEXLOR_THROW / NEXLOR_WRAP.
#pragma once

#include "ParamStream.h"

#include <string>
#include <utility>
#include <vector>

namespace NexlorCorelib {

// The shared message of every out-of-memory exception.
extern const char* const kOutOfMemoryMessage;

class Exception {
public:
    Exception() = default;
    explicit Exception(std::string message);
    Exception(std::string message, std::string location);
    Exception(std::string message, const ParamStream& parameters);
    Exception(std::string message, std::string location, const ParamStream& parameters);
    // Wraps a caught exception: no message of its own, the inner one and this place.
    Exception(std::string location, const Exception& inner);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    // Text for people: the name and ":" (when asked), a blank and the stripped,
    // filled message (when there is one), then a line per inner exception.
    std::string getText(bool withName) const;
    // The text for one console line: the filled messages of this exception and
    // of those it wraps, joined by ": ", line feeds as blanks.
    std::string oneLine() const;
    // The template followed by all location markers: what goes into the log.
    std::string getMessage() const;
    std::string getLocations() const;

    const std::string& name() const { return name_; }
    const std::string& message() const { return message_; }
    const std::wstring& wideMessage() const { return wideMessage_; }
    const ParamStream& parameters() const { return parameters_; }
    const std::vector<std::string>& locations() const { return locations_; }
    const std::vector<Exception>& innerExceptions() const { return inner_; }

    void addLocation(std::string location) { locations_.push_back(std::move(location)); }
    void addInner(const Exception& inner) { inner_.push_back(inner); }

protected:
    void setName(std::string name) { name_ = std::move(name); }

private:
    std::string name_ = "Exception";
    std::string message_;
    std::wstring wideMessage_;
    ParamStream parameters_;
    std::vector<std::string> locations_;
    std::vector<Exception> inner_;
};

// " @logsrc{file="Name.cpp" line=12};" for a source path and line.
std::string locationMarker(const char* sourcePath, int line);
// The texts of a message template, with identifiers, braces and separators removed.
std::string stripMessage(const std::string& message);
// Each "%" replaced by the next parameter as text, by nothing once they run out.
std::string fillPlaceholders(const std::string& text, ParamStream parameters);

template <typename... Values>
ParamStream makeParameters(Values&&... values) {
    ParamStream parameters;
    if constexpr (sizeof...(Values) > 0) (parameters << ... << std::forward<Values>(values));
    return parameters;
}

} // namespace NexlorCorelib

// Declares a concrete exception nested in the class that throws it.
#define NEXLOR_EXCEPTION(Name)                                                                \
    class Name : public ::NexlorCorelib::Exception {                                          \
    public:                                                                                   \
        template <typename... Args>                                                           \
        explicit Name(Args&&... args) : ::NexlorCorelib::Exception(std::forward<Args>(args)...) { \
            setName(#Name);                                                                   \
        }                                                                                     \
    }

// Throws a concrete exception with its message, this place, and the values of its placeholders.
#define NEXLOR_THROW(Class, message, ...)                                                        \
    throw Class(std::string(message), ::NexlorCorelib::locationMarker(__FILE__, __LINE__),       \
                ::NexlorCorelib::makeParameters(__VA_ARGS__))

// Throws a concrete exception that wraps a caught one.
#define NEXLOR_WRAP(Class, inner) throw Class(::NexlorCorelib::locationMarker(__FILE__, __LINE__), (inner))
