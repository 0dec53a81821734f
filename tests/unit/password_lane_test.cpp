#include "http/password_lane.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kavaro::http {
namespace {

using std::chrono::milliseconds;

// The lane admits what it can finish within its wait and tells the rest when to come back.
TEST(PasswordLane, AdmitsWhatFitsTheWaitAndRefusesTheRest) {
    PasswordLane lane(1, milliseconds(100));
    // Teach it that a check takes 10 ms.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(lane.admit(), std::nullopt);
        lane.finish(milliseconds(10));
    }
    int admitted = 0;
    std::optional<int> refused;
    for (int i = 0; i < 50 && !refused; ++i) {
        refused = lane.admit();
        if (!refused) ++admitted;
    }
    // Ten checks ahead make 100 ms; the twelfth caller would wait 110 ms.
    EXPECT_GE(admitted, 10);
    EXPECT_LE(admitted, 12);
    ASSERT_TRUE(refused.has_value());
    EXPECT_GE(*refused, 1);
    EXPECT_LE(*refused, 30);
    // Places given back make room again.
    for (int i = 0; i < admitted; ++i) lane.finish(milliseconds(10));
    EXPECT_EQ(lane.admit(), std::nullopt);
    lane.finish(milliseconds(10));
    lane.stop();
}

TEST(PasswordLane, ALoneCallerIsAlwaysLetInAndMoreThreadsTakeMore) {
    PasswordLane slow(1, milliseconds(1));
    // Checks of 10 s each: only the caller with nobody ahead gets in.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(slow.admit(), std::nullopt);
        slow.finish(std::chrono::seconds(10));
    }
    EXPECT_EQ(slow.admit(), std::nullopt);
    const auto retry = slow.admit();
    ASSERT_TRUE(retry.has_value());
    EXPECT_EQ(*retry, 10);  // the check ahead has to finish first
    slow.finish(std::chrono::seconds(10));
    slow.stop();

    PasswordLane one(1, milliseconds(50)), four(4, milliseconds(50));
    auto capacity = [](PasswordLane& lane) {
        int n = 0;
        while (!lane.admit()) ++n;
        return n;
    };
    EXPECT_GT(capacity(four), 3 * capacity(one));
    one.stop();
    four.stop();
}

}  // namespace
}  // namespace kavaro::http
