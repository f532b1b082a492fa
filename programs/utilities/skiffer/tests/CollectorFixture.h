// A test collecting server on a free loopback port, serving on its own thread
// for the length of one test, with a scratch directory for data and inbox.
#pragma once

#include "Collector.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

class CollectorFixture : public ::testing::Test {
protected:
    void startCollector(Nexlor::CollectorOptions options = {}) {
        options.port = 0;
        options.inbox = dir / "inbox";
        if (options.timeoutSeconds == 60) options.timeoutSeconds = 5;
        collector = std::make_unique<Nexlor::Collector>(options, log);
        ASSERT_TRUE(collector->start());
        port = collector->port();
        server = std::thread([this] { collector->serve(stop); });
    }

    void TearDown() override { stopCollector(); }

    void stopCollector() {
        stop = true;
        if (server.joinable()) server.join();
    }

    // Contents of the files the collector stored, as a multiset.
    std::multiset<std::string> inbox() {
        std::multiset<std::string> contents;
        if (!std::filesystem::exists(dir / "inbox")) return contents;
        for (const auto& e : std::filesystem::directory_iterator(dir / "inbox"))
            contents.insert(TestSupport::readFile(e.path().string()));
        return contents;
    }

    // A data directory "data/" in the scratch directory with the given files.
    std::string dataDir(const std::map<std::string, std::string>& files = {}) {
        std::string d = dir / "data";
        std::filesystem::create_directories(d);
        for (const auto& [name, content] : files) TestSupport::writeFile(d + "/" + name, content);
        return d + "/";
    }

    TestSupport::TempDir dir;
    std::ostringstream log;
    std::unique_ptr<Nexlor::Collector> collector;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread server;
};

// Bytes of every value, so signed and unsigned handling both show.
inline std::string sampleBytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}
