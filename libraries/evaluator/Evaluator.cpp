// The operator registry, the tokenizer and the conversion to postfix order.
#include "Evaluator.h"

#include <cctype>
#include <cstdlib>

namespace NexlorCorelib {

namespace {

// Letters, digits, "_" and "." form words, so "1.5" and "a.b" each stay one token; any other
// character starts or continues an operator.
bool isIdentifierCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Only digits with at most one dot and at least one digit pass: "1.", ".5" and "12" are number
// text, while "", ".", "1.2.3", "-1" and "1e5" are not; a leading minus is read as the Negate
// operator instead.
bool isNumberText(const std::string& token) {
    int dots = 0, digits = 0;
    for (char c : token) {
        if (c == '.') ++dots;
        else if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        else return false;
    }
    return dots <= 1 && digits > 0;
}

// Each character goes through unsigned char, since std::tolower on a negative char value is
// undefined.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The string literal whose opening double quote is at `at`; `at` moves to its
// closing double quote. A backslash before a double quote stands for that quote
// while a later double quote (`lastQuote` is the text's last one) can still close
// the literal; otherwise it is the literal's last character. Every other
// backslash stands for itself.
std::string readLiteral(const std::string& text, std::size_t& at, std::size_t lastQuote) {
    const std::size_t opening = at;
    std::string literal;
    for (std::size_t i = opening + 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < lastQuote && text[i + 1] == '"') {
            literal += '"';
            ++i;
        } else if (text[i] == '"') {
            // `at` is left on the closing quote, so the tokenizer's own loop increment steps past
            // it.
            at = i;
            return literal;
        } else {
            literal += text[i];
        }
    }
    // Reached when no closing quote follows, as in `x = "abc`; the message quotes the text from
    // the opening quote to the end.
    NEXLOR_THROW(Evaluator::Parse_UnterminatedLiteral,
                 "@tql.parse.unterminated-literal{String literal % has no closing double quote};", text.substr(opening));
}

} // namespace

// The table lists "-" twice, as Prefix Negate and Binary Minus; both land in the same byToken_
// entry, and parse() picks one by whether an operand is due. Assignments and "?:" share precedence
// 8, the lowest here.
Evaluator::Evaluator() {
    struct Standard {
        const char* token;
        int id, form;
        bool left;
        int precedence;
    };
    static const Standard table[] = {
        {"&int", ToInt, Prefix, true, 20},  {"&num", ToNum, Prefix, true, 20},   {"&str", ToStr, Prefix, true, 20},
        {"&bool", ToBool, Prefix, true, 20}, {"**", Exp, Binary, false, 20},     {"!", Not, Prefix, true, 20},
        {"-", Negate, Prefix, true, 20},    {"?:", Conditional, Ternary, true, 8}, {"*", Mult, Binary, true, 18},
        {"/", Div, Binary, true, 18},       {"%", Mod, Binary, true, 18},        {"+", Plus, Binary, true, 16},
        {"-", Minus, Binary, true, 16},     {"<", LT, Binary, true, 14},         {"<=", LE, Binary, true, 14},
        {">", GT, Binary, true, 14},        {">=", GE, Binary, true, 14},        {"==", EQ, Binary, true, 12},
        {"!=", NE, Binary, true, 12},       {"&&", And, Binary, true, 10},       {"||", Or, Binary, true, 10},
        {"=", Assign, Binary, true, 8},     {"**=", ExpAssign, Binary, true, 8}, {"*=", MultAssign, Binary, true, 8},
        {"/=", DivAssign, Binary, true, 8}, {"%=", ModAssign, Binary, true, 8},  {"+=", PlusAssign, Binary, true, 8},
        {"-=", MinusAssign, Binary, true, 8},
    };
    for (const auto& s : table) registerOperator(s.token, s.id, s.form, s.left, s.precedence);
    registerStandardFunctions();
}

void Evaluator::registerOperator(const std::string& token, int id, int form, bool leftAssociative, int precedence) {
    if (token.empty()) NEXLOR_THROW(Register_EmptyToken, "");
    char prefix = 0;
    bool hasIdentifierCharacter = false;
    // A token holding any word character, such as "&int", must start with a non-word character.
    // That character is kept as prefixCharacter and in wordEnding_, and starting with it lets
    // tokenize() grow the token through operatorPrefixes_ rather than read it as a word.
    for (char c : token) hasIdentifierCharacter = hasIdentifierCharacter || isIdentifierCharacter(c);
    if (hasIdentifierCharacter) {
        if (isIdentifierCharacter(token[0])) NEXLOR_THROW(Register_TokenMissingPrefix, "");
        prefix = token[0];
        wordEnding_.insert(prefix);
    }
    // With precedence p, a left-associative operator gets leftPower p-1 and rightPower p, and a
    // right-associative one gets p and p-1. So "-" (16) gets 15/16 and "**" (20) gets 20/19.
    // parse() pops a stacked operator while its rightPower >= the incoming leftPower: "a - b - c"
    // pops the first "-" (16 >= 15), while "a ** b ** c" keeps the first "**" (19 < 20).
    int leftPower = leftAssociative ? precedence - 1 : precedence;
    int rightPower = leftAssociative ? precedence : precedence - 1;
    auto op = std::make_unique<Operator>(token, id, form, leftAssociative, leftPower, rightPower, prefix);
    // byId_ keeps a non-owning pointer to the last operator registered under an id. It stays valid
    // because each Operator lives on the heap, owned by its unique_ptr in byToken_.
    byId_[id] = op.get();
    // One token may hold several forms. Registering the same token and form again appends another
    // entry, and parse() then uses the last one.
    byToken_[token].push_back(std::move(op));
    // Every leading substring is recorded, e.g. "*", "**" and "**=" for "**=", so the tokenizer
    // can extend an operator one character at a time.
    for (std::size_t n = 1; n <= token.size(); ++n) operatorPrefixes_.insert(token.substr(0, n));
}

