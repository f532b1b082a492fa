#include "RecordSpill.h"

#include "FileTools.h"

#include <algorithm>
#include <cstring>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// Runs are read back a small piece at a time (hundreds may be read at once)
// and written in larger ones.
constexpr std::size_t kReadPiece = 4 * 1024;
constexpr std::size_t kWritePiece = 64 * 1024;

// At most this many bytes a number.
constexpr std::size_t kNumberBytes = 10;

char* putNumber(char* out, std::uint64_t value) {
    // Seven bits a byte, the high bit marking that more follow.
    while (value >= 0x80) {
        *out++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// A number, or false when the bytes end (or run on past 64 bits) before it does.
bool takeNumber(const char*& at, const char* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
        auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

} // namespace

// Column names and sources repeat from record to record: they are written as
// their number in this table.
std::uint64_t RecordSpill::nameNumber(const std::string& name) {
    // Looked up before it is added: adding makes a copy of the name each time.
    auto found = nameNumbers_.find(name);
    if (found != nameNumbers_.end()) return found->second;
    names_.push_back(name);
    return nameNumbers_.emplace(name, names_.size() - 1).first->second;
}

// Records mostly have the columns of the record before: the name at the
// same place is tried before the table.
std::uint64_t RecordSpill::columnNumber(std::size_t position, const std::string& name) {
    if (position < lastColumns_.size() && sameName(names_[lastColumns_[position]], name)) return lastColumns_[position];
    std::uint64_t number = nameNumber(name);
    if (position >= lastColumns_.size()) lastColumns_.resize(position + 1);
    lastColumns_[position] = static_cast<std::size_t>(number);
    return number;
}

// One record: its length (a fixed 4 bytes), time, arrival, line,
// continuation, source and fields.
void RecordSpill::serialise(std::string& out, std::uint64_t time, const PendingRecord& pending) {
    // Room for the most the record can take, written in place, then cut to what it took.
    std::size_t room = 4 + 5 * kNumberBytes + 1;
    for (const auto& column : pending.record) room += 2 * kNumberBytes + column.second.size();
    const std::size_t start = out.size();
    out.resize(start + room);
    char* at = out.data() + start + 4;
    at = putNumber(at, time);
    at = putNumber(at, pending.arrival);
    at = putNumber(at, pending.line);
    *at++ = pending.continuation ? '1' : '0';
    at = putNumber(at, nameNumber(pending.source));
    at = putNumber(at, pending.record.size());
    std::size_t position = 0;
    for (const auto& [name, value] : pending.record) {
        at = putNumber(at, columnNumber(position++, name));
        at = putNumber(at, value.size());
        std::memcpy(at, value.data(), value.size());
        at += value.size();
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    auto length = static_cast<std::uint32_t>(out.size() - start);
    std::memcpy(out.data() + start, &length, sizeof length);
}

bool RecordSpill::deserialise(const char* at, const char* end, std::uint64_t& time, PendingRecord& pending) const {
    // The work file is read back with every length and number checked: a
    // damaged one fails the source in hand, it never reads past its record.
    at += 4; // the length
    std::uint64_t value = 0;
    auto name = [&](const std::string*& out) {
        if (!takeNumber(at, end, value) || value >= names_.size()) return false;
        out = &names_[static_cast<std::size_t>(value)];
        return true;
    };
    const std::string* source = nullptr;
    if (at > end || !takeNumber(at, end, time) || !takeNumber(at, end, pending.arrival) ||
        !takeNumber(at, end, pending.line) || at >= end)
        return false;
    pending.continuation = *at++ == '1';
    if (!name(source)) return false;
    pending.source = *source;
    pending.record.clear();
    std::uint64_t fields = 0;
    if (!takeNumber(at, end, fields) || fields > static_cast<std::uint64_t>(end - at)) return false;
    pending.record.reserve(static_cast<std::size_t>(fields));
    const std::string* previous = nullptr;
    for (std::uint64_t i = 0; i < fields; ++i) {
        const std::string* column = nullptr;
        std::uint64_t size = 0;
        if (!name(column) || !takeNumber(at, end, size) || size > static_cast<std::uint64_t>(end - at)) return false;
        // A record's columns were written in name order; any other order is damage.
        if (previous && !nameBefore(*previous, *column)) return false;
        previous = column;
        pending.record.appendInOrder(*column, std::string_view(at, static_cast<std::size_t>(size)));
        at += size;
    }
    return true;
}

// Reads one sorted sequence: a run of the work file, or the batch in memory.
struct RecordSpill::Cursor {
    const RecordSpill* spill = nullptr;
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
        // A piece at a time, in a buffer that keeps its size (many runs are read at once).
        if (buffer.capacity() < kReadPiece) buffer.reserve(kReadPiece);
        std::size_t want = count > buffer.size() ? count - buffer.size() : 0;
        if (buffer.size() < kReadPiece) want = std::max(want, kReadPiece - buffer.size());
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
            const Held& entry = (*order)[index++];
            const char* start = held->data() + entry.offset;
            if (!spill->deserialise(start, start + entry.length, time, record))
                NEXLOR_THROW(Spill_ReadError, "@raw-parser.spill.damaged{Records held for writing are damaged};");
            valid = true;
            return;
        }
        if (!ensure(4)) return;
        std::uint32_t length;
        std::memcpy(&length, buffer.data() + at, sizeof length);
        if (length < 4 || !ensure(static_cast<std::size_t>(length)) ||
            !spill->deserialise(buffer.data() + at, buffer.data() + at + length, time, record))
            NEXLOR_THROW(Spill_ReadError, "@raw-parser.spill.read-error{Failed to read back records from \"%\"};",
                         file->path());
        at += static_cast<std::size_t>(length);
        valid = true;
    }
};

RecordSpill::RecordSpill(std::size_t memoryLimit) : memoryLimit_(memoryLimit) {}

void RecordSpill::setWorkFile(const std::string& path) {
    clear();
    path_ = path;
    if (FileTools::exists(path_)) FileTools::removeFile(path_, false);
}

RecordSpill::~RecordSpill() {
    try {
        clear();
    } catch (...) {
    }
}

void RecordSpill::add(std::uint64_t time, const PendingRecord& pending) {
    // Room for the whole batch at once, so that the buffer never doubles past the limit.
    if (held_.capacity() == 0) held_.reserve(memoryLimit_ + kWritePiece);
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
        if (piece.size() >= kWritePiece) write();
    }
    if (!piece.empty()) write();
    runs_.push_back({start, fileSize_ - start});
    // The batch buffers keep their room for the next batch.
    held_.clear();
    heldIndex_.clear();
}

