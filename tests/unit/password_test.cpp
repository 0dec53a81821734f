#include "common/password.hpp"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavaro;
using password::Account;

namespace {

// Cheap costs keep the tests quick; the two accounts differ so each text shows its own.
struct Password : ::testing::Test {
    void SetUp() override {
        password::configure(Account::Student, 1024, 1);
        password::configure(Account::Staff, 2048, 2);
    }
    void TearDown() override {
        password::configure(Account::Student, 0, 0);
        password::configure(Account::Staff, 0, 0);
    }
};

// A hash made by the reference library's own encoder, at any cost and lane count.
std::string referenceHash(const std::string& pw, std::uint32_t m, std::uint32_t t,
                          std::uint32_t p) {
    const std::string salt = "sixteen-byte-slt";
    std::string out(argon2_encodedlen(t, m, p, salt.size(), 32, Argon2_id), '\0');
    EXPECT_EQ(argon2id_hash_encoded(t, m, p, pw.data(), pw.size(), salt.data(), salt.size(), 32,
                                    out.data(), out.size()),
              ARGON2_OK);
    out.resize(out.find('\0'));
    return out;
}

}  // namespace

TEST_F(Password, HashFormAndCheck) {
    auto h = password::hash("rahasia", Account::Student);
    ASSERT_TRUE(h);
    EXPECT_TRUE(password::isHashForm(*h)) << *h;
    EXPECT_NE(*h, *password::hash("rahasia", Account::Student));  // fresh salt every time
    EXPECT_TRUE(password::check("rahasia", *h));
    EXPECT_FALSE(password::check("rahasia ", *h));
    EXPECT_FALSE(password::check("", *h));

    // Only a complete Argon2id text within Argon2's own bounds counts as hashed; anything
    // else is a legacy plain value compared byte for byte.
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
        {"$argon2id$v=19$m=1024,t=0,p=1$c2FsdHNhbHQ$ZGlnZXN0", false},        // no pass
        {"$argon2id$v=19$m=1024,t=1,p=0$c2FsdHNhbHQ$ZGlnZXN0", false},        // no lane
        {"$argon2id$v=19$m=15,t=1,p=2$c2FsdHNhbHQ$ZGlnZXN0", false},          // m < 8 p
        {"$argon2id$v=19$m=4294967296,t=1,p=1$c2FsdHNhbHQ$ZGlnZXN0", false},  // > 32 bits
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdA$ZGlnZXN0", false},             // salt < 8
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$ZGln", false},            // digest < 4
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ$ZGlnZXN0Z", false},       // bad length
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHR$ZGlnZXN0", false},        // stray bits
        {"$argon2id$v=19$m=1024,t=1,p=1$c2FsdHNhbHQ=$ZGlnZXN0", false},       // padding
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

TEST_F(Password, EachAccountKindHashesAtItsOwnCost) {
    EXPECT_EQ(password::accountOf("student"), Account::Student);
    for (const char* role : {"admin", "teacher", "monitoring", "cabang"})
        EXPECT_EQ(password::accountOf(role), Account::Staff) << role;

    EXPECT_EQ(password::hash("x", Account::Student)->rfind("$argon2id$v=19$m=1024,t=1,p=1$", 0),
              0u);
    EXPECT_EQ(password::hash("x", Account::Staff)->rfind("$argon2id$v=19$m=2048,t=2,p=1$", 0), 0u);

    // Unconfigured, staff get the usual floor and students less.
    password::configure(Account::Staff, 0, 0);
    password::configure(Account::Student, 0, 0);
    EXPECT_EQ(password::currentCost(Account::Staff), (password::Cost{19456, 2}));
    EXPECT_LT(password::currentCost(Account::Student).memoryKiB, 19456u);
}

// Both libraries read each other's texts, and a hash stays verifiable at the cost its own
// text names after the deployment's cost changed (above the kept work area too).
TEST_F(Password, HashesOfOtherCostsAndLibrariesVerify) {
    char sodiumHash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(sodiumHash, "pw-lama", 7, 2, 4096 * 1024,
                                    crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_TRUE(password::check("pw-lama", sodiumHash));
    EXPECT_FALSE(password::check("pw-lamb", sodiumHash));

    auto ours = password::hash("pw-baru", Account::Staff);
    ASSERT_TRUE(ours);
    EXPECT_EQ(crypto_pwhash_str_verify(ours->c_str(), "pw-baru", 7), 0);

    const std::string twoLanes = referenceHash("dua-jalur", 64, 1, 2);
    EXPECT_TRUE(password::isHashForm(twoLanes)) << twoLanes;
    EXPECT_TRUE(password::check("dua-jalur", twoLanes));
    EXPECT_FALSE(password::check("dua-jalu", twoLanes));

    password::configure(Account::Staff, 1024, 1);
    EXPECT_TRUE(password::check("pw-baru", *ours));
}

TEST_F(Password, RehashWhenLegacyOrAtAnotherCost) {
    const std::string student = *password::hash("a", Account::Student);
    const std::string staff = *password::hash("a", Account::Staff);
    struct Case {
        std::string stored;
        Account who;
        bool rehash;
    } cases[] = {
        {student, Account::Student, false},
        {staff, Account::Staff, false},
        {student, Account::Staff, true},  // the role changed since
        {staff, Account::Student, true},
        {"legacy-plain", Account::Student, true},
        {referenceHash("a", 1024, 1, 2), Account::Student, true},  // same cost, two lanes
    };
    for (const auto& c : cases)
        EXPECT_EQ(password::needsRehash(c.stored, c.who), c.rehash) << c.stored;

    password::configure(Account::Student, 1024, 2);  // the deployment raised the cost
    EXPECT_TRUE(password::needsRehash(student, Account::Student));
    EXPECT_FALSE(password::needsRehash(*password::hash("a", Account::Student), Account::Student));
}
