/*
 * Builds the one-line text of a library exception by walking it and its inner exceptions depth
 * first. Each non-empty message is stripped, filled with its parameters and joined to the others;
 * the exception's name is the fallback when no message has text.
 */
#include "ErrorText.h"

namespace Nexlor::DataLogTool {

namespace {
void collect(const NexlorCorelib::Exception& e, std::string& text) {
    std::string own = NexlorCorelib::fillPlaceholders(NexlorCorelib::stripMessage(e.message()), e.parameters());
    if (!own.empty()) text += (text.empty() ? "" : ": ") + own;
    for (const auto& inner : e.innerExceptions()) collect(inner, text);
}
} // namespace

std::string errorText(const NexlorCorelib::Exception& e) {
    std::string text;
    collect(e, text);
    return text.empty() ? e.name() : text;
}

} // namespace Nexlor::DataLogTool