void RecordSpill::start() {
    cursors_.clear();
    if (file_ && !file_->flush())
        NEXLOR_THROW(Spill_WriteError, "@raw-parser.spill.write-error{Failed to write records to \"%\"};", path_);
    for (const Run& run : runs_) {
        auto cursor = std::make_unique<Cursor>();
        cursor->spill = this;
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
    cursor->spill = this;
    cursor->held = &held_;
    cursor->order = &heldIndex_;
    cursor->advance();
    cursors_.push_back(std::move(cursor));
    // The cursors with a record, the one whose record comes first on top.
    heap_.clear();
    for (const auto& each : cursors_)
        if (each->valid) heap_.push_back(each.get());
    std::make_heap(heap_.begin(), heap_.end(), later);
}

// Whether a's record comes after b's: time, then arrival.
bool RecordSpill::later(const Cursor* a, const Cursor* b) {
    return a->time != b->time ? a->time > b->time : a->record.arrival > b->record.arrival;
}

const PendingRecord* RecordSpill::head() const { return heap_.empty() ? nullptr : &heap_.front()->record; }

std::uint64_t RecordSpill::headTime() const { return heap_.empty() ? 0 : heap_.front()->time; }

PendingRecord RecordSpill::pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Cursor* cursor = heap_.back();
    PendingRecord taken = std::move(cursor->record);
    cursor->advance();
    if (cursor->valid) std::push_heap(heap_.begin(), heap_.end(), later);
    else heap_.pop_back();
    if (count_ > 0) --count_;
    if (heap_.empty()) clear();
    return taken;
}

void RecordSpill::clear() {
    heap_.clear();
    cursors_.clear();
    names_.clear();
    nameNumbers_.clear();
    lastColumns_.clear();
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
