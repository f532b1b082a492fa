// The parser driver's output: records split at resolution boundaries, typed
// into the target columns and written to the data log of their period.
#include "RawParser.h"

#include "DateTime.h"
#include "StringTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

template <typename T>
bool parseInteger(const std::string& text, T& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

// A finite decimal number ("1.5", "-2", "1e3"); "nan", "inf", "0x10" and
// numbers beyond a double ("1e999") are none.
bool parseDouble(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    return begin != end && error == std::errc() && stop == end && std::isfinite(value);
}

// A whole decimal number of milliseconds: digits alone.
bool wholeMilliseconds(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && stop == text.data() + text.size();
}

// The text as a value of the column's type in the field; false when it is none
// (or a text the data log refuses, such as one with a line feed).
bool setTyped(DataLog& log, int index, int type, const std::string& text) {
    switch (type) {
    case DataCommons::String:
        try {
            return log.setString(index, text);
        } catch (const Exception&) {
            return false;
        }
    case DataCommons::Double: {
        double v;
        return parseDouble(text, v) && log.setDouble(index, v);
    }
    case DataCommons::Int32: {
        std::int32_t v;
        return parseInteger(text, v) && log.setInt32(index, v);
    }
    case DataCommons::UInt32: {
        std::uint32_t v;
        return parseInteger(text, v) && log.setUInt32(index, v);
    }
    case DataCommons::Int64: {
        std::int64_t v;
        return parseInteger(text, v) && log.setInt64(index, v);
    }
    case DataCommons::UInt64: {
        std::uint64_t v;
        return parseInteger(text, v) && log.setUInt64(index, v);
    }
    case DataCommons::Time: {
        std::uint64_t v;
        return parseInteger(text, v) && log.setTime(index, DateTime(v));
    }
    default: return false;
    }
}

} // namespace

std::vector<Record> RawParser::splitRecord(const Record& record, const std::string& startColumn,
                                           const std::string& durationColumn) const {
    return splitRecord(Record(record), startColumn, durationColumn);
}

std::vector<Record> RawParser::splitRecord(Record&& record, const std::string& startColumn,
                                           const std::string& durationColumn) const {
    auto whole = [&] {
        std::vector<Record> one;
        one.push_back(std::move(record));
        return one;
    };
    if (!RecordFields::has(record, startColumn) || !RecordFields::has(record, durationColumn)) return whole();
    // Start and length are whole numbers of milliseconds at every resolution:
    // "1:30:00.500", "90m" or a date would otherwise be read up to their first
    // sign that is no digit. A length below zero is no use.
    std::int64_t start = 0, duration = 0;
    if (!wholeMilliseconds(RecordFields::text(record, startColumn), start) || start <= 0)
        NEXLOR_THROW(Invalid_StartTime, "@raw-parser.split-record.invalid-start-time{Start time value of \"%\" is invalid}",
                     RecordFields::text(record, startColumn));
    if (!wholeMilliseconds(RecordFields::text(record, durationColumn), duration))
        NEXLOR_THROW(Invalid_Duration, "@raw-parser.split-record.invalid-duration{Duration value of \"%\" is invalid}",
                     RecordFields::text(record, durationColumn));
    // A clock reset on a client ("since 1970") would write a use of decades,
    // split into a flood of pieces.
    if (longestUseMs_ > 0 && duration > longestUseMs_)
        NEXLOR_THROW(Invalid_Duration,
                     "@raw-parser.split-record.too-long{A use of % ms is longer than the longest use allowed (% ms, "
                     "setting \"target.longest-use\")}",
                     duration, longestUseMs_);
    std::int64_t resolution = resolution_.milliseconds();
    if (duration == 0 || resolution <= 0) return whole();
    // A use so long that its pieces would not fit in memory (or its end in a
    // number) is refused as an invalid duration instead of hanging the run.
    if (duration / resolution >= kMaximumPieces || duration > INT64_MAX - start)
        NEXLOR_THROW(Invalid_Duration, "@raw-parser.split-record.invalid-duration{Duration value of \"%\" is invalid}",
                     RecordFields::text(record, durationColumn));
    std::vector<Record> pieces;
    pieces.reserve(static_cast<std::size_t>(duration / resolution) + 2);
    // Every piece has the record's columns: the two it changes are at the same places in each.
    const auto startAt = record.find(startColumn) - record.begin();
    const auto durationAt = record.find(durationColumn) - record.begin();
    while (duration != 0) {
        std::int64_t piece = std::min(resolution - start % resolution, duration);
        // The last piece takes the record itself; nothing reads it after that.
        if (piece == duration) pieces.push_back(std::move(record));
        else pieces.push_back(record);
        Record& copy = pieces.back();
        StringTools::assignDecimal(copy.begin()[startAt].second, start);
        StringTools::assignDecimal(copy.begin()[durationAt].second, piece);
        start += piece;
        duration -= piece;
    }
    return pieces;
}

