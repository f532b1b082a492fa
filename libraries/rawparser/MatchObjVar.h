// The record variables through which post-processing expressions read and
// change a record: a table from variable name to text and type (0 text,
// 1 number, 2 bool), and MatchObjVar, the evaluator variable bound to one
// name of that table. Numbers are stored as text in the number format of the
// string utilities; true is "1" and false the empty text.
#pragma once

#include "Evaluator.h"

#include <map>
#include <memory>
#include <string>

namespace Nexlor {

struct RecordVariable {
    std::string text;
    int type = NexlorCorelib::Evaluator::TextValue;
    // False for a variable of an earlier record that the current one lacks:
    // the table keeps its entries from record to record, so that filling it
    // for the next record allocates nothing, and an absent one reads as if
    // it were not there.
    bool present = true;
};

using RecordVariables = std::map<std::string, RecordVariable>;

class MatchObjVar : public NexlorCorelib::Evaluator::Variable {
public:
    // Identifier of the record-variable operand in the evaluator.
    static constexpr int kOperandId = 100;

    MatchObjVar(RecordVariables& table, std::string name);

    const std::string& name() const { return name_; }

    int valueType() const override;
    std::string asText() const override;
    double asNumber() const override;
    bool asBool() const override;
    void assign(const Operand& other) override;
    void setBool(bool value) override;
    void setNumber(double value) override;
    void setText(const std::string& value) override;
    NexlorCorelib::Evaluator::OperandPtr clone() const override;

private:
    // The variable, made present (the record gains the column).
    RecordVariable& entry() const {
        RecordVariable& variable = (*table_)[name_];
        if (!variable.present) {
            variable.text.clear();
            variable.type = NexlorCorelib::Evaluator::TextValue;
            variable.present = true;
        }
        return variable;
    }
    // The variable when it is present; null otherwise.
    const RecordVariable* present() const;

    RecordVariables* table_;
    std::string name_;
};

} // namespace Nexlor
