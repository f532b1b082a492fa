// The expression language of record post-processing: strings, numbers, bools
// and registered variables, prefix, binary and the conditional operators, and
// assignments that reach the variables. parse() turns a text into a postfix
// list once; evaluate() runs that list as often as needed.
#pragma once

#include "Exception.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace NexlorCorelib {

class Evaluator {
public:
    NEXLOR_EXCEPTION(Register_OutOfMemory);
    NEXLOR_EXCEPTION(Register_EmptyToken);
    NEXLOR_EXCEPTION(Register_TokenMissingPrefix);
    NEXLOR_EXCEPTION(Operand_Null);
    NEXLOR_EXCEPTION(Operand_InvalidID);
    NEXLOR_EXCEPTION(Parse_InvalidToken);
    NEXLOR_EXCEPTION(Parse_UndefinedElement);
    NEXLOR_EXCEPTION(Parse_MissingLeftOperand);
    // The expression ends where an operand must follow ("x = ", "1 +").
    NEXLOR_EXCEPTION(Parse_MissingOperand);
    NEXLOR_EXCEPTION(Parse_MismatchingParenthesis);
    NEXLOR_EXCEPTION(Parse_BadTokenLocation);
    NEXLOR_EXCEPTION(Parse_MissingCondition);
    NEXLOR_EXCEPTION(Parse_FloatingParenthesis);
    NEXLOR_EXCEPTION(Parse_MismatchingTernaryOp);
    NEXLOR_EXCEPTION(Parse_OutOfMemory);
    NEXLOR_EXCEPTION(Parse_UnterminatedLiteral);
    NEXLOR_EXCEPTION(Evaluate_MissingOperatorFunction);
    NEXLOR_EXCEPTION(Evaluate_DivisionByZero);

    // The stack of values of an evaluation.
    class ElementStack {
    public:
        NEXLOR_EXCEPTION(Peek_StackEmpty);
        NEXLOR_EXCEPTION(Pop_StackEmpty);
    };

    // Fixed identifiers of the elements.
    enum Id : int {
        OpenParenthesis = 1, CloseParenthesis = 2, CommaId = 3, Question = 4, Colon = 5, ToInt = 6, ToNum = 7,
        ToStr = 8, ToBool = 9, Exp = 10, Mult = 11, Div = 12, Mod = 13, Plus = 14, Minus = 15, GT = 16, GE = 17,
        LT = 18, LE = 19, EQ = 20, NE = 21, And = 22, Or = 23, Not = 24, Negate = 25, Assign = 26, ExpAssign = 27,
        MultAssign = 28, DivAssign = 29, ModAssign = 30, PlusAssign = 31, MinusAssign = 32, Conditional = 33,
        StringId = 34, NumberId = 35, BoolId = 36
    };
    enum Form : int { Prefix = 0, Binary = 1, Ternary = 2 };
    enum ValueType : int { TextValue = 0, NumberValue = 1, BoolValue = 2 };

    class Element {
    public:
        enum Kind { OperatorKind, OperandKind };
        Element(Kind kind, int id) : kind_(kind), id_(id) {}
        virtual ~Element() = default;
        Kind kind() const { return kind_; }
        int id() const { return id_; }

    private:
        Kind kind_;
        int id_;
    };

    class Operator : public Element {
    public:
        Operator(std::string token, int id, int form, bool leftAssociative, int leftPower, int rightPower, char prefix = 0)
            : Element(OperatorKind, id), token(std::move(token)), form(form), leftAssociative(leftAssociative),
              leftPower(leftPower), rightPower(rightPower), prefixCharacter(prefix) {}
        std::string token;
        int form;
        bool leftAssociative;
        int leftPower;
        int rightPower;
        char prefixCharacter;
    };

    // A value: text, number or bool, readable as any of them.
    class Operand : public Element {
    public:
        explicit Operand(int id) : Element(OperandKind, id) {}
        virtual int valueType() const = 0;
        int valueTypeRank() const { return valueType() + 1; }
        virtual std::string asText() const = 0;
        virtual double asNumber() const = 0;
        virtual bool asBool() const = 0;
        virtual void assign(const Operand& other) = 0;
        virtual void setBool(bool value) = 0;
        virtual void setNumber(double value) = 0;
        virtual void setText(const std::string& value) = 0;
        virtual std::shared_ptr<Operand> clone() const = 0;
    };
    using OperandPtr = std::shared_ptr<Operand>;

    class String;
    class Number;
    class Bool;
    class Variable;

    // One element of a postfix list: an operator or an operand.
    struct Item {
        const Operator* op = nullptr;
        OperandPtr operand;
    };
    using Postfix = std::vector<Item>;
    using Function = std::function<OperandPtr(std::vector<OperandPtr>& stack)>;

