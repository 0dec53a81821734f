#include "common/password.hpp"

#include <gtest/gtest.h>

using namespace kavaro;

TEST(Password, HashFormAndCheck) {
    password::configure(1024, 1);
    auto h = password::hash("rahasia");
    ASSERT_TRUE(h);
    EXPECT_TRUE(password::isHashForm(*h)) << *h;
    EXPECT_NE(*h, *password::hash("rahasia"));  // fresh salt every time
    EXPECT_TRUE(password::check("rahasia", *h));
    EXPECT_FALSE(password::check("rahasia ", *h));
    EXPECT_FALSE(password::check("", *h));

    // Only a complete Argon2id text counts as hashed; anything else is a legacy plain value
    // compared byte for byte.
    struct Case {
        std::string stored;
        bool hashed;
    } cases[] = {
        {*h, true},
        {*h + "$", false},
        {h->substr(0, h->size() - 1) + "!", false},
        {"$argon2i$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$ZGlnZXN0", false},
        {"$argon2id$v=19$m=1024,t=1$c2FsdHNhbHQ$ZGlnZXN0", false},
        {"$argon2id$v=19$m=,t=1,p=1$c2FsdHNhbHQ$ZGlnZXN0", false},
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$ZGlnZXN0", true},
        {"admin123", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(password::isHashForm(c.stored), c.hashed) << c.stored;

    EXPECT_TRUE(password::check("admin123", "admin123"));
    EXPECT_FALSE(password::check("admin12", "admin123"));
    EXPECT_FALSE(password::check("admin1234", "admin123"));
    EXPECT_FALSE(password::check("ADMIN123", "admin123"));
    // A plain value that looks almost like a hash is still compared as text.
    const std::string almost = h->substr(0, h->size() - 1) + "!";
    EXPECT_TRUE(password::check(almost, almost));
    EXPECT_FALSE(password::check("rahasia", almost));
}
