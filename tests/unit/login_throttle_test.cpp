// The login throttle's buckets against a hand-moved clock.
#include "usecase/login_throttle.hpp"

#include <gtest/gtest.h>

using kavaro::usecase::LoginThrottle;
using kavaro::usecase::throttledMessage;

namespace {

struct Fixture {
    double clock = 1'700'000'000;
    LoginThrottle throttle{LoginThrottle::Options{{5, 60}, {60, 10}, [this] { return clock; }}};
};

}  // namespace

TEST(LoginThrottle, UsernameBucketFillsAndDrains) {
    Fixture f;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(f.throttle.wait("nis1", "10.0.0.1")) << i;
        f.throttle.failed("nis1", "10.0.0.1");
    }
    // Full: from any address, for a minute.
    EXPECT_EQ(f.throttle.wait("nis1", "10.0.0.2"), 60);
    EXPECT_FALSE(f.throttle.wait("nis2", "10.0.0.1"));
    f.clock += 30;
    EXPECT_EQ(f.throttle.wait("nis1", "10.0.0.1"), 30);
    f.clock += 30;
    EXPECT_FALSE(f.throttle.wait("nis1", "10.0.0.1"));
    // One slot came back, so one more failure fills it again.
    f.throttle.failed("nis1", "10.0.0.1");
    EXPECT_EQ(f.throttle.wait("nis1", "10.0.0.1"), 60);
    // A success empties the username's bucket.
    f.throttle.succeeded("nis1");
    EXPECT_FALSE(f.throttle.wait("nis1", "10.0.0.3"));
}

TEST(LoginThrottle, AddressBucketHoldsALabButNotASpray) {
    Fixture f;
    for (int i = 0; i < 60; ++i) {
        ASSERT_FALSE(f.throttle.wait("nis" + std::to_string(i), "10.0.0.9")) << i;
        f.throttle.failed("nis" + std::to_string(i), "10.0.0.9");
    }
    EXPECT_EQ(f.throttle.wait("fresh", "10.0.0.9"), 10);
    EXPECT_FALSE(f.throttle.wait("fresh", "10.0.0.8"));
    // Successes neither count nor clear the address.
    f.throttle.succeeded("fresh");
    EXPECT_EQ(f.throttle.wait("other", "10.0.0.9"), 10);
    // Then one failure per 10 seconds.
    f.clock += 10;
    EXPECT_FALSE(f.throttle.wait("other", "10.0.0.9"));
    f.throttle.failed("other", "10.0.0.9");
    EXPECT_EQ(f.throttle.wait("another", "10.0.0.9"), 10);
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