void RawParser::outputRecord(const Record& record) {
    std::uint64_t time = 0;
    // A time that is no instant would open a file for the year 1900.
    if (!RecordFields::has(record, "time") || !parseInteger(RecordFields::text(record, "time"), time) || time == 0)
        NEXLOR_THROW(Output_FailedToWrite, "@raw-parser.output.missing-time{Failed to get record's timestamp.}");
    DataLog& output = openOutput(time);
    const auto& columns = output.columns();
    fieldValues(record);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string* value = fieldValues_[i];
        // A column the record lacks, or holds empty, stays empty.
        if (!value || value->empty()) continue;
        if (!setTyped(output, static_cast<int>(i), columns[i].type, *value)) {
            output.clearAllFields();
            NEXLOR_THROW(Output_FailedToAddField,
                         "@raw-parser.output.failed-to-add-field{INTERNAL ERROR: Failed to add field no % = %};",
                         static_cast<std::uint64_t>(i), *value);
        }
    }
    try {
        output.write(false);
        ++sourceTotals_.records;
    } catch (const Exception& e) {
        Output_FailedToWrite failure("@raw-parser.output.failed-to-write{Failed to write record};",
                                     locationMarker(__FILE__, __LINE__));
        failure.addInner(e);
        throw failure;
    }
}

void RawParser::fieldValues(const Record& record) {
    const auto& columns = outputs_.front().log->columns();
    const auto& byName = outputs_.front().byName;
    bool sameShape = record.size() == shapeNames_.size() && shapeFields_.size() == columns.size();
    for (std::size_t i = 0; sameShape && i < shapeNames_.size(); ++i)
        sameShape = sameName(record.begin()[static_cast<std::ptrdiff_t>(i)].first, shapeNames_[i]);
    if (!sameShape) {
        shapeNames_.resize(record.size());
        for (std::size_t i = 0; i < shapeNames_.size(); ++i)
            shapeNames_[i] = record.begin()[static_cast<std::ptrdiff_t>(i)].first;
        shapeFields_.assign(columns.size(), -1);
        // Both in name order: the record's columns are passed once. A name the
        // file lists twice gets the same value twice.
        auto field = record.begin();
        for (std::size_t index : byName) {
            const std::string& name = columns[index].name;
            while (field != record.end() && nameBefore(field->first, name)) ++field;
            if (field == record.end()) break;
            if (sameName(field->first, name)) shapeFields_[index] = field - record.begin();
        }
    }
    fieldValues_.resize(columns.size());
    for (std::size_t index = 0; index < columns.size(); ++index)
        fieldValues_[index] = shapeFields_[index] < 0 ? nullptr : &record.begin()[shapeFields_[index]].second;
}

