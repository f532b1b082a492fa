#include "PendingStore.h"
#include "TimedOutUses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Nexlor;

namespace {

// A store of records named by "n", each with a time, a user and a host.
class Store : public ::testing::Test {
protected:
    void add(std::uint64_t time, const std::string& name, const std::string& user = "u", const std::string& host = "h") {
        ASSERT_TRUE(store.insert({{{"time", std::to_string(time)}, {"n", name}, {"user", user}, {"host", host}}, "src", 1}));
    }
    static std::vector<std::string> names(const std::vector<PendingStore::iterator>& records) {
        std::vector<std::string> found;
        for (auto it : records) found.push_back(it->second.record.at("n"));
        return found;
    }
    // The name of the latest record of the user and host not after the time; "" for none.
    std::string latest(const std::string& user, const std::string& host, std::uint64_t notAfter = UINT64_MAX) {
        auto found = store.latest({&user, &host}, [&](const auto& entry) { return entry.first <= notAfter; });
        return found == store.end() ? "" : found->second.record.at("n");
    }
    PendingStore store;
};

} // namespace

TEST_F(Store, FreshRecordsComeInStoreOrderOnce) {
    add(20, "a");
    add(10, "b");
    add(20, "c");
    add(10, "d");
    EXPECT_EQ(names(store.takeFresh()), (std::vector<std::string>{"b", "d", "a", "c"}));
    EXPECT_TRUE(store.takeFresh().empty());
    // Records of a time already stored come after them; erased ones are not fresh any more.
    add(10, "e");
    add(5, "f");
    add(99, "g");
    store.erase(std::prev(store.end()));
    EXPECT_EQ(names(store.takeFresh()), (std::vector<std::string>{"f", "e"}));
    // A store taken over as a whole is fresh as a whole.
    PendingStore copy;
    copy = store;
    std::vector<std::string> all;
    for (auto it : copy.takeFresh()) all.push_back(it->second.record.at("n"));
    EXPECT_EQ(all, (std::vector<std::string>{"f", "b", "d", "e", "a", "c"}));
}

TEST_F(Store, IndexFindsTheLatestAcceptedRecordOfTheValues) {
    add(10, "a", "u", "h1");
    store.indexBy({"user", "host"}); // built over what is stored
    add(30, "b", "u", "h1");
    add(30, "c", "u", "h1");
    add(20, "d", "u", "h2");
    add(40, "e", "v", "h1");
    add(35, "f", "uh", "1"); // the same letters split otherwise: another key
    ASSERT_TRUE(store.insert({{{"time", "50"}, {"n", "g"}, {"user", "u"}}, "src", 1})); // no host: not indexed
    // Of two records of one time the later one counts as the latest.
    EXPECT_EQ(latest("u", "h1"), "c");
    EXPECT_EQ(latest("u", "h1", 25), "a");
    EXPECT_EQ(latest("u", "h2"), "d");
    EXPECT_EQ(latest("uh", "1"), "f");
    EXPECT_EQ(latest("u", "h3"), "");
    EXPECT_EQ(latest("u", "h1", 5), "");
    // Only the records the store is told to index are found, also after a rebuild.
    store.indexOnly([](const Record& record) { return record.at("n") != "c"; });
    EXPECT_EQ(latest("u", "h1"), "b");
    add(60, "c", "u", "h1");
    EXPECT_EQ(latest("u", "h1"), "b");
}

TEST_F(Store, ErasedRecordsLeaveTheIndexAlsoWhenTakenOutBefore) {
    store.indexBy({"user", "host"});
    add(10, "a");
    add(20, "b");
    std::string user = "u", host = "h";
    auto found = store.latest({&user, &host}, [](const auto&) { return true; });
    ASSERT_NE(found, store.end());
    // The record is moved out before it is erased, as a logon taken by its end is.
    Record taken = std::move(found->second.record);
    store.erase(found);
    EXPECT_EQ(taken.at("n"), "b");
    EXPECT_EQ(latest("u", "h"), "a");
    store.clear();
    EXPECT_EQ(latest("u", "h"), "");
}

