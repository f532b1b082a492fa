// Hot-path operations of the core library: instants parsed, broken down and
// printed, and values written to and read from a StringStream.
#include "DateTime.h"
#include "Ims.h"
#include "Logger.h"
#include "ParamStream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace NexlorCorelib;

namespace {

// Gives the zone rules to a zone built here; the benchmarks call this before their loops, so zone
// setup is never timed.
TimeZone europe() {
    TimeZone zone;
    zone.setRules(3600000, 3600000, {3, 5, 6, 2}, {10, 5, 6, 3});
    return zone;
}

void ParseInstantWithOffset(benchmark::State& state) {
    ::setenv("NEXLOR_TZ", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 1);
    // The zone is reloaded after the variable is set, so parsing in the loop sees the zone the
    // variable names rather than one read earlier.
    TimeZone::reloadEnvironmentZone(true);
    for (auto _ : state) {
        // A fresh DateTimeDetails is parsed on each iteration; toMilliseconds goes to
        // DoNotOptimize so the parse cannot be dropped as unused.
        DateTimeDetails details("2011-03-27T14:05:09.250+02:00");
        benchmark::DoNotOptimize(details.toMilliseconds());
    }
}
BENCHMARK(ParseInstantWithOffset);

void ParseInstantUtc(benchmark::State& state) {
    for (auto _ : state) {
        // The same instant written with Z instead of an offset; set against
        // ParseInstantWithOffset, this shows what the offset costs.
        DateTimeDetails details("2011-03-27T14:05:09.250Z");
        benchmark::DoNotOptimize(details.toMilliseconds());
    }
}
BENCHMARK(ParseInstantUtc);

void BreakDownLocal(benchmark::State& state) {
    DateTime instant(3510000000000ULL, europe());
    for (auto _ : state) {
        // The value moves on by 1000 on each iteration, so no two iterations break down the same
        // instant.
        instant.setValue(instant.value() + 1000);
        benchmark::DoNotOptimize(instant.toLocalDetails().hour);
    }
}
BENCHMARK(BreakDownLocal);

void FormatInstant(benchmark::State& state) {
    DateTime instant(3510000000000ULL, europe());
    for (auto _ : state) benchmark::DoNotOptimize(instant.toText(true, false, true));
}
BENCHMARK(FormatInstant);

void StringStreamWriteRead(benchmark::State& state) {
    for (auto _ : state) {
        // Both the writer and the reader are built inside the loop, so their construction is
        // timed; the reads must follow the order of the writes: string, int, double, bool, string.
        StringStream stream;
        stream << std::string("license.feature") << 42 << 3.25 << true << std::string("user@host");
        StringStream reader(stream.data());
        std::string a, b;
        int n = 0;
        double d = 0;
        bool f = false;
        reader >> a >> n >> d >> f >> b;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(StringStreamWriteRead);

// A log call below the level: no text, stream or message may be built.
void DisabledLogMacro(benchmark::State& state) {
    Logger logger("bench");
    // At Info, the Debug call in the loop falls below the logger's level.
    logger.setLevel(LogLevel::Info);
    std::string value = "some value";
    for (auto _ : state) NEXLOR_LOG(logger, LogLevel::Debug, "RawParser::parseNext: Going to parse %", value);
}
BENCHMARK(DisabledLogMacro);

void DisabledLogCall(benchmark::State& state) {
    Logger logger("bench");
    logger.setLevel(LogLevel::Info);
    // The plain method form of the disabled call, with a literal text and no argument to format,
    // to set beside the macro form.
    for (auto _ : state) logger.debug("RawParser::parseNext: Going to parse the next source file");
}
BENCHMARK(DisabledLogCall);

// Counts each message that reaches its hook and answers Handled for every one.
class Counter : public ImsAgent {
public:
    explicit Counter(const char* name) : ImsAgent(name) {}
    int receiveHookedMessage(std::uint64_t, ImsMessage&) override {
        ++count;
        return Handled;
    }
    long count = 0;
};

// One message delivered through three hooks; with the argument 1 the process
// level is left at its default (trace), where every message also sends its
// own trace line "ImsAgent::sendMessage:".
void DeliverToThreeHooks(benchmark::State& state) {
    // A non-zero argument keeps the process maximum at Trace, and zero lowers it to Info.
    Logger::setMaximumLevel(state.range(0) ? LogLevel::Trace : LogLevel::Info);
    Counter a("a"), b("b"), c("c");
    // a names both fields exactly, b uses "*" for the second, and c leaves every field empty; the
    // check after the loop expects each of the three to be reached.
    a.setMessageHook(false, "conf", "query", "");
    b.setMessageHook(false, "conf", "*", "");
    c.setMessageHook(false, "", "", "");
    Counter sender("sender");
    for (auto _ : state) {
        ImsMessage message{"conf", "query", "", nullptr, nullptr};
        benchmark::DoNotOptimize(sender.sendMessage(message));
    }
    // A hook that saw no message marks the run as an error instead of reporting a time.
    if (a.count == 0 || b.count == 0 || c.count == 0) state.SkipWithError("a hook was not reached");
    // Puts the process maximum back to Trace, so benchmarks run later in the same binary are not
    // left at Info.
    Logger::setMaximumLevel(LogLevel::Trace);
}
// Runs twice: argument 0 at Info and argument 1 at Trace.
BENCHMARK(DeliverToThreeHooks)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