DataLog& RawParser::openOutput(std::uint64_t time) {
    auto open = std::find_if(outputs_.begin(), outputs_.end(), [&](const OpenOutput& output) {
        return output.periodStart <= time && time < output.periodEnd;
    });
    if (open != outputs_.end()) {
        if (open != outputs_.begin()) std::rotate(outputs_.begin(), open, open + 1);
        return *outputs_.front().log;
    }
    std::uint64_t periodStart = DateTime(time).floorToPeriod(kOutputPeriodMs).value();
    // A day of the local calendar is 23 to 25 hours long: a day and a half on
    // lies in the next one.
    std::uint64_t periodEnd = DateTime(periodStart + kOutputPeriodMs * 3 / 2).floorToPeriod(kOutputPeriodMs).value();
    auto failWith = [](auto failure, const Exception& cause) {
        failure.addInner(cause);
        throw failure;
    };
    if (outputs_.size() >= kOpenOutputs) {
        OpenOutput least = std::move(outputs_.back());
        outputs_.pop_back();
        try {
            if (least.log->isOpen()) least.log->closeWorkingFile();
        } catch (const Exception& e) {
            failWith(Output_FailedToWrite("@raw-parser.output.failed-to-write{Failed to write record};",
                                          locationMarker(__FILE__, __LINE__)),
                     e);
        }
    }
    auto output = std::make_unique<DataLog>();
    output->setAutoOpen(false);
    output->setLogTypeAndVersion(DataCommons::Nexlor);
    output->setSourceMeta(parserName_, module_, dataType_, TimeSpan(kOutputPeriodMs), TimeSpan(kOutputPeriodMs));
    // The file is described, and named, by the time of its first record; it
    // takes the records of that record's day. A day's file closed meanwhile
    // keeps its name, and so is continued, for the rest of the source.
    std::uint64_t named = periodNames_.try_emplace(periodStart, time).first->second;
    output->setMeta("source", "time", std::to_string(named));
    try {
        output->parseColumns(columns_);
    } catch (const Exception& e) {
        failWith(Output_BadColums("@raw-parser.output.bad-columns{Failed to parse the following columns: \"%\"};",
                                  locationMarker(__FILE__, __LINE__), makeParameters(columns_)),
                 e);
    }
    try {
        // Old working files are this parser's business (see recover), so the
        // data log is not asked to finalise them.
        output->makeReadyToOpenWriteFile(targetDir_, kOutputLead, true, false);
    } catch (const Exception& e) {
        failWith(Output_FailedToPrepearWriteFile(
                     "@raw-parser.output.failed-to-prepare-write-file{Could not prepare output file in \"%\"};",
                     locationMarker(__FILE__, __LINE__), makeParameters(targetDir_)),
                 e);
    }
    // A committed working file that could not be finalised is never continued.
    std::string working = output->workingPath(DateTime(named));
    auto committed = [&] {
        return std::any_of(toFinalise_.begin(), toFinalise_.end(),
                           [&](const CommittedOutput& output) { return output.working == working; });
    };
    if (committed() && !finaliseCommitted() && committed())
        NEXLOR_THROW(Output_FailedToOpenWriteFile,
                     "@raw-parser.output.failed-to-open-write-file{Could not open output file in \"%\"};", targetDir_);
    try {
        // A working file of the same name written earlier for the same source is continued.
        output->openWriteFile(DataLog::CreateOrTruncate, DateTime(named));
    } catch (const Exception& e) {
        failWith(Output_FailedToOpenWriteFile(
                     "@raw-parser.output.failed-to-open-write-file{Could not open output file in \"%\"};",
                     locationMarker(__FILE__, __LINE__), makeParameters(targetDir_)),
                 e);
    }
    if (std::find(sourceOutputs_.begin(), sourceOutputs_.end(), output->currentPath()) == sourceOutputs_.end())
        sourceOutputs_.push_back(output->currentPath());
    // The columns of the new file are matched afresh.
    shapeNames_.clear();
    shapeFields_.clear();
    std::vector<std::size_t> byName(output->columns().size());
    for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
    const auto& columns = output->columns();
    std::stable_sort(byName.begin(), byName.end(),
                     [&](std::size_t a, std::size_t b) { return columns[a].name < columns[b].name; });
    outputs_.insert(outputs_.begin(), OpenOutput{periodStart, periodEnd, std::move(output), std::move(byName)});
    return *outputs_.front().log;
}

void RawParser::closeOutput() {
    // Every file is closed, also when one of them fails; the first failure is reported.
    std::vector<OpenOutput> outputs = std::move(outputs_);
    outputs_.clear();
    std::exception_ptr failure;
    for (auto& output : outputs) {
        try {
            if (output.log->isOpen()) output.log->closeWorkingFile();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace Nexlor
