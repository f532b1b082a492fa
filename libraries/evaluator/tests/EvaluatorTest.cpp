/*
 * Exercises the expression evaluator through a fixture that registers seven variables and gives
 * two helpers: postfix renders a parsed list as text, and failure turns a thrown exception into
 * its name and message. The tests cover grouping, the result and type of each operator, string
 * literals, assignments, reuse of a parsed list, division by zero, parse errors and the
 * registration rules. Cases run in loops, and the expression is streamed into each failure
 * message. The assignment cases depend on running in order, because each one sees the variables
 * left by the case before it.
 */
#include "Evaluator.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NexlorCorelib;
using E = Evaluator;

namespace {

class Expressions : public ::testing::Test {
protected:
    // x holds 5 and s holds "a", while f and y stay unset. The member initializers build a, b and
    // c before SetUp runs, so all seven can be registered here under the names the expressions
    // use.
    void SetUp() override {
        x = std::make_shared<E::Variable>(100, E::NumberValue);
        s = std::make_shared<E::Variable>(101, E::TextValue);
        f = std::make_shared<E::Variable>(102, E::BoolValue);
        y = std::make_shared<E::Variable>(103, E::TextValue);
        x->setNumber(5);
        s->setText("a");
        for (auto& [name, variable] : std::map<std::string, std::shared_ptr<E::Variable>>{{"x", x}, {"s", s}, {"f", f}, {"y", y},
                                                                                             {"a", a}, {"b", b}, {"c", c}})
            evaluator.registerVariable(name, variable);
    }
    // The postfix list as text: operands by their text, operators by their token.
    std::string postfix(const std::string& expression) {
        std::string text;
        bool first = true;
        for (const auto& item : evaluator.parse(expression)) {
            if (!first) text += " ";
            first = false;
            // Operands print by their current value, so a variable appears as what it holds: with
            // a = 1 and b = 2, "a**b" reads "1 2 **".
            text += item.op ? item.op->token : item.operand->asText();
        }
        return text;
    }
    // Evaluation includes the parse, so parse errors and evaluation errors both come out as the
    // exception's name, a colon, then its text. An expression that evaluates without throwing
    // gives "no failure".
    std::string failure(const std::string& expression) {
        try {
            evaluator.evaluate(expression);
        } catch (const Exception& e) {
            return e.name() + ":" + e.getText(false);
        }
        return "no failure";
    }

    E evaluator;
    std::shared_ptr<E::Variable> x, s, f, y;
    std::shared_ptr<E::Variable> a = std::make_shared<E::Variable>(104, E::NumberValue);
    std::shared_ptr<E::Variable> b = std::make_shared<E::Variable>(105, E::NumberValue);
    std::shared_ptr<E::Variable> c = std::make_shared<E::Variable>(106, E::NumberValue);
};

} // namespace

TEST_F(Expressions, GroupingFollowsTheBindingPowers) {
    // These values are set before the cases so that a, b and c print as 1, 2 and 3 in the expected
    // lists.
    a->setNumber(1);
    b->setNumber(2);
    c->setNumber(3);
    struct Case {
        std::string expression, postfix;
    };
    // The lists show the grouping. ** groups to the right and - groups to the left. "a || b && c"
    // groups as (a || b) && c. Prefix operators bind tighter than binary ones, and nested
    // ternaries group to the right. The ternary assignment's list opens with a space because y,
    // not yet given a value, prints as empty text.
    const Case cases[] = {
        {"2 ** 3 ** 2", "2 3 2 ** **"},
        {"8 - 3 - 2", "8 3 - 2 -"},
        {"a || b && c", "1 2 || 3 &&"},
        {"a**b", "1 2 **"},
        {"x **= 2", "5 2 **="},
        {"-a * -b", "1 - 2 - *"},
        {"!a == b", "1 ! 2 =="},
        {"(1 + 2) * 3", "1 2 + 3 *"},
        {"y = x > 3 ? \"big\" : \"small\"", " 5 3 > big small ?: ="},
        {"a ? b : c ? 4 : 5", "1 2 3 4 5 ?: ?:"},
        {"&int-2.7", "2.7 - &int"},
    };
    for (const auto& c : cases) EXPECT_EQ(postfix(c.expression), c.postfix) << c.expression;
    // 2 ** (3 ** 2) is 2 ** 9 = 512, not 8 ** 2 = 64. (8 - 3) - 2 is 3, not 8 - 1 = 7.
    EXPECT_EQ(evaluator.evaluate("2 ** 3 ** 2")->asNumber(), 512);
    EXPECT_EQ(evaluator.evaluate("8 - 3 - 2")->asNumber(), 3);
}

