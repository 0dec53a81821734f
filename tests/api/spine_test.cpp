#include <gtest/gtest.h>

#include "api_support.hpp"

using namespace kavaro::testing;

TEST(Spine, HealthAnswers) {
    HttpClient c(SharedServer().port());
    auto r = c.Get("/api/health");
    EXPECT_EQ(r.status, 200);
}
