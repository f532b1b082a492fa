// Logging through the message system. Each component owns a Logger (an agent
// named "logger") that turns a log call into a record and sends it; the one
// FileLogger writes the records. A record of level L is made only when both the
// logger's level and the process-wide maximum level reach L; NEXLOR_LOG checks
// that before any text or parameter is built.
#pragma once

#include "Ims.h"
#include "ParamStream.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace NexlorCorelib {

namespace LogLevel {
enum : int { None = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Verbose = 5, Debug = 6, Trace = 7, Flood = 8 };
}

// "none" ... "flood", "undefined" for any other number.
std::string logLevelName(int level);
// Case-insensitive; a name not in the table is 0.
int logLevelFromName(const std::string& name);
// "functional" for levels 1 to 3, "debug" for 4 and above.
std::string logChannel(int level);

// One log record, as it travels to the file logger.
class LogMessageParameter : public ImsMessageParameter {
public:
    std::string source;
    std::uint64_t time = 0; // instant (core epoch milliseconds)
    long threadId = 0;
    long processId = 0;
    std::string text;
    ParamStream parameters;
    int level = 0;
};

// The payload of a level message (general type "debug", group type "level").
class LogLevelParameter : public ImsMessageParameter {
public:
    explicit LogLevelParameter(int value) : level(value) {}
    int level;
};

class Logger : public ImsAgent {
public:
    explicit Logger(const std::string& source = "anonymous");

    static int maximumLevel() { return maximumLevel_.load(std::memory_order_relaxed); }
    static void setMaximumLevel(int level) { maximumLevel_.store(level, std::memory_order_relaxed); }

    bool isEnabled(int level) const { return level <= level_ && level <= maximumLevel(); }
    void setSourceName(const std::string& source);
    const std::string& sourceName() const { return source_; }
    void setLevel(int level) { level_ = level; }
    int level() const { return level_; }
    // Records go to this agent directly instead of into the message system.
    void setTarget(ImsAgent* target) { target_ = target; }

    void log(int level, std::string_view text);
    void log(int level, std::string_view text, const ParamStream& parameters);
    void fatal(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Fatal, text, parameters); }
    void error(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Error, text, parameters); }
    void warning(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Warning, text, parameters); }
    void info(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Info, text, parameters); }
    void verbose(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Verbose, text, parameters); }
    void debug(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Debug, text, parameters); }
    void trace(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Trace, text, parameters); }
    void flood(std::string_view text, const ParamStream& parameters = ParamStream()) { log(LogLevel::Flood, text, parameters); }

    // An exception: its inner exceptions first (innermost causes first), then
    // one line with its name and message, "Container for above exceptions" or
    // "<NO MESSAGE>".
    void logException(int level, const Exception& exception);
    void fatal(const Exception& e) { logException(LogLevel::Fatal, e); }
    void error(const Exception& e) { logException(LogLevel::Error, e); }
    void warning(const Exception& e) { logException(LogLevel::Warning, e); }
    void verbose(const Exception& e) { logException(LogLevel::Verbose, e); }
    void debug(const Exception& e) { logException(LogLevel::Debug, e); }

    // The level hook: a level message with 0 <= n <= the maximum level sets the level.
    int receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) override;

    // The line of an exception without its causes (what logException writes for it).
    static std::string exceptionLine(const Exception& exception);

private:
    void send(int level, std::string_view text, const ParamStream& parameters);

    static std::atomic<int> maximumLevel_;
    std::string source_;
    int level_ = LogLevel::Trace;
    ImsAgent* target_ = nullptr;
    std::uint64_t levelHook_ = 0;
};

} // namespace NexlorCorelib

// Logs only when the level is enabled; the text and values are not even
// evaluated otherwise.
#define NEXLOR_LOG(logger, level, text, ...)                                                        \
    do {                                                                                            \
        if ((logger).isEnabled(level))                                                              \
            (logger).log((level), (text), ::NexlorCorelib::makeParameters(__VA_ARGS__));            \
    } while (0)
