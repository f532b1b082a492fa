// The values of the expression language and their conversions.
#include "Evaluator.h"

#include "StringTools.h"

#include <cstdlib>

namespace NexlorCorelib {

// atof reads the leading numeric part, so "12abc" gives 12 and "abc" gives 0.
double Evaluator::String::asNumber() const { return std::atof(value_.c_str()); }
void Evaluator::String::setNumber(double value) { value_ = StringTools::formatDouble(value); }

std::string Evaluator::Number::asText() const { return StringTools::formatDouble(value_); }
void Evaluator::Number::setText(const std::string& value) { value_ = std::atof(value.c_str()); }

// A variable behaves as the value class of its type.
std::string Evaluator::Variable::asText() const {
    // type_ picks which of text_, number_ and flag_ is live. setValueType does not convert, so
    // after a change the variable shows whatever that field last held. Any type other than number
    // or bool acts as text.
    switch (type_) {
    case NumberValue: return StringTools::formatDouble(number_);
    case BoolValue: return flag_ ? "1" : "";
    default: return text_;
    }
}

double Evaluator::Variable::asNumber() const {
    switch (type_) {
    case NumberValue: return number_;
    case BoolValue: return flag_ ? 1 : 0;
    default: return std::atof(text_.c_str());
    }
}

bool Evaluator::Variable::asBool() const {
    switch (type_) {
    case NumberValue: return number_ != 0;
    case BoolValue: return flag_;
    default: return !text_.empty();
    }
}

// The other value is converted to this variable's type, never the other way round.
void Evaluator::Variable::assign(const Operand& other) {
    switch (type_) {
    case NumberValue: number_ = other.asNumber(); break;
    case BoolValue: flag_ = other.asBool(); break;
    default: text_ = other.asText();
    }
}

void Evaluator::Variable::setBool(bool value) {
    switch (type_) {
    case NumberValue: number_ = value ? 1 : 0; break;
    case BoolValue: flag_ = value; break;
    default: text_ = value ? "1" : "";
    }
}

void Evaluator::Variable::setNumber(double value) {
    switch (type_) {
    case NumberValue: number_ = value; break;
    case BoolValue: flag_ = value != 0; break;
    default: text_ = StringTools::formatDouble(value);
    }
}

void Evaluator::Variable::setText(const std::string& value) {
    switch (type_) {
    case NumberValue: number_ = std::atof(value.c_str()); break;
    case BoolValue: flag_ = !value.empty(); break;
    default: text_ = value;
    }
}

Evaluator::OperandPtr Evaluator::Variable::clone() const {
    // The copy keeps the id and all three fields, so it shows the same stored values under any
    // later type.
    auto copy = std::make_shared<Variable>(id(), type_);
    copy->text_ = text_;
    copy->number_ = number_;
    copy->flag_ = flag_;
    return copy;
}

} // namespace NexlorCorelib
