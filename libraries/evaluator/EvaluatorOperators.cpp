// What every standard operator does, and the evaluation of a postfix list.
#include "Evaluator.h"

#include <cmath>
#include <limits>

namespace NexlorCorelib {

namespace {

using OperandPtr = Evaluator::OperandPtr;
using Stack = std::vector<OperandPtr>;

// This fails with Pop_StackEmpty when no value is left, as for an empty postfix list. The top
// value is moved out, not copied.
OperandPtr pop(Stack& stack) {
    if (stack.empty()) NEXLOR_THROW(Evaluator::ElementStack::Pop_StackEmpty, "");
    OperandPtr top = std::move(stack.back());
    stack.pop_back();
    return top;
}

// A number cut to a 64-bit integer towards zero; out-of-range values stay at the ends.
std::int64_t integer(double value) {
    // NaN gives 0.
    if (std::isnan(value)) return 0;
    // 9.2233720368547758e18 is 2^63, just past the int64 maximum. Clamping first avoids casting an
    // out-of-range double, which is undefined behaviour.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    // The cast truncates toward zero, so -2.7 becomes -2.
    return static_cast<std::int64_t>(value);
}

// Two values are numeric when neither is text and at least one is a number. A number with a bool
// is numeric (true counts as 1), while two bools are not.
bool numeric(const Evaluator::Operand& l, const Evaluator::Operand& r) {
    return l.valueType() != Evaluator::TextValue && r.valueType() != Evaluator::TextValue &&
           (l.valueType() == Evaluator::NumberValue || r.valueType() == Evaluator::NumberValue);
}

bool bothBool(const Evaluator::Operand& l, const Evaluator::Operand& r) {
    return l.valueType() == Evaluator::BoolValue && r.valueType() == Evaluator::BoolValue;
}

// <0, 0, >0 by the three comparison rules.
int compare(const Evaluator::Operand& l, const Evaluator::Operand& r) {
    // NaN compares equal to every number here, since neither < nor > holds.
    if (numeric(l, r) || bothBool(l, r)) {
        double a = l.asNumber(), b = r.asNumber();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Otherwise the text forms compare character by character, so the strings "2" and "10" give
    // "2" > "10".
    return l.asText().compare(r.asText());
}

// left ** n: 1 for n = 0, 1 / left^|n| for n < 0, left for n = 1.
double power(double left, double right) {
    // The exponent is truncated first: 2 ** 0.5 uses n = 0 and gives 1, and 2 ** -2 gives 1 / 4 =
    // 0.25.
    std::int64_t n = integer(right);
    if (n == 1) return left;
    if (n == 0) return 1;
    if (n < 0) return 1 / std::pow(left, -static_cast<double>(n));
    return std::pow(left, static_cast<double>(n));
}

double divide(double left, double right) {
    // -0.0 also counts as zero.
    if (right == 0) NEXLOR_THROW(Evaluator::Evaluate_DivisionByZero, "");
    return left / right;
}

double remainder(double left, double right) {
    // Both sides are truncated first, so 7.9 % 2.5 is 7 % 2 = 1. The sign follows the left side,
    // so -7 % 2 is -1, and 5 % 0.5 fails because 0.5 truncates to 0.
    std::int64_t l = integer(left), r = integer(right);
    if (r == 0) NEXLOR_THROW(Evaluator::Evaluate_DivisionByZero, "");
    if (r == -1) return 0; // also keeps the smallest integer from overflowing
    return static_cast<double>(l % r);
}

OperandPtr number(double value) { return std::make_shared<Evaluator::Number>(value); }
OperandPtr boolean(bool value) { return std::make_shared<Evaluator::Bool>(value); }

// The target of an assignment: a variable itself, any other operand as a copy,
// so that a literal of a postfix list never changes.
OperandPtr target(const OperandPtr& left) {
    return dynamic_cast<Evaluator::Variable*>(left.get()) ? left : left->clone();
}

} // namespace

void Evaluator::registerStandardFunctions() {
    auto prefix = [this](int id, std::function<OperandPtr(const Operand&)> f) {
        registerFunction(id, Prefix, [f](Stack& s) { return f(*pop(s)); });
    };
    auto binary = [this](int id, std::function<OperandPtr(const OperandPtr&, const OperandPtr&)> f) {
        registerFunction(id, Binary, [f](Stack& s) {
            // Right is popped first because the postfix list pushes the left operand first.
            OperandPtr right = pop(s);
            OperandPtr left = pop(s);
            return f(left, right);
        });
    };
    // Unlike integer(), this keeps the double and does not clamp: 2.9 and -2.9 give 2 and -2.
    prefix(ToInt, [](const Operand& o) { return number(std::trunc(o.asNumber())); });
    prefix(ToNum, [](const Operand& o) { return number(o.asNumber()); });
    prefix(ToStr, [](const Operand& o) -> OperandPtr { return std::make_shared<String>(o.asText()); });
    prefix(ToBool, [](const Operand& o) { return boolean(o.asBool()); });
    prefix(Not, [](const Operand& o) { return boolean(!o.asBool()); });
    prefix(Negate, [](const Operand& o) { return number(-o.asNumber()); });

    binary(Exp, [](const OperandPtr& l, const OperandPtr& r) { return number(power(l->asNumber(), r->asNumber())); });
    binary(Mult, [](const OperandPtr& l, const OperandPtr& r) { return number(l->asNumber() * r->asNumber()); });
    binary(Div, [](const OperandPtr& l, const OperandPtr& r) { return number(divide(l->asNumber(), r->asNumber())); });
    binary(Mod, [](const OperandPtr& l, const OperandPtr& r) { return number(remainder(l->asNumber(), r->asNumber())); });
    // Minus is always numeric, and text is read through atof, so "5" - 2 gives 3.
    binary(Minus, [](const OperandPtr& l, const OperandPtr& r) { return number(l->asNumber() - r->asNumber()); });
    binary(Plus, [](const OperandPtr& l, const OperandPtr& r) -> OperandPtr {
        // true + 1 is numeric and gives 2, and true + false is both bool and gives true. "a" + 1
        // concatenates the text forms.
        if (numeric(*l, *r)) return number(l->asNumber() + r->asNumber());
        if (bothBool(*l, *r)) return boolean(l->asBool() || r->asBool());
        return std::make_shared<String>(l->asText() + r->asText());
    });
    binary(LT, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) < 0); });
    binary(LE, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) <= 0); });
    binary(GT, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) > 0); });
    binary(GE, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) >= 0); });
    binary(EQ, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) == 0); });
    binary(NE, [](const OperandPtr& l, const OperandPtr& r) { return boolean(compare(*l, *r) != 0); });
    // Both sides are evaluated before this runs, so "a && (b = 1)" assigns b even when a is false.
    binary(And, [](const OperandPtr& l, const OperandPtr& r) { return boolean(l->asBool() && r->asBool()); });
    binary(Or, [](const OperandPtr& l, const OperandPtr& r) { return boolean(l->asBool() || r->asBool()); });

    binary(Assign, [](const OperandPtr& l, const OperandPtr& r) {
        // The result is the target itself, so the assignment's value is the variable after
        // conversion to its own type.
        OperandPtr t = target(l);
        t->assign(*r);
        return t;
    });
    binary(PlusAssign, [](const OperandPtr& l, const OperandPtr& r) {
        OperandPtr t = target(l);
        // The kind of sum comes from the operands, and the target's setter converts it. A text
        // variable s holding "a" gets, after s += 1, "a" followed by the text of 1.
        if (numeric(*l, *r)) t->setNumber(l->asNumber() + r->asNumber());
        else if (bothBool(*l, *r)) t->setBool(l->asBool() || r->asBool());
        else t->setText(l->asText() + r->asText());
        return t;
    });
    auto numberAssign = [&binary](int id, std::function<double(double, double)> f) {
        binary(id, [f](const OperandPtr& l, const OperandPtr& r) {
            double value = f(l->asNumber(), r->asNumber()); // may fail before anything changes
            OperandPtr t = target(l);
            t->setNumber(value);
            return t;
        });
    };
    numberAssign(MinusAssign, [](double a, double b) { return a - b; });
    numberAssign(MultAssign, [](double a, double b) { return a * b; });
    numberAssign(DivAssign, divide);
    numberAssign(ModAssign, remainder);
    numberAssign(ExpAssign, power);

    registerFunction(Conditional, Ternary, [](Stack& s) {
        OperandPtr otherwise = pop(s);
        // Values are popped in reverse order of pushing.
        OperandPtr then = pop(s);
        OperandPtr condition = pop(s);
        // The chosen operand is returned itself, not a copy, so "c ? x : y = 1" assigns to x or y.
        // Both branches are evaluated before the choice.
        return condition->asBool() ? then : otherwise;
    });
}

// Functions are keyed by id and form, and a later call replaces the function, a standard one
// included.
void Evaluator::registerFunction(int id, int form, Function function) { functions_[{id, form}] = std::move(function); }

Evaluator::OperandPtr Evaluator::evaluate(const Postfix& postfix) const {
    Stack stack;
    stack.reserve(postfix.size());
    for (const Item& item : postfix) {
        if (item.operand) {
            // Operands are pushed as shared pointers, so a variable contributes the value it holds
            // when an operator reads it.
            stack.push_back(item.operand);
            continue;
        }
        auto function = functions_.find({item.op->id(), item.op->form});
        if (function == functions_.end())
            NEXLOR_THROW(Evaluate_MissingOperatorFunction,
                         "@tql.evaluate.missing-operator-function{There is no function defined for operator \"%\"};",
                         item.op->token);
        // The function pops its own operands, and its result is pushed in their place.
        stack.push_back(function->second(stack));
    }
    // Only the top value is returned. An empty list fails with Pop_StackEmpty, and values left
    // beneath the top are dropped.
    return pop(stack);
}

} // namespace NexlorCorelib
