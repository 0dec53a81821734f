// The login-session store against a real database file: lookups, the idle lifetime, the
// throttled last-seen writes, a fresh store (a restart), ended accounts, and sessions ended
// through another server node on the same database.
#include "usecase/login_sessions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "database/database.hpp"
#include "repository/login_session_repository.hpp"
#include "repository/user_repository.hpp"
#include "temp_database.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

struct Fixture : kavaro::testing::TempDatabase {
    std::unique_ptr<repository::sqliteLoginSessionRepository> repo =
        std::make_unique<repository::sqliteLoginSessionRepository>(*db);
    std::int64_t clock = 1'700'000'000;
    repository::User student;

    Fixture() {
        EXPECT_TRUE(db->write([](database::Conn& c) {
            return c.exec(
                "INSERT INTO users (username, password_hash, full_name, role, cabang) "
                "VALUES ('siswa', 'x', 'Siswa', 'student', '  Kota Semarang ')");
        }));
        student.ID = 1;
        student.Username = "siswa";
        student.Role = "student";
        student.Cabang = "  Kota Semarang ";
    }
    std::unique_ptr<usecase::cachedLoginSessionStore> store(
        usecase::cachedLoginSessionStore::Options o = {}) {
        o.clock = [this] { return clock; };
        return std::make_unique<usecase::cachedLoginSessionStore>(*repo, o);
    }
    // A second student account, id 2.
    repository::User anotherStudent() {
        EXPECT_TRUE(db->write([](database::Conn& c) {
            return c.exec(
                "INSERT INTO users (id, username, password_hash, full_name, role) "
                "VALUES (2, 'lain', 'x', 'Lain', 'student')");
        }));
        repository::User other = student;
        other.ID = 2;
        return other;
    }
    std::int64_t storedLastSeen() {
        return *db->read([](database::Conn& c) -> Result<std::int64_t> {
            auto q = c.query("SELECT last_seen_at FROM login_sessions");
            if (!q) return std::unexpected(q.error());
            return q->next() ? q->i64(0) : -1;
        });
    }
};

}  // namespace

TEST(LoginSessionStore, LookupCopiesTheAccountAndStoresOnlyADigest) {
    Fixture f;
    auto s = f.store();
    auto token = s->create(f.student);
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_GE(token->size(), 43u);  // 256 bits, base64
    auto caller = s->lookup(*token).value();
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->userId, 1);
    EXPECT_EQ(caller->username, "siswa");
    EXPECT_EQ(caller->role, "student");
    EXPECT_EQ(caller->district, "Kota Semarang");

    auto stored = f.db->read([](database::Conn& c) -> Result<std::string> {
        auto q = c.query("SELECT token_hash FROM login_sessions");
        if (!q) return std::unexpected(q.error());
        return q->next() ? q->text(0) : std::string();
    });
    EXPECT_EQ(*stored, usecase::cachedLoginSessionStore::tokenHash(*token));
    EXPECT_NE(*stored, *token);
    EXPECT_EQ(usecase::cachedLoginSessionStore::tokenHash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    for (std::string bad :
         {std::string(), std::string("nope"), token->substr(1), std::string(4096, 'A')})
        EXPECT_FALSE(s->lookup(bad).value()) << bad.size();
    EXPECT_NE(*s->create(f.student), *token);
}

TEST(LoginSessionStore, SlidingIdleLifetime) {
    Fixture f;
    usecase::cachedLoginSessionStore::Options noCap;
    noCap.absoluteLifetime = 100 * 24 * 3600;
    auto s = f.store(noCap);
    auto token = *s->create(f.student);
    // Requests every few hours keep it alive well past 12 hours in total.
    for (int i = 0; i < 6; ++i) {
        f.clock += 4 * 3600;
        ASSERT_TRUE(s->lookup(token).value()) << i;
    }
    f.clock += usecase::kDefaultIdleLifetime + 1;
    EXPECT_FALSE(s->lookup(token).value());
    // A fresh store reading the table comes to the same answer.
    EXPECT_FALSE(f.store(noCap)->lookup(token).value());
    f.clock -= 1;
    EXPECT_TRUE(f.store(noCap)->lookup(token).value());
}

