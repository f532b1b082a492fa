/*
 * Binds an evaluator variable to one name of a record-variable table, so that an expression reads
 * and changes the current record through it. Reads go through present(), which treats a missing or
 * absent entry as empty text. Writes go through entry(), which creates the entry or revives an
 * absent one before setting text and type together.
 */
#include "MatchObjVar.h"

#include "StringTools.h"

#include <cstdlib>

namespace Nexlor {

using NexlorCorelib::Evaluator;

MatchObjVar::MatchObjVar(RecordVariables& table, std::string name)
    : Variable(kOperandId, Evaluator::TextValue), table_(&table), name_(std::move(name)) {}

const RecordVariable* MatchObjVar::present() const {
    auto found = table_->find(name_);
    return found == table_->end() || !found->second.present ? nullptr : &found->second;
}

int MatchObjVar::valueType() const {
    const RecordVariable* variable = present();
    return variable ? variable->type : Evaluator::TextValue;
}

std::string MatchObjVar::asText() const {
    const RecordVariable* variable = present();
    return variable ? variable->text : std::string();
}

// std::atof gives 0 for empty or non-numeric text, so an absent variable reads as 0.
double MatchObjVar::asNumber() const { return std::atof(asText().c_str()); }

// Any non-empty text is true, so a stored number "0" reads as true; only the empty text, which
// setBool(false) stores, is false.
bool MatchObjVar::asBool() const { return !asText().empty(); }

void MatchObjVar::assign(const Operand& other) {
    RecordVariable& variable = entry();
    variable.text = other.asText();
    variable.type = other.valueType();
}

void MatchObjVar::setBool(bool value) { entry() = {value ? "1" : "", Evaluator::BoolValue}; }

void MatchObjVar::setNumber(double value) {
    entry() = {NexlorCorelib::StringTools::formatDouble(value), Evaluator::NumberValue};
}

void MatchObjVar::setText(const std::string& value) { entry() = {value, Evaluator::TextValue}; }

// The clone refers to the same table and name, so it sees and makes the same changes as this
// variable.
Evaluator::OperandPtr MatchObjVar::clone() const { return std::make_shared<MatchObjVar>(*table_, name_); }

} // namespace Nexlor
