/*
 * Implements Logger on top of ImsAgent. A log call that passes isEnabled becomes a
 * LogMessageParameter on the stack, sent as a "debug" message whose group is the level's channel
 * and whose message type is the level number. Each Logger also sets one hook at priority 1 on
 * level messages, so its level can be changed by message, while maximumLevel_ caps every Logger.
 */
#include "Logger.h"

#include "DateTime.h"
#include "StringTools.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace NexlorCorelib {

// Starts at Trace, so Flood records stay off until the maximum is raised.
std::atomic<int> Logger::maximumLevel_{LogLevel::Trace};

namespace {
const char* const kLevelNames[] = {"none", "fatal", "error", "warning", "info", "verbose", "debug", "trace", "flood"};
}

// 5 gives "verbose"; 9 or -1 gives "undefined".
std::string logLevelName(int level) { return level >= 0 && level <= 8 ? kLevelNames[level] : "undefined"; }

// Compared lowercased, so "WARNING" gives 3; an unknown name gives 0, the same as "none".
int logLevelFromName(const std::string& name) {
    std::string lower = StringTools::toLower(name);
    for (int level = 0; level <= 8; ++level)
        if (lower == kLevelNames[level]) return level;
    return LogLevel::None;
}

// Any level outside 1 to 3, 0 and negatives included, goes to "debug".
std::string logChannel(int level) { return level >= 1 && level <= 3 ? "functional" : "debug"; }

Logger::Logger(const std::string& source) : ImsAgent("logger") {
    setSourceName(source);
    try {
        // If setting the hook fails, levelHook_ stays 0, an id never given out, so no level
        // message is accepted.
        levelHook_ = setMessageHook(false, "debug", "level", "", 1);
    } catch (const Exception&) {
        levelHook_ = 0;
    }
}

// Cut to 10 characters: "tokenizerMain" becomes "tokenizerM".
void Logger::setSourceName(const std::string& source) { source_ = source.substr(0, 10); }

void Logger::log(int level, std::string_view text) {
    if (isEnabled(level)) send(level, text, ParamStream());
}

void Logger::log(int level, std::string_view text, const ParamStream& parameters) {
    if (isEnabled(level)) send(level, text, parameters);
}

void Logger::send(int level, std::string_view text, const ParamStream& parameters) {
    LogMessageParameter record;
    record.source = source_;
    record.time = DateTime::fromUnixMilliseconds(Platform::nowUnixMilliseconds());
    record.threadId = Platform::threadId();
    record.processId = Platform::processId();
    record.text = std::string(text);
    record.parameters = parameters;
    record.level = level;
    // Level 2 becomes "debug" / "functional" / "2". The record lives on this stack frame and
    // delivery is synchronous, so handlers may use it only during their call.
    ImsMessage message{"debug", logChannel(level), std::to_string(level), &record, nullptr};
    if (target_) sendMessageTo(*target_, message);
    else sendMessage(message);
}

std::string Logger::exceptionLine(const Exception& exception) {
    if (!exception.message().empty()) return exception.name() + ": " + exception.getMessage();
    if (!exception.innerExceptions().empty()) return exception.name() + ": Container for above exceptions";
    return exception.name() + ": <NO MESSAGE>";
}

void Logger::logException(int level, const Exception& exception) {
    if (!isEnabled(level)) return;
    // Depth first: each inner exception is written after its own inner exceptions, so the
    // outermost line comes last.
    for (const auto& inner : exception.innerExceptions()) logException(level, inner);
    // The exception's parameters fill its message only when it has one.
    if (!exception.message().empty()) send(level, exceptionLine(exception), exception.parameters());
    else send(level, exceptionLine(exception), ParamStream());
}

int Logger::receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) {
    if (hookId != levelHook_) return NotHandled;
    auto* parameter = dynamic_cast<LogLevelParameter*>(message.parameter);
    if (!parameter) return NotHandled;
    // Out-of-range levels still count as handled but change nothing: with the maximum at 7, a
    // message carrying 8 or -1 leaves level_ as it was.
    if (parameter->level >= 0 && parameter->level <= maximumLevel()) level_ = parameter->level;
    return Handled;
}

} // namespace NexlorCorelib