TEST(LoginSessionStore, AbsoluteLifetimeEndsABusySession) {
    Fixture f;
    auto s = f.store();
    auto token = *s->create(f.student);
    const std::int64_t start = f.clock;
    // A page polling every minute all day long.
    while (f.clock + 60 - start <= usecase::kDefaultAbsoluteLifetime) {
        f.clock += 60;
        ASSERT_TRUE(s->lookup(token).value()) << f.clock - start;
    }
    f.clock += 60;
    EXPECT_FALSE(s->lookup(token).value());
    // From the table too (a restart in between).
    EXPECT_FALSE(f.store()->lookup(token).value());
    f.clock = start + usecase::kDefaultAbsoluteLifetime;
    EXPECT_TRUE(f.store()->lookup(token).value());
}

TEST(LoginSessionStore, LogoutAndPasswordChangeEndSessions) {
    Fixture f;
    auto s = f.store();
    auto a = *s->create(f.student);
    auto b = *s->create(f.student);
    auto c = *s->create(f.student);
    ASSERT_TRUE(s->end(a));
    ASSERT_TRUE(s->end(a));  // again: no error
    ASSERT_TRUE(s->end("unknown-token"));
    EXPECT_FALSE(s->lookup(a).value());
    EXPECT_TRUE(s->lookup(b).value());

    ASSERT_TRUE(s->endOthers(1, c));
    EXPECT_FALSE(s->lookup(b).value());
    EXPECT_TRUE(s->lookup(c).value());
    ASSERT_TRUE(s->endOthers(1, ""));
    EXPECT_FALSE(s->lookup(c).value());
    // Gone from the table as well, not only from this store's memory.
    for (const auto& t : {a, b, c}) EXPECT_FALSE(f.store()->lookup(t).value());
}

TEST(LoginSessionStore, LastSeenWrittenAtMostOncePerInterval) {
    Fixture f;
    auto s = f.store();
    auto token = *s->create(f.student);
    const std::int64_t start = f.clock;
    f.clock += usecase::kDefaultTouchInterval - 1;
    ASSERT_TRUE(s->lookup(token).value());
    EXPECT_EQ(f.storedLastSeen(), start);
    f.clock += 1;
    ASSERT_TRUE(s->lookup(token).value());
    EXPECT_EQ(f.storedLastSeen(), f.clock);
}

TEST(LoginSessionStore, FreshStoreReadsTheTable) {
    Fixture f;
    auto token = *f.store()->create(f.student);
    f.clock += 3600;
    auto restarted = f.store();
    auto caller = restarted->lookup(token).value();
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->district, "Kota Semarang");
    EXPECT_EQ(f.storedLastSeen(), f.clock);  // the first lookup after a restart writes back
}

TEST(LoginSessionStore, DeletedAccountEndsItsSessions) {
    Fixture f;
    auto s = f.store();
    auto forgotten = *s->create(f.student);
    auto unnoticed = *s->create(f.student);
    ASSERT_TRUE(
        f.db->write([](database::Conn& c) { return c.exec("DELETE FROM users WHERE id = 1"); }));
    // The rows went with the account (foreign key cascade).
    EXPECT_EQ(f.storedLastSeen(), -1);

    s->forgetUser(1);
    EXPECT_FALSE(s->lookup(forgotten).value());
    EXPECT_FALSE(s->lookup(unnoticed).value());

    // Without forgetUser (an account deleted by another path) the cached session ends at
    // its next write-back at the latest.
    const repository::User other = f.anotherStudent();
    auto token = *s->create(other);
    ASSERT_TRUE(
        f.db->write([](database::Conn& c) { return c.exec("DELETE FROM users WHERE id = 2"); }));
    f.clock += usecase::kDefaultTouchInterval;
    EXPECT_FALSE(s->lookup(token).value());
}