TEST_F(Store, DueRecordsComeInStoreOrderUntilTheyLeave) {
    // Due at the time of their "due" column; records without one are never due.
    auto dueNames = [&](std::int64_t until) {
        return names(store.dueUntil(until));
    };
    auto addDue = [&](std::uint64_t time, const std::string& name, const std::string& due) {
        ASSERT_TRUE(store.insert({{{"time", std::to_string(time)}, {"n", name}, {"due", due}}, "src", 1}));
    };
    addDue(30, "a", "100");
    store.dueBy([](const Record& record) -> std::optional<std::int64_t> {
        if (!RecordFields::has(record, "due")) return std::nullopt;
        return RecordFields::integer(record, "due");
    });
    addDue(10, "b", "200");
    addDue(30, "c", "50");
    add(5, "d");
    addDue(20, "e", "100");
    EXPECT_EQ(dueNames(49), (std::vector<std::string>{}));
    EXPECT_EQ(dueNames(100), (std::vector<std::string>{"e", "a", "c"})) << "by time and arrival, not by due";
    EXPECT_EQ(dueNames(1000), (std::vector<std::string>{"b", "e", "a", "c"}));
    store.erase(store.dueUntil(50).front());
    EXPECT_EQ(dueNames(1000), (std::vector<std::string>{"b", "e", "a"}));
    // A store taken over is filed under the rule of the one it lands in.
    PendingStore copy = store;
    EXPECT_TRUE(copy.dueUntil(1000).empty()) << "a copy has no rule of its own";
    store.clear();
    EXPECT_TRUE(store.dueUntil(1000).empty());
    store = copy;
    EXPECT_EQ(dueNames(1000), (std::vector<std::string>{"b", "e", "a"}));
    store.dueBy({});
    EXPECT_TRUE(store.dueUntil(1000).empty());
}

// Uses the timeout closed: an end finds the one with the latest start not after
// it (of equal starts, the last to be forgotten), the same whether it carries
// every key column (looked up by them) or not (every use is looked at).
TEST(TimedOutUses, AnEndTakesTheLatestUseThatBelongsToIt) {
    // Columns are set one by one, so the record keeps them in name order.
    auto record = [](std::initializer_list<std::pair<std::string, std::string>> columns) {
        Record made;
        for (const auto& [name, value] : columns) made[name] = value;
        return made;
    };
    auto use = [&](const std::string& name, const std::string& user, std::int64_t start, std::int64_t forgetAt) {
        return record({{"n", name}, {"user", user}, {"host", "h"}, {"license_start", std::to_string(start)},
                       {"forget_at", std::to_string(forgetAt)}});
    };
    struct Case {
        const char* what;
        Record end;
        std::int64_t endTime;
        std::vector<std::string> taken; // in the order a run of such ends takes them
    };
    const Record aliceOnH = record({{"user", "alice"}, {"host", "h"}});
    const Record anyoneOnH = record({{"host", "h"}});
    for (const auto& c : std::vector<Case>{
             {"every key column", aliceOnH, 100, {"a3", "a2", "a1", ""}},
             {"before the later starts", aliceOnH, 25, {"a1", ""}},
             {"without the user", anyoneOnH, 100, {"b1", "a3", "a2", "a1", ""}},
         }) {
        TimedOutUses uses;
        uses.setKeyColumns({"host", "user"});
        uses.add(use("a1", "alice", 20, 500));
        uses.add(use("a2", "alice", 30, 500)); // same start as a3, forgotten earlier
        uses.add(use("a3", "alice", 30, 600));
        uses.add(use("b1", "bob", 40, 500));
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            auto found = uses.take(c.endTime, c.end, [](const Record&) { return true; });
            taken.push_back(found ? found->at("n") : "");
        }
        EXPECT_EQ(taken, c.taken) << c.what;
    }
    TimedOutUses forgetting;
    forgetting.setKeyColumns({"host", "user"});
    forgetting.add(use("a1", "alice", 20, 500));
    forgetting.add(use("a2", "alice", 30, 700));
    forgetting.forgetUntil(500);
    auto left = forgetting.take(100, aliceOnH, [](const Record&) { return true; });
    ASSERT_TRUE(left);
    EXPECT_EQ(left->at("n"), "a2");
    EXPECT_TRUE(forgetting.empty());
}
