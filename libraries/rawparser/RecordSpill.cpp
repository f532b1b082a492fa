#include "RecordSpill.h"

#include "FileTools.h"

#include <algorithm>
#include <cstring>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

constexpr std::size_t kReadPiece = 16 * 1024;

void putNumber(std::string& out, std::uint64_t value) {
    char bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

void putText(std::string& out, const std::string& text) {
    putNumber(out, text.size());
    out += text;
}

std::uint64_t takeNumber(const char*& at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

std::string takeText(const char*& at) {
    std::uint64_t size = takeNumber(at);
    std::string text(at, static_cast<std::size_t>(size));
    at += size;
    return text;
}

// One record: its length, time, arrival, line, continuation, source and fields.
void serialise(std::string& out, std::uint64_t time, const PendingRecord& pending) {
    std::size_t start = out.size();
    putNumber(out, 0); // the length, filled in below
    putNumber(out, time);
    putNumber(out, pending.arrival);
    putNumber(out, pending.line);
    out += pending.continuation ? '1' : '0';
    putText(out, pending.source);
    putNumber(out, pending.record.size());
    for (const auto& [name, value] : pending.record) {
        putText(out, name);
        putText(out, value);
    }
    std::uint64_t length = out.size() - start;
    std::memcpy(out.data() + start, &length, sizeof length);
}

void deserialise(const char* at, std::uint64_t& time, PendingRecord& pending) {
    at += 8; // the length
    time = takeNumber(at);
    pending.arrival = takeNumber(at);
    pending.line = takeNumber(at);
    pending.continuation = *at++ == '1';
    pending.source = takeText(at);
    pending.record.clear();
    std::uint64_t fields = takeNumber(at);
    for (std::uint64_t i = 0; i < fields; ++i) {
        std::string name = takeText(at);
        pending.record.emplace_hint(pending.record.end(), std::move(name), takeText(at));
    }
}

} // namespace

// Reads one sorted sequence: a run of the work file, or the batch in memory.
struct RecordSpill::Cursor {
    bool valid = false;
    std::uint64_t time = 0;
    PendingRecord record;

    // A run of the work file.
    BasicFile* file = nullptr;
    std::uint64_t position = 0, end = 0;
    std::string buffer;
    std::size_t at = 0;
    // The batch in memory.
    const std::string* held = nullptr;
    const std::vector<Held>* order = nullptr;
    std::size_t index = 0;

    // At least `count` unread bytes in the buffer; false at the end of the run.
    bool ensure(std::size_t count) {
        if (buffer.size() - at >= count) return true;
        buffer.erase(0, at);
        at = 0;
        std::size_t want = std::max(count - buffer.size(), kReadPiece);
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - position));
        if (want == 0) return false;
        std::size_t had = buffer.size();
        buffer.resize(had + want);
        if (!file->seek(static_cast<std::int64_t>(position)) || file->read(buffer.data() + had, want) != want)
            NEXLOR_THROW(Spill_ReadError, "@raw-parser.spill.read-error{Failed to read back records from \"%\"};",
                         file->path());
        position += want;
        return buffer.size() - at >= count;
    }

    void advance() {
        valid = false;
        if (held) {
            if (index >= order->size()) return;
            deserialise(held->data() + (*order)[index++].offset, time, record);
            valid = true;
            return;
        }
        if (!ensure(8)) return;
        std::uint64_t length;
        std::memcpy(&length, buffer.data() + at, sizeof length);
        if (!ensure(static_cast<std::size_t>(length)))
            NEXLOR_THROW(Spill_ReadError, "@raw-parser.spill.read-error{Failed to read back records from \"%\"};",
                         file->path());
        deserialise(buffer.data() + at, time, record);
        at += static_cast<std::size_t>(length);
        valid = true;
    }
};

RecordSpill::RecordSpill(std::size_t memoryLimit) : memoryLimit_(memoryLimit) {}

RecordSpill::~RecordSpill() {
    try {
        clear();
    } catch (...) {
    }
}

