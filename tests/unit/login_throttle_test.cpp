// The login throttle's buckets against a hand-moved clock and a real database file, with one
// or two throttles on it (two server nodes).
#include "usecase/login_throttle.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "repository/login_throttle_repository.hpp"
#include "temp_database.hpp"

using namespace kavaro;
using usecase::LoginThrottle;
using usecase::throttledMessage;

namespace {

// The stored buckets, counting the writes made to them.
struct CountingRepo : repository::sqliteLoginThrottleRepository {
    using sqliteLoginThrottleRepository::sqliteLoginThrottleRepository;
    int writes = 0;
    Result<void> Add(std::span<const repository::BucketStep> s, std::int64_t t) override {
        ++writes;
        return sqliteLoginThrottleRepository::Add(s, t);
    }
    Result<bool> AddIfRoom(std::span<const repository::BucketStep> s, std::int64_t t) override {
        ++writes;
        return sqliteLoginThrottleRepository::AddIfRoom(s, t);
    }
    Result<void> TakeBack(std::span<const repository::BucketStep> s) override {
        ++writes;
        return sqliteLoginThrottleRepository::TakeBack(s);
    }
    Result<void> EmptyAndTakeBack(const std::string& key,
                                  std::span<const repository::BucketStep> s) override {
        ++writes;
        return sqliteLoginThrottleRepository::EmptyAndTakeBack(key, s);
    }
};

struct Fixture : kavaro::testing::TempDatabase {
    std::unique_ptr<CountingRepo> repo = std::make_unique<CountingRepo>(*db);
    double clock = 1'700'000'000;

    // A server node's throttle on the shared buckets.
    std::unique_ptr<LoginThrottle> node() {
        return std::make_unique<LoginThrottle>(
            *repo, LoginThrottle::Options{{5, 60}, {60, 10}, [this] { return clock; }});
    }
};

// The wait a login would meet now (an attempt let through is dropped again, uncounted).
std::optional<std::int64_t> wait(LoginThrottle& t, const std::string& user,
                                 const std::string& address) {
    auto a = t.begin(user, address);
    EXPECT_TRUE(a) << a.error().message;
    if (!a->wait) t.abandoned(*a);
    return a->wait;
}

// A login with a wrong (failed) or right password; false when it was refused before the check.
bool attempt(LoginThrottle& t, const std::string& user, const std::string& address, bool right) {
    auto a = t.begin(user, address);
    EXPECT_TRUE(a) << a.error().message;
    if (a->wait) return false;
    if (right)
        t.succeeded(*a);
    else
        t.failed(*a);
    return true;
}

}  // namespace

TEST(LoginThrottle, UsernameBucketFillsAndDrains) {
    Fixture f;
    auto t = f.node();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempt(*t, "nis1", "10.0.0.1", false)) << i;
    // Full: from any address, for a minute, the right password too.
    EXPECT_EQ(wait(*t, "nis1", "10.0.0.2"), 60);
    EXPECT_FALSE(attempt(*t, "nis1", "10.0.0.2", true));
    EXPECT_FALSE(wait(*t, "nis2", "10.0.0.1"));
    f.clock += 30;
    EXPECT_EQ(wait(*t, "nis1", "10.0.0.1"), 30);
    f.clock += 30;
    EXPECT_FALSE(wait(*t, "nis1", "10.0.0.1"));
    // One slot came back, so one more failure fills it again.
    EXPECT_TRUE(attempt(*t, "nis1", "10.0.0.1", false));
    EXPECT_EQ(wait(*t, "nis1", "10.0.0.1"), 60);
    // A success empties the username's bucket.
    f.clock += 60;
    EXPECT_TRUE(attempt(*t, "nis1", "10.0.0.3", true));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempt(*t, "nis1", "10.0.0.3", false)) << i;
    EXPECT_EQ(wait(*t, "nis1", "10.0.0.3"), 60);
}

