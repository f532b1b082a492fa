// Loads the files the collecting server receives into the usage store, one
// after another on a thread of its own, so the conversation with the client
// never waits for the store. Each file is loaded in one transaction with its
// identity, so a file received twice, a load cut short by a crash and a
// restart (which offers every file of the inbox again) never double or lose a
// row. A file that fails (bad signature, bad record, not a data log) is moved
// to <inbox>/rejected with a "<name>.reason" beside it and never loaded; when
// the store itself fails, the file waits and is tried again. Loaded files stay
// in the inbox for the keeping time, then they are removed.
// The header names standard types only: the server's and the store's
// libraries each have their own platform headers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace Nexlor {

struct InboxLoaderOptions {
    std::string store;                 // store URL
    std::string inbox = "inbox";
    std::string statusColumn = "status";
    std::chrono::seconds keep{30 * 86400}; // how long loaded files stay in the inbox
    std::chrono::milliseconds retryWait{30000}; // after the store failed
    std::chrono::milliseconds sweepEvery{60000}; // looks for files past their keeping time
};

class InboxLoader {
public:
    // Opens the store (throws std::runtime_error, without a password, when it cannot).
    InboxLoader(InboxLoaderOptions options, std::ostream& log);
    ~InboxLoader();

    // Offers every stored file of the inbox, then loads what arrives.
    void start();
    // A file just stored in the inbox.
    void offer(const std::string& path);
    // Waits until every offered file was handled (tests, shutdown).
    void drain();
    // Finishes the files offered so far, then ends the thread.
    void stop();

    std::uint64_t loaded() const { return loaded_; }
    std::uint64_t rejected() const { return rejected_; }

private:
    struct Store;
    void run();
    void handle(const std::string& path);
    void setAside(const std::string& path, const std::string& reason);
    void sweep();
    void say(const std::string& line);

    InboxLoaderOptions options_;
    std::ostream& log_;
    std::unique_ptr<Store> store_;
    std::mutex guard_, logGuard_;
    std::condition_variable wake_, idle_;
    std::deque<std::string> queue_;
    bool busy_ = false, stopping_ = false;
    std::thread thread_;
    std::atomic<std::uint64_t> loaded_{0}, rejected_{0};
};

} // namespace Nexlor
