// Any text as an expression over three variables: a value or an Exception, never a crash.
#include "Evaluator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using E = NexlorCorelib::Evaluator;
    static E evaluator = [] {
        E e;
        e.registerVariable("n", std::make_shared<E::Variable>(100, E::NumberValue));
        e.registerVariable("s", std::make_shared<E::Variable>(101, E::TextValue));
        e.registerVariable("b", std::make_shared<E::Variable>(102, E::BoolValue));
        return e;
    }();
    try {
        E::Postfix postfix = evaluator.parse(std::string(reinterpret_cast<const char*>(data), size));
        (void)evaluator.evaluate(postfix)->asText();
    } catch (const NexlorCorelib::Exception&) {
    }
    return 0;
}
