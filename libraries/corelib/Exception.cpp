/*
 * Builds exceptions whose message is a template of "@identifier{text};" entries, and renders them.
 * stripMessage keeps only the texts, fillPlaceholders puts the parameters into the "%" marks, and
 * getText and oneLine apply both to this exception and, recursively, to each wrapped one.
 * getMessage instead returns the raw template followed by all location markers.
 */
#include "Exception.h"

#include "StringTools.h"

#ifndef NEXLOR_SOURCE_REVISION
// Zero means no revision, and locationMarker then leaves the "rev=" part out.
#define NEXLOR_SOURCE_REVISION 0
#endif

namespace NexlorCorelib {

const char* const kOutOfMemoryMessage = "@out-of-memory{Out of memory};";

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::Exception(std::string message, std::string location) : message_(std::move(message)) {
    locations_.push_back(std::move(location));
}

Exception::Exception(std::string message, const ParamStream& parameters)
    : message_(std::move(message)), parameters_(parameters) {}

Exception::Exception(std::string message, std::string location, const ParamStream& parameters)
    : message_(std::move(message)), parameters_(parameters) {
    locations_.push_back(std::move(location));
}

// The message stays empty, so getText shows only the name and the inner exception's own text.
Exception::Exception(std::string location, const Exception& inner) {
    locations_.push_back(std::move(location));
    inner_.push_back(inner);
}

std::string locationMarker(const char* sourcePath, int line) {
    std::string file = sourcePath;
    // Only the name after the last slash or backslash is kept: "src/a/Name.cpp" gives "Name.cpp".
    auto slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    std::string marker = " @logsrc{file=\"" + file + "\" line=" + std::to_string(line);
    if (NEXLOR_SOURCE_REVISION != 0) marker += " rev=" + std::to_string(NEXLOR_SOURCE_REVISION);
    return marker + "};";
}

std::string stripMessage(const std::string& message) {
    // Identifiers, braces and the semicolons between entries are dropped: "@a{Hi};@b{there};"
    // gives "Hithere".
    enum { Between, Identifier, Text } state = Between;
    std::string out;
    // A closing brace is held back until the next character outside any entry; if one comes, the
    // brace belonged to the text and is written out.
    bool pending = false;
    for (char c : message) {
        switch (state) {
        case Between:
            if (c == ';') break;
            if (c == '@') {
                state = Identifier;
                break;
            }
            if (pending) out += '}';
            pending = false;
            out += c;
            state = Text;
            break;
        case Identifier:
            if (c == '{') state = Text;
            break;
        case Text:
            if (c == '@') state = Between;
            else if (c == '}') {
                pending = true;
                state = Between;
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

std::string fillPlaceholders(const std::string& text, ParamStream parameters) {
    // Without parameters the "%" marks stay in the text; with some, each "%" is replaced, by
    // nothing once they run out.
    if (parameters.empty()) return text;
    // Rewinding starts from the first parameter, whatever the read position of this copy was.
    parameters.rewind();
    std::string out;
    for (char c : text) {
        if (c != '%') {
            out += c;
            continue;
        }
        StreamItem item;
        if (parameters.readItem(item)) out += item.asText();
    }
    return out;
}

std::string Exception::getText(bool withName) const {
    // The narrow message wins; the wide one is converted only when the narrow one is empty.
    std::string message = message_.empty() && !wideMessage_.empty() ? StringTools::toNarrow(wideMessage_) : message_;
    std::string text = withName ? name_ + ":" : std::string();
    if (!message.empty()) text += " " + fillPlaceholders(stripMessage(message), parameters_);
    for (const auto& inner : inner_) text += "\n" + inner.getText(true);
    return text;
}

std::string Exception::oneLine() const {
    std::string message = message_.empty() && !wideMessage_.empty() ? StringTools::toNarrow(wideMessage_) : message_;
    std::string text = message.empty() ? std::string() : StringTools::trim(fillPlaceholders(stripMessage(message), parameters_));
    for (const auto& inner : inner_) {
        std::string more = inner.oneLine();
        if (more.empty()) continue;
        // Wrapped exceptions without text add nothing, so no empty ": " pieces appear.
        text += (text.empty() ? "" : ": ") + more;
    }
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string Exception::getMessage() const { return message_ + getLocations(); }

std::string Exception::getLocations() const {
    std::string all;
    for (const auto& location : locations_) all += location;
    return all;
}

} // namespace NexlorCorelib