TEST_F(Expressions, EveryOperatorOnEveryKindOfValue) {
    struct Case {
        std::string expression;
        int type;
        std::string text;
    };
    // Booleans print as "1" for true and "" for false. Text on the left of + makes text, and a
    // boolean mixed with a number gives a number. 2 ** 1.9 is 2, so the exponent's fraction is
    // dropped, and 7.9 % 3.9 acts as 7 % 3. % keeps the sign of the left operand, and < compares
    // as text when either side is text, so "10" < 9 is true.
    const Case cases[] = {
        {"\"1\" + 2", E::TextValue, "12"},      {"1 + 2", E::NumberValue, "3"},
        {"true + false", E::BoolValue, "1"},    {"true + 1", E::NumberValue, "2"},
        {"&int -2.7", E::NumberValue, "-2"},    {"&int 2.7", E::NumberValue, "2"},
        {"&num \"2.5x\"", E::NumberValue, "2.5"}, {"&str (1 == 1)", E::TextValue, "1"},
        {"&str (1 == 2)", E::TextValue, ""},    {"&bool \"\"", E::BoolValue, ""},
        {"&bool \"0\"", E::BoolValue, "1"},     {"!0", E::BoolValue, "1"},
        {"-3", E::NumberValue, "-3"},           {"- \"4\"", E::NumberValue, "-4"},
        {"2 ** 3", E::NumberValue, "8"},        {"2 ** 1", E::NumberValue, "2"},
        {"2 ** 0", E::NumberValue, "1"},        {"2 ** -2", E::NumberValue, "0.25"},
        {"2 ** 1.9", E::NumberValue, "2"},      {"3 * 4", E::NumberValue, "12"},
        {"6 / 4", E::NumberValue, "1.5"},       {"7 % 3", E::NumberValue, "1"},
        {"-7 % 3", E::NumberValue, "-1"},       {"7.9 % 3.9", E::NumberValue, "1"},
        {"10 - 2.5", E::NumberValue, "7.5"},    {"\"10\" < \"9\"", E::BoolValue, "1"},
        {"10 < 9", E::BoolValue, ""},           {"\"10\" < 9", E::BoolValue, "1"},
        {"2 <= 2", E::BoolValue, "1"},          {"3 > 2", E::BoolValue, "1"},
        {"2 >= 3", E::BoolValue, ""},           {"true > false", E::BoolValue, "1"},
        {"\"abc\" == \"abc\"", E::BoolValue, "1"}, {"1 == 1.0", E::BoolValue, "1"},
        {"true == 1", E::BoolValue, "1"},       {"\"1\" == 1", E::BoolValue, "1"},
        {"\"a\" != \"b\"", E::BoolValue, "1"},  {"1 && \"\"", E::BoolValue, ""},
        {"0 || \"x\"", E::BoolValue, "1"},      {"1 ? \"yes\" : \"no\"", E::TextValue, "yes"},
        {"0 ? 1 : \"two\"", E::TextValue, "two"},
        {"(1, 2)", E::NumberValue, "2"},
    };
    for (const auto& c : cases) {
        auto value = evaluator.evaluate(c.expression);
        EXPECT_EQ(value->valueType(), c.type) << c.expression;
        EXPECT_EQ(value->asText(), c.text) << c.expression;
    }
}