namespace {

// Two server nodes on one database: each its own store (and cache), reading the log of ends
// on every lookup.
usecase::cachedLoginSessionStore::Options everyLookup() {
    usecase::cachedLoginSessionStore::Options o;
    o.endsPollInterval = std::chrono::milliseconds(0);
    return o;
}

}  // namespace

TEST(LoginSessionStore, SessionsEndedThroughOneNodeEndOnTheOther) {
    Fixture f;
    const repository::User other = f.anotherStudent();
    auto a = f.store(everyLookup());
    auto b = f.store(everyLookup());
    auto out = *a->create(f.student);
    auto changed = *a->create(f.student);
    auto kept = *a->create(f.student);
    auto bystander = *a->create(other);
    for (const auto& t : {out, changed, kept, bystander}) ASSERT_TRUE(a->lookup(t).value());

    ASSERT_TRUE(b->end(out));  // logout through b
    EXPECT_FALSE(a->lookup(out).value());
    EXPECT_TRUE(a->lookup(changed).value());

    ASSERT_TRUE(b->endOthers(1, kept));  // password changed through b, by the holder of `kept`
    EXPECT_FALSE(a->lookup(changed).value());
    EXPECT_TRUE(a->lookup(kept).value());

    // The account deleted through b: the deletion itself tells the other nodes.
    repository::sqliteUserRepository users(*f.db);
    ASSERT_TRUE(users.Delete(1));
    EXPECT_FALSE(a->lookup(kept).value());
    EXPECT_TRUE(a->lookup(bystander).value());
}

// A node reads a session's row, the session is ended through another node, and the node
// applies that end before caching what it read: it must not cache the session.
TEST(LoginSessionStore, AnEndAppliedWhileTheRowWasReadIsNotUndone) {
    struct RacingRepo : repository::sqliteLoginSessionRepository {
        using sqliteLoginSessionRepository::sqliteLoginSessionRepository;
        std::function<void()> afterGet;
        Result<std::optional<repository::LoginSessionRow>> Get(std::string_view hash) override {
            auto row = sqliteLoginSessionRepository::Get(hash);
            if (auto hook = std::exchange(afterGet, nullptr)) hook();
            return row;
        }
    };
    Fixture f;
    RacingRepo racing(*f.db);
    auto o = everyLookup();
    o.clock = [&] { return f.clock; };
    usecase::cachedLoginSessionStore a(racing, o);
    auto b = f.store(everyLookup());
    auto token = *b->create(f.student);
    auto other = *b->create(f.student);
    ASSERT_TRUE(a.lookup(other).value());  // a has read the log once

    racing.afterGet = [&] {
        ASSERT_TRUE(b->end(token));
        ASSERT_TRUE(a.lookup(other).value());  // a reads the log: the end of `token`
    };
    EXPECT_FALSE(a.lookup(token).value());
    EXPECT_FALSE(a.lookup(token).value());
}

// Requests that go to one node keep the session alive on the other, whose own cache last
// saw it long ago.
TEST(LoginSessionStore, ActivityOnOneNodeKeepsTheSessionAliveOnTheOther) {
    Fixture f;
    usecase::cachedLoginSessionStore::Options noCap;
    noCap.absoluteLifetime = 100 * 24 * 3600;
    auto a = f.store(noCap), b = f.store(noCap);
    auto token = *a->create(f.student);
    for (int i = 0; i < 4; ++i) {
        f.clock += 4 * 3600;
        ASSERT_TRUE(b->lookup(token).value()) << i;
    }
    EXPECT_TRUE(a->lookup(token).value());
    f.clock += usecase::kDefaultIdleLifetime + 1;
    EXPECT_FALSE(a->lookup(token).value());
    EXPECT_FALSE(b->lookup(token).value());
}
