#include "StoreUrl.h"

#include <gtest/gtest.h>

using namespace Nexlor::Usage;

TEST(StoreUrl, TellsTheEngines) {
    EXPECT_EQ(StoreUrl::parse("sqlite:/var/lib/nexlor/usage.db").target, "/var/lib/nexlor/usage.db");
    EXPECT_EQ(StoreUrl::parse("sqlite:usage.db").engine, StoreUrl::Sqlite);
    EXPECT_EQ(StoreUrl::parse("postgresql://u@db/usage").engine, StoreUrl::Postgres);
    EXPECT_EQ(StoreUrl::parse("postgres://u@db/usage").engine, StoreUrl::Postgres);
    for (const char* bad : {"usage.db", "sqlite:", "mysql://u@db/x", ""}) EXPECT_THROW(StoreUrl::parse(bad), StoreUrl::Invalid) << bad;
}

TEST(StoreUrl, NeverShowsAPassword) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://nexlor:s3cr%40t@db.example.org:5432/usage", "postgresql://nexlor:***@db.example.org:5432/usage"},
        {"postgresql://nexlor@db/usage?password=s3cret&sslmode=require", "postgresql://nexlor@db/usage?password=***&sslmode=require"},
        {"postgres://:s3cret@db/usage", "postgres://:***@db/usage"},
        {"postgresql://db/usage", "postgresql://db/usage"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreUrl::parse(c.url).shown(), c.shown);
        EXPECT_EQ(std::string(c.shown).find("s3cr"), std::string::npos);
    }
    try {
        StoreUrl::parse("mysql://u:s3cret@db/x");
        FAIL();
    } catch (const StoreUrl::Invalid& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
}