void Evaluator::registerVariable(const std::string& name, const std::shared_ptr<Variable>& variable) {
    if (!variable) NEXLOR_THROW(Operand_Null, "");
    std::string low = lower(name);
    // A name is rejected if it is empty or already registered. The other checked cases, an
    // operator token, any casing of true/false and number text, would be read by parse() before or
    // instead of a variable.
    if (name.empty() || byToken_.count(name) || variables_.count(name) || low == "true" || low == "false" ||
        isNumberText(name))
        NEXLOR_THROW(Operand_InvalidID, "");
    // The shared pointer itself goes into every postfix list that names the variable, so
    // evaluation reads the value it has at that moment, and assignments change it.
    variables_[name] = variable;
}

bool Evaluator::isOperatorToken(const std::string& token) const { return byToken_.count(token) != 0; }
bool Evaluator::isOperatorPrefix(const std::string& text) const { return operatorPrefixes_.count(text) != 0; }

std::vector<Evaluator::RawToken> Evaluator::tokenize(const std::string& text) const {
    std::vector<RawToken> tokens;
    // This is npos when there is no quote. readLiteral only runs after a quote has been seen, and
    // lastQuote is then a real position.
    const std::size_t lastQuote = text.rfind('"');
    std::string current;
    auto flush = [&] {
        if (!current.empty()) tokens.push_back({current, false});
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Only space and tab separate tokens; a newline or other whitespace is not a separator.
        if (c == ' ' || c == '\t') {
            flush();
        } else if (c == '"') {
            flush();
            // A literal is marked so that a quoted "1", "true" or a variable's name stays text
            // instead of becoming a number, bool or variable.
            tokens.push_back({readLiteral(text, i, lastQuote), true});
        } else if (c == '(' || c == ')' || c == ',' || c == '?' || c == ':') {
            flush();
            tokens.push_back({std::string(1, c), false});
        } else if (current.empty()) {
            current = c;
        } else {
            // A word goes on with word characters; an operator as long as it stays
            // the start of a registered operator, so the longest one wins.
            bool extends = isIdentifierCharacter(current[0]) ? isIdentifierCharacter(c) : isOperatorPrefix(current + c);
            // For "a<=-b", "a" ends at "<". "<=" grows because it is a prefix, but "<=-" is not,
            // so "<=" is flushed. "-b" is no prefix either, which gives a, <=, -, b.
            if (!extends) flush();
            current += c;
        }
    }
    flush();
    return tokens;
}