TEST(LoginThrottle, AddressBucketHoldsALabButNotASpray) {
    Fixture f;
    auto t = f.node();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(attempt(*t, "nis" + std::to_string(i), "10.0.0.9", false)) << i;
    EXPECT_EQ(wait(*t, "fresh", "10.0.0.9"), 10);
    EXPECT_FALSE(wait(*t, "fresh", "10.0.0.8"));
    // Successes neither count nor clear the address.
    EXPECT_TRUE(attempt(*t, "fresh", "10.0.0.8", true));
    EXPECT_EQ(wait(*t, "other", "10.0.0.9"), 10);
    // Then one failure per 10 seconds; a success in between gives its place back.
    f.clock += 10;
    EXPECT_TRUE(attempt(*t, "fresh", "10.0.0.9", true));
    EXPECT_TRUE(attempt(*t, "other", "10.0.0.9", false));
    EXPECT_EQ(wait(*t, "another", "10.0.0.9"), 10);
}

TEST(LoginThrottle, MessageCountsWholeMinutesRoundedUp) {
    struct Case {
        std::int64_t seconds;
        const char* minutes;
    } cases[] = {{1, "1"}, {60, "1"}, {61, "2"}, {600, "10"}, {0, "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(
            throttledMessage(c.seconds),
            std::string("Terlalu banyak percobaan masuk. Coba lagi dalam ") + c.minutes + " menit.")
            << c.seconds;
}

TEST(LoginThrottle, GuessesSplitOverTwoNodesAreRefusedAtTheSameCount) {
    Fixture f;
    auto a = f.node(), b = f.node();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(attempt(i % 2 ? *b : *a, "nis1", "10.0.0." + std::to_string(i), false)) << i;
    EXPECT_EQ(wait(*a, "nis1", "10.0.1.1"), 60);
    EXPECT_EQ(wait(*b, "nis1", "10.0.1.2"), 60);

    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(attempt(i % 2 ? *b : *a, "spray" + std::to_string(i), "10.0.0.9", false)) << i;
    EXPECT_EQ(wait(*a, "fresh", "10.0.0.9"), 10);
    EXPECT_EQ(wait(*b, "fresh", "10.0.0.9"), 10);
}

// Attempts running at once on two nodes, their password checks not yet done: once a bucket
// is half full, each takes its place first, so the last free places cannot all be passed.
TEST(LoginThrottle, ConcurrentAttemptsCannotAllPassTheLastPlaces) {
    Fixture f;
    auto a = f.node(), b = f.node();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(attempt(*a, "nis1", "10.0.0.1", false));
    auto first = a->begin("nis1", "10.0.0.2");
    auto second = b->begin("nis1", "10.0.0.3");
    auto third = a->begin("nis1", "10.0.0.4");
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(first->wait);
    EXPECT_FALSE(second->wait);
    EXPECT_EQ(third->wait, 60);
    a->failed(*first);
    b->failed(*second);
    EXPECT_EQ(wait(*b, "nis1", "10.0.0.5"), 60);  // five failures, not six

    // A success of an attempt that took its place gives back the address's and empties the
    // username's; an attempt that ends in a fault counts for nothing.
    f.clock += 60;
    for (int i = 0; i < 29; ++i)
        ASSERT_TRUE(attempt(*a, "x" + std::to_string(i), "10.0.0.7", false));
    auto ok = a->begin("nis1", "10.0.0.7");
    ASSERT_TRUE(ok && !ok->wait);
    auto fault = b->begin("nis2", "10.0.0.7");
    ASSERT_TRUE(fault && !fault->wait);
    a->succeeded(*ok);
    b->abandoned(*fault);
    for (int i = 0; i < 31; ++i)
        EXPECT_TRUE(attempt(*b, "y" + std::to_string(i), "10.0.0.7", false)) << i;
    EXPECT_EQ(wait(*a, "z", "10.0.0.7"), 10);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempt(*b, "nis1", "10.0.1.1", false)) << i;
}

// A login storm: students who type their password right, from one lab, write nothing to the
// buckets; one who mistyped first costs the writes of his failure and of emptying his bucket.
TEST(LoginThrottle, RightPasswordsFromAQuietLabWriteNothing) {
    Fixture f;
    auto t = f.node();
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(attempt(*t, "nis" + std::to_string(i), "10.0.0.1", true));
    EXPECT_EQ(f.repo->writes, 0);
    ASSERT_TRUE(attempt(*t, "late", "10.0.0.1", false));
    ASSERT_TRUE(attempt(*t, "late", "10.0.0.1", true));
    EXPECT_EQ(f.repo->writes, 2);
    ASSERT_TRUE(attempt(*t, "nis0", "10.0.0.1", true));
    EXPECT_EQ(f.repo->writes, 2);
}
