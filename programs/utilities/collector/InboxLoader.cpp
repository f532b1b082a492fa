/*
 * Feeds the ".data" files in the inbox into a usage store on one background thread and tidies the
 * inbox afterwards. start() queues the files already present, then starts run(), which pops paths
 * from queue_ under guard_ and passes each to handle(). handle() sorts the outcome into loaded,
 * rejected (moved aside by setAside) or retried later. Between files, run() calls sweep() every
 * sweepEvery to delete loaded files older than keep. drain() and stop() coordinate with the thread
 * through busy_, stopping_ and the two condition variables.
 */
#include "InboxLoader.h"

#include "UsageStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace Nexlor {

namespace fs = std::filesystem;

// Wraps the store behind an incomplete type, so the header needs none of the store's own headers.
struct InboxLoader::Store {
    explicit Store(const std::string& url) : store(Usage::StoreUrl::parse(url)) {}
    Usage::UsageStore store;
};

InboxLoader::InboxLoader(InboxLoaderOptions options, std::ostream& log) : options_(std::move(options)), log_(log) {
    try {
        store_ = std::make_unique<Store>(options_.store);
    } catch (const Usage::StoreUrl::Invalid& e) {
        // The URL error is rethrown as std::runtime_error, the only type the header promises to
        // callers.
        throw std::runtime_error(e.what());
    }
    say("loading received files into " + store_->store.url().shown());
}

InboxLoader::~InboxLoader() { stop(); }

void InboxLoader::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(logGuard_);
    log_ << "collector: " << line << std::endl;
}

void InboxLoader::start() {
    // Files of earlier runs: loaded ones are recognised by their digest and left as they are.
    std::vector<std::string> waiting;
    std::error_code ec;
    // If the inbox cannot be read, ec is set and the loop simply sees no entries. Hidden names are
    // skipped, which includes the ".incoming" files still being written.
    for (const auto& entry : fs::directory_iterator(options_.inbox, ec)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.front() != '.' && entry.path().extension() == ".data")
            waiting.push_back(entry.path().string());
    }
    std::sort(waiting.begin(), waiting.end());
    // These paths are queued before the thread exists, so they are handled first and in name
    // order.
    for (const auto& path : waiting) offer(path);
    thread_ = std::thread([this] { run(); });
}

void InboxLoader::offer(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(guard_);
        queue_.push_back(path);
    }
    wake_.notify_one();
}

void InboxLoader::drain() {
    std::unique_lock<std::mutex> lock(guard_);
    // busy_ is set under the same lock as the pop, so an empty queue while a file is still in
    // progress does not count as idle.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void InboxLoader::stop() {
    {
        std::lock_guard<std::mutex> lock(guard_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void InboxLoader::run() {
    // Files of earlier runs past their keeping time go first.
    sweep();
    auto nextSweep = std::chrono::steady_clock::now() + options_.sweepEvery;
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(guard_);
            // The wait ends for new work, for stop, or at the sweep deadline. After a timeout with
            // nothing queued, the loop sweeps and sets the next deadline.
            wake_.wait_until(lock, nextSweep, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) {
                // The loop returns only once the queue is empty, so stop() first finishes
                // everything already offered.
                if (stopping_) return;
                lock.unlock();
                sweep();
                nextSweep = std::chrono::steady_clock::now() + options_.sweepEvery;
                continue;
            }
            path = queue_.front();
            queue_.pop_front();
            busy_ = true;
        }
        handle(path);
        {
            std::lock_guard<std::mutex> lock(guard_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

void InboxLoader::handle(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    try {
        Usage::LoadSettings settings;
        settings.statusColumn = options_.statusColumn;
        Usage::LoadResult result = store_->store.load(path, settings);
        switch (result.outcome) {
        case Usage::LoadResult::Loaded:
            ++loaded_;
            say("loaded " + std::to_string(result.records) + " records of " + name);
            break;
        case Usage::LoadResult::AlreadyLoaded:
            say(name + " was loaded before; nothing changed");
            break;
        case Usage::LoadResult::NoUsage:
            // A file with no records still counts as loaded, so it is not retried.
            ++loaded_;
            say(name + " holds no usage records");
            break;
        }
    } catch (const Usage::UsageStore::LoadError& e) {
        setAside(path, e.what());
    } catch (const std::exception& e) {
        // The store failed, not the file: it waits and is offered again.
        say("cannot load " + name + " now (" + e.what() + "); trying again later");
        std::unique_lock<std::mutex> lock(guard_);
        // The wait holds the thread here for up to retryWait but wakes at once on stop. The file
        // then goes to the back of the queue, unless stop was requested, in which case it stays in
        // the inbox for the next start.
        wake_.wait_for(lock, options_.retryWait, [this] { return stopping_; });
        if (!stopping_) queue_.push_back(path);
    }
}

void InboxLoader::setAside(const std::string& path, const std::string& reason) {
    // The count rises even when the move fails and the file stays in the inbox.
    ++rejected_;
    std::string folder = options_.inbox + "/rejected";
    std::string name = fs::path(path).filename().string();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string target = folder + "/" + name;
    fs::rename(path, target, ec);
    if (ec) {
        say("rejected " + name + ": " + reason + " (it cannot be moved to " + folder + ": " + ec.message() + ")");
        return;
    }
    // The reason file is written only after a successful move, beside the moved file.
    std::ofstream(target + ".reason") << reason << "\n";
    say("rejected " + name + ": " + reason + "; set aside as " + target);
}

void InboxLoader::sweep() {
    // A file qualifies when its last write time is at least keep before now; for example, with 30
    // days, a file written 31 days ago qualifies.
    auto limit = fs::file_time_type::clock::now() - options_.keep;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(options_.inbox, ec)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.front() == '.' || entry.path().extension() != ".data") continue;
        if (entry.last_write_time(ec) > limit || ec) continue;
        try {
            // Only a file whose digest the store reports as loaded is removed. A store error keeps
            // the file until a later sweep.
            if (!store_->store.isLoaded(Usage::UsageStore::digestOf(entry.path().string()))) continue;
        } catch (const std::exception&) {
            continue;
        }
        if (fs::remove(entry.path(), ec)) say("removed " + name + ", loaded and past its keeping time");
    }
}

} // namespace Nexlor