// Operands go straight to the output, and operators wait on the stack until a later token that
// binds less tightly pushes them out. expectOperand is true where an operand, a prefix operator or
// "(" must come next.
Evaluator::Postfix Evaluator::parse(const std::string& expression) const {
    Postfix output;
    std::vector<const Operator*> stack;
    // anyToken lets an empty or blank expression give an empty list without error; evaluate() then
    // fails on that list with Pop_StackEmpty.
    bool expectOperand = true, anyToken = false;
    auto moveToOutput = [&] {
        output.push_back({stack.back(), nullptr});
        stack.pop_back();
    };
    // "(" and a "?" still waiting for its ":" are markers. They bound the popping and are never
    // emitted, while conditional_ counts as real.
    auto isReal = [&](const Operator* op) { return op->id() != OpenParenthesis && op->id() != Question; };

    for (const RawToken& raw : tokenize(expression)) {
        const std::string& token = raw.text;
        anyToken = true;
        OperandPtr operand;
        if (raw.literal) {
            operand = std::make_shared<String>(token);
        } else if (isNumberText(token)) {
            operand = std::make_shared<Number>(std::atof(token.c_str()));
        } else if (lower(token) == "true" || lower(token) == "false") {
            if (token != "true" && token != "false")
                NEXLOR_THROW(Parse_InvalidToken, "@tql.parse.invalid-token{\"%\" is not a valid token};", token);
            operand = std::make_shared<Bool>(token == "true");
        } else if (auto variable = variables_.find(token); variable != variables_.end() && !isOperatorToken(token)) {
            operand = variable->second;
        }
        if (operand) {
            if (!expectOperand)
                NEXLOR_THROW(Parse_BadTokenLocation, "@tql.parse.bad-token-location{Invalid use of token \"%\"};", token);
            output.push_back({nullptr, operand});
            expectOperand = false;
            continue;
        }
        // "(" is only accepted where an operand is due, so "a (b)" fails with
        // Parse_BadTokenLocation.
        if (token == "(") {
            if (!expectOperand)
                NEXLOR_THROW(Parse_BadTokenLocation, "@tql.parse.bad-token-location{Invalid use of token \"%\"};", token);
            stack.push_back(parenthesisOpen_.get());
        } else if (token == ")") {
            while (!stack.empty() && stack.back()->id() != OpenParenthesis) {
                // A "?" found before the matching "(" lacks its ":" inside the parentheses, as in
                // "(a ? b)".
                if (stack.back()->id() == Question) NEXLOR_THROW(Parse_MismatchingTernaryOp, "");
                moveToOutput();
            }
            if (stack.empty()) NEXLOR_THROW(Parse_MismatchingParenthesis, "");
            stack.pop_back();
            expectOperand = false;
        } else if (token == ",") {
            while (!stack.empty() && isReal(stack.back())) moveToOutput();
            if (stack.empty() || stack.back()->id() != OpenParenthesis)
                NEXLOR_THROW(Parse_BadTokenLocation, "@tql.parse.bad-token-location{Invalid use of token \"%\"};", token);
            expectOperand = true;
        } else if (token == "?") {
            if (expectOperand) NEXLOR_THROW(Parse_MissingCondition, "");
            // The condition takes everything that binds tighter than an assignment,
            // so "x = c ? a : b" assigns the choice.
            while (!stack.empty() && isReal(stack.back()) && stack.back()->rightPower > question_->rightPower) moveToOutput();
            // conditional_ also has rightPower 8, so a second "?" does not pop an earlier "?:".
            // Thus "a ? b : c ? d : e" nests the second choice in the first one's else branch.
            stack.push_back(question_.get());
            expectOperand = true;
        } else if (token == ":") {
            while (!stack.empty() && stack.back()->id() != Question) {
                if (stack.back()->id() == OpenParenthesis) NEXLOR_THROW(Parse_FloatingParenthesis, "");
                moveToOutput();
            }
            if (stack.empty()) NEXLOR_THROW(Parse_MismatchingTernaryOp, "");
            // The "?" is replaced in place by "?:", which is emitted after the else branch and
            // takes three values. Its rightPower 8 keeps "+" (leftPower 15) inside "c ? a : b +
            // 1". In "c ? a : b = 1" the "=" (leftPower 7) pops it, so the assignment goes to the
            // chosen value.
            stack.back() = conditional_.get();
            expectOperand = true;
        } else if (auto found = byToken_.find(token); found != byToken_.end()) {
            // "-" is negation where an operand is expected, subtraction otherwise.
            const Operator* op = nullptr;
            // Prefix candidates qualify only where an operand is due, and Binary or Ternary ones
            // only after an operand; among several matches, the last wins.
            for (const auto& candidate : found->second)
                if ((candidate->form == Prefix) == expectOperand) op = candidate.get();
            if (!op) {
                // Only a non-prefix form exists here, as in "* 2"; otherwise only prefix forms
                // exist and they follow an operand, as in "a !".
                if (expectOperand)
                    NEXLOR_THROW(Parse_MissingLeftOperand, "@tql.parse.missing-left-operand{\"%\" is missing left operand};",
                                 token);
                NEXLOR_THROW(Parse_BadTokenLocation, "@tql.parse.bad-token-location{Invalid use of token \"%\"};", token);
            }
            // A prefix operator pops nothing because its operand has not come yet. Later binary
            // operators pop it (rightPower 20 >= their leftPower), so "-a ** b" is (-a) ** b.
            if (op->form != Prefix)
                while (!stack.empty() && isReal(stack.back()) && stack.back()->rightPower >= op->leftPower) moveToOutput();
            stack.push_back(op);
            expectOperand = true;
        } else {
            // For example, a name that is not a registered variable or operator ends up here.
            NEXLOR_THROW(Parse_InvalidToken, "@tql.parse.invalid-token{\"%\" is not a recognized token};", token);
        }
    }
    if (anyToken && expectOperand)
        NEXLOR_THROW(Parse_MissingOperand, "@tql.parse.missing-operand{\"%\" ends where an operand must follow};",
                     expression);
    // A leftover "(" or "?" was never closed.
    while (!stack.empty()) {
        if (stack.back()->id() == OpenParenthesis) NEXLOR_THROW(Parse_MismatchingParenthesis, "");
        if (stack.back()->id() == Question) NEXLOR_THROW(Parse_MismatchingTernaryOp, "");
        moveToOutput();
    }
    return output;
}

} // namespace NexlorCorelib
