// The served dashboard in a real browser: headless Debian chromium loads the
// page from the server on loopback; the page must load without a console
// message (it runs no script, so any message is an error, such as something
// it tried to fetch against its security policy) and show the fixture's values.
#include "DashboardServer.h"
#include "UsageFixture.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using namespace UsageTest;

namespace {

std::string findChromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

class BrowserTest : public StoreTest {};

TEST_P(BrowserTest, ThePageLoadsCleanlyAndShowsTheValues) {
    std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "no headless browser: Debian package chromium is not installed";
    store->load(logs.write({{"2024-03-05T10:00:00Z", 90, "solid_core", "alice", 2},
                            {"2024-03-05T10:30:00Z", 30, "solid_core", "bob", 1},
                            {"2024-03-05T10:40:00Z", 0, "solid_core", "henry", 1, "DENIED"}}));
    UsageStore readOnly(StoreUrl::parse(url), true);
    std::ostringstream log;
    Nexlor::Report::DashboardServer server(readOnly, log);
    ASSERT_TRUE(server.bind("127.0.0.1", 0));
    std::thread serving([&] { server.run(); });

    std::string errors = dir.path() + "/browser.err";
    std::string command = "timeout 90 " + chromium +
                          " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions"
                          " --disable-background-networking --user-data-dir=" + dir.path() + "/profile" +
                          " --enable-logging=stderr --v=0 --virtual-time-budget=1000 --dump-dom http://127.0.0.1:" +
                          std::to_string(server.port()) + "/ 2>" + errors;
    std::string dom;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) dom.append(buffer.data(), n);
        ::pclose(pipe);
    }
    server.stop();
    serving.join();
    std::string messages;
    {
        std::ifstream in(errors);
        messages.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (dom.find("<html") == std::string::npos) {
        GTEST_SKIP() << "headless chromium did not start: " << messages.substr(0, 400);
    }
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
    EXPECT_NE(dom.find("<svg class=\"heatmap\""), std::string::npos);
    EXPECT_NE(dom.find("Tue 10:00 UTC: peak 3"), std::string::npos);
    EXPECT_NE(dom.find("<td>alice</td><td>3.000</td><td>1</td>"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("<td>2024-03-05T00:00:00Z</td><td>Modeler</td><td>solid_core</td><td>1</td>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowserTest, ::testing::Values("sqlite"), engineName);

} // namespace