// A backslash stands for itself, except before a double quote that does not end
// the literal; the last character of a literal may be a backslash.
TEST_F(Expressions, StringLiteralsKeepTheirBackslashes) {
    struct Case {
        std::string expression, text;
    };
    const Case cases[] = {
        {R"("C:\dir")", R"(C:\dir)"},
        {R"("a\tb")", R"(a\tb)"},
        {R"("\")", R"(\)"},
        {R"("C:\temp\")", R"(C:\temp\)"},
        {R"("a\\b")", R"(a\\b)"},
        {R"("a\\")", R"(a\\)"},
        {R"("a\"b")", R"(a"b)"},
        {R"("\"")", R"(")"},
        {R"("say \"hi\"")", R"(say "hi")"},
        {R"("a\"b\\c")", R"(a"b\\c)"},
        {R"("C:\temp\" + x)", R"(C:\temp\5)"},
        {R"(x + "\")", R"(5\)"},
        {R"("" + "")", ""},
    };
    // Each literal must stay text, even when its content joins with x, which prints as 5.
    for (const auto& c : cases) {
        auto value = evaluator.evaluate(c.expression);
        EXPECT_EQ(value->valueType(), E::TextValue) << c.expression;
        EXPECT_EQ(value->asText(), c.text) << c.expression;
    }
}

TEST_F(Expressions, AssignmentsChangeTheVariables) {
    struct Case {
        std::string expression;
        std::function<std::string()> read;
        std::string after;
    };
    // The cases share one fixture and run in order. x goes 5, 7, 8, 6, 18, 4.5, then 4.5 %= 4
    // gives 0, then the text "12" squared gives 144. s goes "a", "ab", "ab1". So y = s + x joins
    // "ab1" and "144" into "ab1144".
    const Case cases[] = {
        {"x = 7", [&] { return x->asText(); }, "7"},
        {"x += 1", [&] { return x->asText(); }, "8"},
        {"x -= 2", [&] { return x->asText(); }, "6"},
        {"x *= 3", [&] { return x->asText(); }, "18"},
        {"x /= 4", [&] { return x->asText(); }, "4.5"},
        {"x %= 4", [&] { return x->asText(); }, "0"},
        {"x = \"12\"", [&] { return x->asText(); }, "12"},
        {"x **= 2", [&] { return x->asText(); }, "144"},
        {"s += \"b\"", [&] { return s->asText(); }, "ab"},
        {"s += 1", [&] { return s->asText(); }, "ab1"},
        {"f = 1", [&] { return f->asText(); }, "1"},
        {"f += false", [&] { return f->asText(); }, "1"},
        {"y = x > 3 ? \"big\" : \"small\"", [&] { return y->asText(); }, "big"},
        {"y = s + x", [&] { return y->asText(); }, "ab1144"},
    };
    for (const auto& c : cases) {
        auto result = evaluator.evaluate(c.expression);
        EXPECT_EQ(c.read(), c.after) << c.expression;
        EXPECT_EQ(result->asText(), c.after) << "the result is the assigned variable: " << c.expression;
    }
}

TEST_F(Expressions, ParsedOnceEvaluatedOften) {
    // The same list runs three times and adds 1 each time, taking x from 5 to 8.
    E::Postfix increment = evaluator.parse("x += 1");
    for (int i = 0; i < 3; ++i) evaluator.evaluate(increment);
    EXPECT_EQ(x->asNumber(), 8);
    // Assigning to a literal yields "ab" but leaves the literal "a" in the list unchanged, so a
    // second run gives the same result.
    E::Postfix literal = evaluator.parse("\"a\" += \"b\"");
    EXPECT_EQ(evaluator.evaluate(literal)->asText(), "ab");
    EXPECT_EQ(evaluator.evaluate(literal)->asText(), "ab") << "a literal is never changed by an assignment";
}

TEST_F(Expressions, DivisionAndModuloByZeroFailAndKeepTheVariable) {
    // 0.5 also fails as a divisor for %, which fits % dropping fractions. Each failure must come
    // before x is written, so x still holds 5 after each case.
    for (const char* expression : {"1 / 0", "x /= 0", "5 % 0", "x %= 0", "x %= 0.5", "1 / (2 - 2)"}) {
        EXPECT_THROW(evaluator.evaluate(expression), E::Evaluate_DivisionByZero) << expression;
        EXPECT_EQ(x->asNumber(), 5) << expression;
    }
}

