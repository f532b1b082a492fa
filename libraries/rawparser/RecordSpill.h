// Finished records waiting for the next flush of the pending store, kept in
// the store's order (time, then arrival) in little memory: they are held
// serialised, and once a batch passes the memory limit it is sorted and
// written as a run to a work file. Reading merges the runs and the batch in
// hand, so the records come back in the order the store would have had them.
#pragma once

#include "PendingStore.h"

#include "BasicFile.h"
#include "Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Nexlor {

class RecordSpill {
public:
    NEXLOR_EXCEPTION(Spill_WriteError);
    NEXLOR_EXCEPTION(Spill_ReadError);

    static constexpr std::size_t kDefaultMemoryLimit = 4u << 20;

    explicit RecordSpill(std::size_t memoryLimit = kDefaultMemoryLimit);
    ~RecordSpill();
    RecordSpill(const RecordSpill&) = delete;
    RecordSpill& operator=(const RecordSpill&) = delete;

    // The work file for runs (made when the first run is written, removed when
    // emptied); one an interrupted run left there is removed now.
    void setWorkFile(const std::string& path);
    // Keeps a record under its time; the arrival number is the store's.
    void add(std::uint64_t time, const PendingRecord& pending);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::size_t runs() const { return runs_.size(); }

    // Reading, in order: start() once, then head()/pop() until head() is null.
    // Reading empties the spill; add() may not be called while it lasts.
    void start();
    // The next record (its arrival, and headTime() its time); null when all were read.
    const PendingRecord* head() const;
    std::uint64_t headTime() const;
    PendingRecord pop();
    // Drops whatever is kept and removes the work file.
    void clear();

private:
    struct Cursor;
    struct Held {
        std::uint64_t time;
        std::uint64_t arrival;
        std::size_t offset;
        std::size_t length;
    };
    struct Run {
        std::uint64_t start;
        std::uint64_t length;
    };

    void writeRun();
    std::uint64_t nameNumber(const std::string& name);
    std::uint64_t columnNumber(std::size_t position, const std::string& name);
    void serialise(std::string& out, std::uint64_t time, const PendingRecord& pending);
    // One record from its bytes [at, end); false when they are damaged.
    bool deserialise(const char* at, const char* end, std::uint64_t& time, PendingRecord& pending) const;
    static bool later(const Cursor* a, const Cursor* b);

    std::size_t memoryLimit_;
    std::string path_;
    std::unique_ptr<NexlorCorelib::BasicFile> file_;
    std::uint64_t fileSize_ = 0;
    std::string held_;
    std::vector<Held> heldIndex_;
    std::vector<Run> runs_;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<Cursor>> cursors_;
    std::vector<Cursor*> heap_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint64_t> nameNumbers_;
    // The name numbers of the last record's columns, by place.
    std::vector<std::size_t> lastColumns_;
};

} // namespace Nexlor
