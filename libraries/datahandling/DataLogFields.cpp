// The fields of the current record: typed slots per column, and the record
// line built from them.
#include "DataLog.h"

#include "FieldText.h"
#include "ParamStream.h"

#include <array>
#include <bit>
#include <cstring>

namespace NexlorCorelib {

namespace {

// What a string value needs: bit 1 escaping ("|" or "\"), bit 2 refusing (a line feed).
constexpr std::array<unsigned char, 256> kStringBytes = [] {
    std::array<unsigned char, 256> table{};
    table[static_cast<unsigned char>('|')] = 1;
    table[static_cast<unsigned char>('\\')] = 1;
    table[static_cast<unsigned char>('\n')] = 2;
    return table;
}();

} // namespace

bool DataLog::parseColumns(const std::string& text) {
    // Once the base has parsed the columns, every slot is replaced by an empty one, so fields_
    // again has one slot per column; formatRecord refuses to build a line while the two sizes
    // differ.
    DataCommons::parseColumns(text);
    resetFields();
    return true;
}

bool DataLog::copyColumns(const std::vector<Column>& columns, const std::set<int>& keyColumns) {
    DataCommons::copyColumns(columns, keyColumns);
    resetFields();
    return true;
}

void DataLog::resetFields() { fields_.assign(columns_.size(), Field()); }

// A field is accepted only for record data, with an index inside both vectors and a column of
// exactly the requested type; for example, setInt32 on a UInt32 column returns false and stores
// nothing.
bool DataLog::acceptsField(int index, int type) const {
    return logType() == Nexlor && index >= 0 && index < static_cast<int>(columns_.size()) &&
           index < static_cast<int>(fields_.size()) && columns_[index].type == type;
}

bool DataLog::setNumber(int index, int type, std::uint64_t bits) {
    if (!acceptsField(index, type)) return false;
    fields_[index].type = type;
    fields_[index].bits = bits;
    return true;
}

bool DataLog::setString(int index, const std::string& value) {
    if (!acceptsField(index, String)) return false;
    unsigned char needs = 0;
    // OR-ing the table entries over all bytes finds both needs in one pass; for example, "a|b\n"
    // gives 3, and it is refused because the line-feed check comes before any escaping.
    for (char c : value) needs |= kStringBytes[static_cast<unsigned char>(c)];
    const char* refusal = nullptr;
    if (needs & 2) refusal = "it holds a line feed";
    else if (index == 0 && value.starts_with("@SIGNATURE:")) refusal = "a record must not begin with \"@SIGNATURE:\"";
    else if (index == 0 && columns_.size() == 1 && (value == "@META:" || value == "@DATA:"))
        refusal = "a record must not be \"@META:\" or \"@DATA:\"";
    if (refusal)
        NEXLOR_THROW(SetField_InvalidValue, "@data-log.set-field.invalid-value{Value for column \"%\" refused: %};",
                     columns_[index].name, std::string(refusal));
    Field& field = fields_[index];
    // Escaping runs only when a "|" or "\" was seen, so plain values skip building a new string.
    if (needs & 1) field.text = escapeText(value, '|', '_', '\\');
    else field.text.assign(value); // keeps the slot's buffer from record to record
    field.type = String;
    return true;
}

bool DataLog::setDouble(int index, double value) { return setNumber(index, Double, std::bit_cast<std::uint64_t>(value)); }
// The value is sign-extended into the 64 bits, so formatRecord's cast back to int64 recovers it;
// for example, -5 prints as -5.
bool DataLog::setInt32(int index, std::int32_t value) {
    return setNumber(index, Int32, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}
bool DataLog::setUInt32(int index, std::uint32_t value) { return setNumber(index, UInt32, value); }
bool DataLog::setInt64(int index, std::int64_t value) { return setNumber(index, Int64, static_cast<std::uint64_t>(value)); }
bool DataLog::setUInt64(int index, std::uint64_t value) { return setNumber(index, UInt64, value); }
bool DataLog::setTime(int index, const DateTime& value) { return setNumber(index, Time, value.value()); }

void DataLog::clearField(int index) {
    // Only the type is reset, so a string slot keeps its buffer for the next record; an index out
    // of range is ignored.
    if (index >= 0 && index < static_cast<int>(fields_.size())) fields_[index].type = kUnset;
}

bool DataLog::isFieldSet(int index, int type) const {
    return index >= 0 && index < static_cast<int>(fields_.size()) && index < static_cast<int>(columns_.size()) &&
           columns_[index].type == type && fields_[index].type != kUnset;
}

bool DataLog::getTimeField(int index, DateTime& value) const {
    // Besides the column being a Time column, the slot itself must have been set as a time before
    // its milliseconds are read back.
    if (!isFieldSet(index, Time) || fields_[index].type != Time) return false;
    value = DateTime(fields_[index].bits);
    return true;
}

void DataLog::clearAllFields() {
    for (auto& field : fields_) field.type = kUnset;
}

bool DataLog::buildRecordLine(std::string& line) const {
    // The line is first sized to the upper bound so formatRecord can write without checks, then
    // shrunk to where it stopped; on failure it is left empty and false is returned.
    line.resize(recordLineBound());
    char* end = formatRecord(line.data());
    line.resize(end ? static_cast<std::size_t>(end - line.data()) : 0);
    return end != nullptr;
}

std::size_t DataLog::recordLineBound() const {
    std::size_t bound = 0;
    // Each field reserves its escaped text length or the widest number text, plus one byte for a
    // separator; for example, "ab" and one integer reserve 3 + kMaxNumberText + 1.
    for (const Field& field : fields_)
        bound += (field.type == String ? field.text.size() : FieldText::kMaxNumberText) + 1;
    return bound;
}

char* DataLog::formatRecord(char* out) const {
    if (logType() != Nexlor || fields_.size() != columns_.size()) return nullptr;
    // The separator is chosen by the log version that was read or set.
    char separator = separatorOf(logVersion_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Each field but the first is preceded by a separator, so n columns always give n-1
        // separators; an unset middle field of three leaves two separators side by side.
        if (i) *out++ = separator;
        const Field& field = fields_[i];
        switch (field.type) {
        case String:
            std::memcpy(out, field.text.data(), field.text.size());
            out += field.text.size();
            break;
        case Double: out = FieldText::writeDouble(out, std::bit_cast<double>(field.bits)); break;
        case Int32:
        // Int32 and Int64 share this case because both were stored sign-extended; UInt32 was
        // zero-extended and time is unsigned milliseconds.
        case Int64: out = FieldText::writeInteger(out, static_cast<std::int64_t>(field.bits)); break;
        case UInt32:
        case UInt64:
        case Time: out = FieldText::writeUnsigned(out, field.bits); break;
        default: break; // not set: the field stays empty
        }
    }
    return out;
}

} // namespace NexlorCorelib