TEST_F(Expressions, ParseErrorsAndTheirMessages) {
    struct Case {
        std::string expression, failure;
    };
    // An expected text that ends at the colon means the exception carries no message text. The
    // empty expression fails with a stack error rather than with a Parse_ error.
    const Case cases[] = {
        {"1,2", "Parse_BadTokenLocation: Invalid use of token \",\""},
        {"a ? b", "Parse_MismatchingTernaryOp:"},
        {"1.2.3", "Parse_InvalidToken: \"1.2.3\" is not a recognized token"},
        {"TRUE", "Parse_InvalidToken: \"TRUE\" is not a valid token"},
        {"@", "Parse_InvalidToken: \"@\" is not a recognized token"},
        {"* 2", "Parse_MissingLeftOperand: \"*\" is missing left operand"},
        {"1 + * 2", "Parse_MissingLeftOperand: \"*\" is missing left operand"},
        {"(1 + 2", "Parse_MismatchingParenthesis:"},
        {"1 + 2)", "Parse_MismatchingParenthesis:"},
        {"? 1 : 2", "Parse_MissingCondition:"},
        {"1 : 2", "Parse_MismatchingTernaryOp:"},
        {"a ? (1 : 2)", "Parse_FloatingParenthesis:"},
        {"1 2", "Parse_BadTokenLocation: Invalid use of token \"2\""},
        {"", "Pop_StackEmpty:"},
        {"1 +", "Parse_MissingOperand: \"1 +\" ends where an operand must follow"},
        {"a = ", "Parse_MissingOperand: \"a = \" ends where an operand must follow"},
        {"a == ", "Parse_MissingOperand: \"a == \" ends where an operand must follow"},
        {"-", "Parse_MissingOperand: \"-\" ends where an operand must follow"},
        {"\"abc", "Parse_UnterminatedLiteral: String literal \"abc has no closing double quote"},
        {"\"", "Parse_UnterminatedLiteral: String literal \" has no closing double quote"},
        {"s = \"a\" + \"b", "Parse_UnterminatedLiteral: String literal \"b has no closing double quote"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.expression), c.failure) << c.expression;
}

TEST(EvaluatorRegistry, RegistrationRules) {
    E evaluator;
    // A token must not be empty. A prefix operator spelled with letters alone, as "abs", is
    // refused, while "#len" below is accepted.
    EXPECT_THROW(evaluator.registerOperator("", 40, E::Binary, true, 10), E::Register_EmptyToken);
    EXPECT_THROW(evaluator.registerOperator("abs", 40, E::Prefix, true, 20), E::Register_TokenMissingPrefix);
    EXPECT_THROW(evaluator.registerVariable("v", nullptr), E::Operand_Null);
    auto v = std::make_shared<E::Variable>(50, E::NumberValue);
    evaluator.registerVariable("v", v);
    // A name must be new: a second "v", the operator token "&int" and the literal "true" are all
    // refused.
    EXPECT_THROW(evaluator.registerVariable("v", v), E::Operand_InvalidID);
    EXPECT_THROW(evaluator.registerVariable("&int", v), E::Operand_InvalidID);
    EXPECT_THROW(evaluator.registerVariable("true", v), E::Operand_InvalidID);
    // The operator exists from here on but has no function yet, so evaluating it fails with the
    // message checked below.
    evaluator.registerOperator("#len", 41, E::Prefix, true, 20);
    try {
        evaluator.evaluate("#len v");
        FAIL();
    } catch (const E::Evaluate_MissingOperatorFunction& e) {
        EXPECT_EQ(e.getText(false), " There is no function defined for operator \"#len\"");
    }
    // The function is bound by the same id and kind as the registration. It pops its one operand
    // from the stack and returns the length of that operand's text.
    evaluator.registerFunction(41, E::Prefix, [](std::vector<E::OperandPtr>& stack) {
        auto operand = stack.back();
        stack.pop_back();
        return std::make_shared<E::Number>(static_cast<double>(operand->asText().size()));
    });
    v->setNumber(12.5);
    // v prints as "12.5", which is four characters, and 4 + 1 = 5, so #len binds tighter than +.
    EXPECT_EQ(evaluator.evaluate("#len v + 1")->asNumber(), 5);
}