    Evaluator();

    void registerOperator(const std::string& token, int id, int form, bool leftAssociative, int precedence);
    // The evaluation of an operator (by identifier and form).
    void registerFunction(int id, int form, Function function);
    // A variable the expressions may read and assign; its owner keeps it.
    void registerVariable(const std::string& name, const std::shared_ptr<Variable>& variable);

    // String literals are double-quoted; inside them a backslash stands for itself,
    // except before a double quote that does not close the literal (that quote is
    // text). A literal without its closing quote fails with Parse_UnterminatedLiteral.
    Postfix parse(const std::string& expression) const;
    OperandPtr evaluate(const Postfix& postfix) const;
    OperandPtr evaluate(const std::string& expression) const { return evaluate(parse(expression)); }

private:
    struct RawToken {
        std::string text;
        bool literal = false; // a string literal in double quotes
    };
    std::vector<RawToken> tokenize(const std::string& text) const;
    bool isOperatorToken(const std::string& token) const;
    bool isOperatorPrefix(const std::string& text) const;
    void registerStandardFunctions();

    std::map<std::string, std::vector<std::unique_ptr<Operator>>> byToken_;
    std::map<int, const Operator*> byId_;
    std::set<std::string> operatorPrefixes_;
    std::set<char> wordEnding_;
    std::map<std::string, std::shared_ptr<Variable>> variables_;
    std::map<std::pair<int, int>, Function> functions_;
    // The structural elements on the operator stack: "(", "?" waiting for its ":", and
    // the conditional operator "?:" that replaces it.
    std::unique_ptr<Operator> parenthesisOpen_ =
        std::make_unique<Operator>("(", OpenParenthesis, Binary, true, 100, 0);
    std::unique_ptr<Operator> question_ = std::make_unique<Operator>("?", Question, Ternary, true, 0, 8);
    std::unique_ptr<Operator> conditional_ = std::make_unique<Operator>("?:", Conditional, Ternary, true, 7, 8);
};

class Evaluator::String : public Evaluator::Operand {
public:
    explicit String(std::string value = "") : Operand(StringId), value_(std::move(value)) {}
    int valueType() const override { return TextValue; }
    std::string asText() const override { return value_; }
    double asNumber() const override;
    bool asBool() const override { return !value_.empty(); }
    void assign(const Operand& other) override { value_ = other.asText(); }
    void setBool(bool value) override { value_ = value ? "1" : ""; }
    void setNumber(double value) override;
    void setText(const std::string& value) override { value_ = value; }
    OperandPtr clone() const override { return std::make_shared<String>(value_); }

private:
    std::string value_;
};

class Evaluator::Number : public Evaluator::Operand {
public:
    explicit Number(double value = 0) : Operand(NumberId), value_(value) {}
    int valueType() const override { return NumberValue; }
    std::string asText() const override;
    double asNumber() const override { return value_; }
    bool asBool() const override { return value_ != 0; }
    void assign(const Operand& other) override { value_ = other.asNumber(); }
    void setBool(bool value) override { value_ = value ? 1 : 0; }
    void setNumber(double value) override { value_ = value; }
    void setText(const std::string& value) override;
    OperandPtr clone() const override { return std::make_shared<Number>(value_); }

private:
    double value_;
};

class Evaluator::Bool : public Evaluator::Operand {
public:
    explicit Bool(bool value = false) : Operand(BoolId), value_(value) {}
    int valueType() const override { return BoolValue; }
    std::string asText() const override { return value_ ? "1" : ""; }
    double asNumber() const override { return value_ ? 1 : 0; }
    bool asBool() const override { return value_; }
    void assign(const Operand& other) override { value_ = other.asBool(); }
    void setBool(bool value) override { value_ = value; }
    void setNumber(double value) override { value_ = value != 0; }
    void setText(const std::string& value) override { value_ = !value.empty(); }
    OperandPtr clone() const override { return std::make_shared<Bool>(value_); }

private:
    bool value_;
};

// A named value owned outside the evaluator (a record's column, a temporary);
// it behaves as a value of the type its owner gives it, and assignments in
// expressions change it.
class Evaluator::Variable : public Evaluator::Operand {
public:
    Variable(int id, int valueType) : Operand(id), type_(valueType) {}
    int valueType() const override { return type_; }
    void setValueType(int type) { type_ = type; }
    std::string asText() const override;
    double asNumber() const override;
    bool asBool() const override;
    void assign(const Operand& other) override;
    void setBool(bool value) override;
    void setNumber(double value) override;
    void setText(const std::string& value) override;
    OperandPtr clone() const override;

private:
    int type_;
    std::string text_;
    double number_ = 0;
    bool flag_ = false;
};

} // namespace NexlorCorelib