void RecordSpill::add(std::uint64_t time, const PendingRecord& pending) {
    // Room for the whole batch at once, so that the buffer never doubles past the limit.
    if (held_.capacity() == 0) held_.reserve(memoryLimit_ + kReadPiece);
    std::size_t offset = held_.size();
    serialise(held_, time, pending);
    heldIndex_.push_back({time, pending.arrival, offset, held_.size() - offset});
    ++count_;
    if (held_.size() >= memoryLimit_) writeRun();
}

void RecordSpill::writeRun() {
    std::sort(heldIndex_.begin(), heldIndex_.end(), [](const Held& a, const Held& b) {
        return a.time != b.time ? a.time < b.time : a.arrival < b.arrival;
    });
    if (!file_) {
        file_ = std::make_unique<BasicFile>();
        if (path_.empty() || !file_->open(path_, BasicFile::Mode::ReadWriteTruncate)) {
            file_.reset();
            NEXLOR_THROW(Spill_WriteError, "@raw-parser.spill.write-error{Failed to write records to \"%\"};", path_);
        }
        fileSize_ = 0;
    }
    std::string piece;
    std::uint64_t start = fileSize_;
    auto write = [&] {
        if (!file_->seek(static_cast<std::int64_t>(fileSize_)) || file_->write(piece.data(), piece.size()) != piece.size())
            NEXLOR_THROW(Spill_WriteError, "@raw-parser.spill.write-error{Failed to write records to \"%\"};", path_);
        fileSize_ += piece.size();
        piece.clear();
    };
    for (const Held& entry : heldIndex_) {
        piece.append(held_, entry.offset, entry.length);
        if (piece.size() >= kReadPiece) write();
    }
    if (!piece.empty()) write();
    runs_.push_back({start, fileSize_ - start});
    held_.clear();
    held_.shrink_to_fit();
    heldIndex_.clear();
    heldIndex_.shrink_to_fit();
}

void RecordSpill::start() {
    cursors_.clear();
    if (file_ && !file_->flush())
        NEXLOR_THROW(Spill_WriteError, "@raw-parser.spill.write-error{Failed to write records to \"%\"};", path_);
    for (const Run& run : runs_) {
        auto cursor = std::make_unique<Cursor>();
        cursor->file = file_.get();
        cursor->position = run.start;
        cursor->end = run.start + run.length;
        cursor->advance();
        cursors_.push_back(std::move(cursor));
    }
    std::sort(heldIndex_.begin(), heldIndex_.end(), [](const Held& a, const Held& b) {
        return a.time != b.time ? a.time < b.time : a.arrival < b.arrival;
    });
    auto cursor = std::make_unique<Cursor>();
    cursor->held = &held_;
    cursor->order = &heldIndex_;
    cursor->advance();
    cursors_.push_back(std::move(cursor));
    best_ = next();
}

RecordSpill::Cursor* RecordSpill::next() const {
    Cursor* best = nullptr;
    for (const auto& cursor : cursors_) {
        if (!cursor->valid) continue;
        if (!best || cursor->time < best->time ||
            (cursor->time == best->time && cursor->record.arrival < best->record.arrival))
            best = cursor.get();
    }
    return best;
}

const PendingRecord* RecordSpill::head() const { return best_ ? &best_->record : nullptr; }

std::uint64_t RecordSpill::headTime() const { return best_ ? best_->time : 0; }

PendingRecord RecordSpill::pop() {
    PendingRecord taken = std::move(best_->record);
    best_->advance();
    if (count_ > 0) --count_;
    best_ = next();
    if (!best_) clear();
    return taken;
}

void RecordSpill::clear() {
    best_ = nullptr;
    cursors_.clear();
    held_.clear();
    heldIndex_.clear();
    runs_.clear();
    count_ = 0;
    if (file_) {
        file_->close();
        file_.reset();
        FileTools::removeFile(path_, false);
    }
    fileSize_ = 0;
}

} // namespace Nexlor
