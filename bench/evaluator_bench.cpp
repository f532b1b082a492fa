// Parsing and evaluating a typical post-processing expression: a conditional
// assignment with a string concatenation and a comparison.
#include "Evaluator.h"

#include <benchmark/benchmark.h>

using namespace NexlorCorelib;
using E = Evaluator;

namespace {

// Assigns to label one of two concatenations with user, chosen by whether count is above 10.
const char* const kExpression = "label = count > 10 ? \"heavy:\" + user : \"light:\" + user";

// Keeps the shared pointers of the three registered variables, so a benchmark can set count and
// read label around evaluate.
struct Setup {
    E evaluator;
    std::shared_ptr<E::Variable> label = std::make_shared<E::Variable>(100, E::TextValue);
    std::shared_ptr<E::Variable> count = std::make_shared<E::Variable>(101, E::NumberValue);
    std::shared_ptr<E::Variable> user = std::make_shared<E::Variable>(102, E::TextValue);
    Setup() {
        evaluator.registerVariable("label", label);
        evaluator.registerVariable("count", count);
        evaluator.registerVariable("user", user);
        // user is set once, and only count changes inside the loop.
        user->setText("alice");
    }
};

void ParseExpression(benchmark::State& state) {
    Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(s.evaluator.parse(kExpression));
}
BENCHMARK(ParseExpression);

void EvaluateParsedExpression(benchmark::State& state) {
    Setup s;
    E::Postfix postfix = s.evaluator.parse(kExpression);
    double n = 0;
    for (auto _ : state) {
        // n steps through 1 to 21 and then 0 (at 21, the test n > 20 resets it), so both branches
        // are taken: values up to 10 give "light:", and 11 to 21 give "heavy:".
        s.count->setNumber(n = n > 20 ? 0 : n + 1);
        benchmark::DoNotOptimize(s.evaluator.evaluate(postfix));
    }
    // An empty label after the loop means the assignment never took effect, and the run is
    // reported as an error.
    if (s.label->asText().empty()) state.SkipWithError("nothing was assigned");
}
BENCHMARK(EvaluateParsedExpression);

} // namespace

BENCHMARK_MAIN();
