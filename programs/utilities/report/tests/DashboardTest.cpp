// The dashboard page and its live server: self-contained, read-only, showing
// the stored values.
#include "DashboardPage.h"
#include "DashboardServer.h"
#include "UsageFixture.h"

#include <httplib.h>

#include <regex>
#include <sstream>
#include <thread>

using namespace UsageTest;

namespace {

class DashboardTest : public StoreTest {
protected:
    void loadFixture() {
        store->load(logs.write({{"2024-03-05T10:00:00Z", 90, "solid_core", "alice", 2},
                                {"2024-03-05T10:30:00Z", 30, "solid_core", "<b>bob</b>", 1},
                                {"2024-03-05T10:40:00Z", 0, "solid_core", "henry", 1, "DENIED"}}));
    }
};

TEST_P(DashboardTest, ThePageIsSelfContainedAndShowsTheValues) {
    loadFixture();
    Reports reports(*store);
    std::string page = Nexlor::Report::dashboardHtml(Nexlor::Report::collectDashboard(reports, {}));
    // Nothing is fetched from anywhere: no scripts, no links, no external sources.
    for (const char* forbidden : {"<script", "<link", "src=", "@import", "url(", "http://", "https://"}) {
        std::string text = page;
        // The SVG namespace is a name, not something loaded.
        text = std::regex_replace(text, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "");
        EXPECT_EQ(text.find(forbidden), std::string::npos) << forbidden;
    }
    EXPECT_NE(page.find("<svg class=\"heatmap\""), std::string::npos);
    EXPECT_NE(page.find("Tue 10:00 UTC: peak 3"), std::string::npos);
    EXPECT_NE(page.find("<td>alice</td><td>3.000</td><td>1</td>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;bob&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>bob</b>"), std::string::npos);
    EXPECT_NE(page.find("<td>2024-03-05T00:00:00Z</td><td>Modeler</td><td>solid_core</td><td>1</td>"), std::string::npos);
}

TEST_P(DashboardTest, TheServerAnswersReadsAndRefusesEverythingElse) {
    loadFixture();
    UsageStore readOnly(StoreUrl::parse(url), true);
    std::ostringstream log;
    Nexlor::Report::DashboardServer server(readOnly, log);
    ASSERT_TRUE(server.bind("127.0.0.1", 0));
    std::thread serving([&] { server.run(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(5);

    auto peak = client.Get("/api/peak?by=hour&feature=solid_core");
    ASSERT_TRUE(peak);
    EXPECT_EQ(peak->status, 200);
    EXPECT_NE(peak->body.find("\"peak_licenses\":3"), std::string::npos) << peak->body;
    EXPECT_NE(peak->body.find("\"peak_at\":\"2024-03-05T10:30:00Z\""), std::string::npos) << peak->body;
    auto denials = client.Get("/api/denials");
    ASSERT_TRUE(denials);
    EXPECT_EQ(denials->body, "[{\"day\":\"2024-03-05T00:00:00Z\",\"denials\":1,\"feature\":\"solid_core\",\"product\":\"Modeler\"}]");
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page->body.find("<td>alice</td>"), std::string::npos);

    for (const char* bad : {"/api/peak?by=week", "/api/peak?from=yesterday", "/api/hours?by=weekday"}) {
        auto r = client.Get(bad);
        ASSERT_TRUE(r) << bad;
        EXPECT_EQ(r->status, 400) << bad;
    }
    // A hostile feature name is a value, nothing more.
    auto hostile = client.Get("/api/peak?by=hour&feature=x%27%3B%20DROP%20TABLE%20usage_record%3B--");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->body, "[]");
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        httplib::Request request;
        request.method = method;
        request.path = "/api/peak";
        request.body = "x";
        auto r = client.send(request);
        ASSERT_TRUE(r) << method;
        EXPECT_GE(r->status, 400) << method;
    }
    server.stop();
    serving.join();
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_record"), 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, DashboardTest, ::testing::Values("sqlite", "postgres"), engineName);

} // namespace
