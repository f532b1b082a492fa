// Hot-path operations of the core library: instants parsed, broken down and
// printed, and values written to and read from a StringStream.
#include "DateTime.h"
#include "ParamStream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace NexlorCorelib;

namespace {

TimeZone europe() {
    TimeZone zone;
    zone.setRules(3600000, 3600000, {3, 5, 6, 2}, {10, 5, 6, 3});
    return zone;
}

void ParseInstantWithOffset(benchmark::State& state) {
    ::setenv("NEXLOR_TZ", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", 1);
    TimeZone::reloadEnvironmentZone(true);
    for (auto _ : state) {
        DateTimeDetails details("2011-03-27T14:05:09.250+02:00");
        benchmark::DoNotOptimize(details.toMilliseconds());
    }
}
BENCHMARK(ParseInstantWithOffset);

void ParseInstantUtc(benchmark::State& state) {
    for (auto _ : state) {
        DateTimeDetails details("2011-03-27T14:05:09.250Z");
        benchmark::DoNotOptimize(details.toMilliseconds());
    }
}
BENCHMARK(ParseInstantUtc);

void BreakDownLocal(benchmark::State& state) {
    DateTime instant(3510000000000ULL, europe());
    for (auto _ : state) {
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

} // namespace

BENCHMARK_MAIN();
