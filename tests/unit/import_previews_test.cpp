// Import previews held in memory: one owner, one confirm, a lifetime, and caps on how many
// and how large, the oldest giving way.
#include <gtest/gtest.h>

#include <chrono>

#include "usecase/import_preview.hpp"

namespace kavaro::usecase {
namespace {

using namespace std::chrono_literals;

struct Clock {
    std::chrono::steady_clock::time_point now{};
    ImportPreviews::Clock fn() {
        return [this] { return now; };
    }
};

HeldPreview preview(std::string id, std::int64_t owner = 1, std::size_t bytes = 10) {
    return HeldPreview{.ID = std::move(id), .BankID = 7, .OwnerID = owner, .Bytes = bytes};
}

TEST(ImportPreviews, OnlyItsOwnerFindsItAndOnlyOneConfirmTakesIt) {
    Clock clock;
    ImportPreviews held({}, clock.fn());
    ASSERT_NE(held.Put(preview("a", 1)), nullptr);
    EXPECT_EQ(held.Find("a", 2), nullptr);
    EXPECT_EQ(held.Take("a", 2), nullptr);
    ASSERT_NE(held.Find("a", 1), nullptr);
    auto taken = held.Take("a", 1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(held.Take("a", 1), nullptr);  // a second confirm finds nothing
    held.Restore(taken);                    // the store failed: it may be confirmed again
    EXPECT_NE(held.Take("a", 1), nullptr);
}

TEST(ImportPreviews, ExpireAfterTheirLifetime) {
    Clock clock;
    ImportPreviews held({.lifetime = 60s}, clock.fn());
    ASSERT_NE(held.Put(preview("a")), nullptr);
    clock.now += 59s;
    EXPECT_NE(held.Find("a", 1), nullptr);
    auto taken = held.Take("a", 1);
    clock.now += 1s;
    held.Restore(taken);  // expired while it was out
    EXPECT_EQ(held.Find("a", 1), nullptr);
    EXPECT_EQ(held.size(), 0u);
}

TEST(ImportPreviews, TheOldestGivesWayToTheCaps) {
    Clock clock;
    ImportPreviews few({.maxCount = 2}, clock.fn());
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_NE(few.Put(preview(id)), nullptr);
        clock.now += 1s;
    }
    EXPECT_EQ(few.Find("a", 1), nullptr);
    EXPECT_NE(few.Find("b", 1), nullptr);
    EXPECT_NE(few.Find("c", 1), nullptr);

    ImportPreviews small({.maxBytes = 100}, clock.fn());
    for (const char* id : {"a", "b"}) {
        ASSERT_NE(small.Put(preview(id)), nullptr);
        clock.now += 1s;
    }
    ASSERT_NE(small.Put(preview("big", 1, 85)), nullptr);  // 10 + 85 fit, 10 + 10 + 85 do not
    EXPECT_EQ(small.Find("a", 1), nullptr);
    EXPECT_NE(small.Find("b", 1), nullptr);
    EXPECT_EQ(small.Put(preview("huge", 1, 101)), nullptr);  // alone over the cap: refused
    EXPECT_NE(small.Find("b", 1), nullptr);                  // and nothing made way for it
    EXPECT_NE(small.Find("big", 1), nullptr);
}

}  // namespace
}  // namespace kavaro::usecase
