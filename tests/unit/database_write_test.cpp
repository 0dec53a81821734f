// Grouped writes: writes queued behind the writer are committed together, but each keeps
// its own outcome (value, error, exception) and a failing one undoes only its own rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "database/database.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

// Each test builds its own directory from the process id and the running test's name, so tests run
// side by side do not share a file. It has to be created inside a TEST body, because
// current_test_info() is null elsewhere.
struct Fixture {
    fs::path dir = fs::temp_directory_path() /
                   ("kavaro-dbw-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<database::Database> db;

    Fixture() {
        // A directory left behind by an aborted run would still hold the items table, and the
        // CREATE TABLE below would then fail.
        fs::remove_all(dir);
        fs::create_directories(dir);
        db = std::move(*database::Database::Open((dir / "t.db").string(), 5000, 4));
        // SQLite cannot switch to WAL inside a transaction, so this script must not move into
        // db->write, whose callbacks run in one.
        EXPECT_TRUE(db->exclusive([](database::Conn& c) {
            return c.execScript(
                "PRAGMA journal_mode = WAL;"
                "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);");
        }));
    }
    ~Fixture() {
        // Members are destroyed only after this body ends, so the database is closed by hand
        // before its files are deleted.
        db.reset();
        fs::remove_all(dir);
    }

    Result<std::int64_t> insert(database::Conn& c, const std::string& name) {
        // A name already stored comes back as the error of the UNIQUE constraint, not as an
        // exception.
        if (auto r = c.exec("INSERT INTO items (name) VALUES (?)", name); !r)
            return std::unexpected(r.error());
        // SQLite keeps the last row id per connection, so it has to be read from the same c,
        // before another insert runs on it.
        return c.lastInsertId();
    }
    std::set<std::string> names() {
        return *db->read([](database::Conn& c) -> Result<std::set<std::string>> {
            auto q = c.query("SELECT name FROM items");
            if (!q) return std::unexpected(q.error());
            std::set<std::string> out;
            while (q->next()) out.insert(q->text(0));
            return out;
        });
    }
};

// Waits for a state the test itself brings about; the bound only keeps a broken build
// from hanging the suite.
template <class Pred>
bool eventually(Pred pred) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        // The predicate is tested before the clock, so a state already reached returns true
        // without any wait.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// What a callback does after its insert: returns the id, returns an error of its own, passes on
// the insert's error, or throws.
enum class Outcome { Commit, FailValue, SqlError, Throw };

struct Case {
    std::string name;
    Outcome outcome;
};

}  // namespace

TEST(GroupedWrites, EachQueuedWriteKeepsItsOwnOutcome) {
    Fixture f;
    // The first write holds the writer until the others are queued behind it, so they
    // form one group.
    std::atomic<bool> holding{false}, release{false};
    std::thread first([&] {
        auto r = f.db->write([&](database::Conn& c) -> Result<std::int64_t> {
            // Set from inside the callback, so the main thread starts the other writers only once
            // this one really has the writer.
            holding = true;
            while (!release) std::this_thread::yield();
            return f.insert(c, "first");
        });
        EXPECT_TRUE(r);
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));

    // The case named "first" repeats the name inserted by the holding write, which runs before the
    // group, so its insert breaks the UNIQUE rule whatever order the threads queue in.
    const std::vector<Case> cases = {
        {"kept-1", Outcome::Commit}, {"refused", Outcome::FailValue},
        {"kept-2", Outcome::Commit}, {"first", Outcome::SqlError},  // UNIQUE violation
        {"thrower", Outcome::Throw}, {"kept-3", Outcome::Commit},
    };
    struct Got {
        Result<std::int64_t> result = 0;
        bool threw = false;
    };
    // Sized before the threads start and not resized while they run, so each thread can fill its
    // own element without a lock.
    std::vector<Got> got(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is captured by value because the loop goes on changing i; what is captured by
        // reference outlives the joins below.
        threads.emplace_back([&, i] {
            const Case& k = cases[i];
            try {
                got[i].result = f.db->write([&](database::Conn& c) -> Result<std::int64_t> {
                    // Every case writes its row first, so a rollback has something to undo.
                    auto id = f.insert(c, k.name);
                    if (k.outcome == Outcome::FailValue) return fail("ditolak");
                    if (k.outcome == Outcome::Throw) throw std::runtime_error("boom");
                    return id;
                });
            } catch (const std::runtime_error&) {
                // The exception has to surface in the thread that called write. It is caught here
                // because one leaving a thread function would end the process.
                got[i].threw = true;
            }
        });
    }
    // The write being held is not counted as pending: seven are under way, and the count waited
    // for is 6.
    ASSERT_TRUE(eventually([&] { return f.db->pendingWrites() == cases.size(); }));
    release = true;
    // All threads are joined before got is read, which makes their writes to it visible here.
    first.join();
    for (auto& t : threads) t.join();

    std::set<std::string> expected = {"first"};
    std::set<std::int64_t> ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        switch (cases[i].outcome) {
            case Outcome::Commit:
                ASSERT_TRUE(got[i].result) << got[i].result.error().message;
                // insert().second is false for an id already in the set, so two writes given the
                // same row id fail here.
                EXPECT_TRUE(ids.insert(*got[i].result).second) << "row id given twice";
                expected.insert(cases[i].name);
                break;
            case Outcome::FailValue:
                ASSERT_FALSE(got[i].result);
                EXPECT_EQ(got[i].result.error().message, "ditolak");
                break;
            case Outcome::SqlError:
                ASSERT_FALSE(got[i].result);
                EXPECT_EQ(got[i].result.error().message, "UNIQUE constraint failed: items.name");
                break;
            case Outcome::Throw:
                EXPECT_TRUE(got[i].threw);
                break;
        }
    }
    // Comparing the whole set catches both a lost row and one left by a failed write: exactly
    // first, kept-1, kept-2 and kept-3 remain.
    EXPECT_EQ(f.names(), expected);
    // Each returned id is the row of the write that got it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].outcome != Outcome::Commit) continue;
        auto name = f.db->read([&](database::Conn& c) -> Result<std::string> {
            auto q = c.query("SELECT name FROM items WHERE id = ?");
            if (!q) return std::unexpected(q.error());
            q->bind(*got[i].result);
            // A missing row reads as an empty string, which matches no case name and so fails the
            // comparison.
            return q->next() ? q->text(0) : std::string();
        });
        EXPECT_EQ(*name, cases[i].name);
    }
}

// The same rollback rules with nothing queued: one refused write and one throwing write, each
// alone, followed by normal ones.
TEST(GroupedWrites, LoneWriteRollsBackAndLeavesTheConnectionUsable) {
    Fixture f;
    auto refused = f.db->write([&](database::Conn& c) -> Result<std::int64_t> {
        (void)f.insert(c, "refused");
        return fail("ditolak");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "ditolak");
    EXPECT_THROW(f.db->write([&](database::Conn& c) -> Result<std::int64_t> {
        (void)f.insert(c, "thrown");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    // The next writes on the pool's connections start their own transactions.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(
            f.db->write([&](database::Conn& c) { return f.insert(c, "ok" + std::to_string(i)); }));
    auto names = f.names();
    EXPECT_EQ(names.size(), 8u);
    EXPECT_FALSE(names.count("refused"));
    EXPECT_FALSE(names.count("thrown"));
}

TEST(GroupedWrites, ConcurrentWritersLoseNothingAndGetTheirOwnIds) {
    Fixture f;
    constexpr int kThreads = 8, kWrites = 150;
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                // Names such as "t3-17" are unique across threads, so the UNIQUE constraint cannot
                // be the cause of a failure.
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                auto id = f.db->write([&](database::Conn& c) { return f.insert(c, name); });
                // ASSERT returns from this lambda only, so one failing thread stops while the
                // others finish and can be joined.
                ASSERT_TRUE(id) << id.error().message;
                got[t].push_back({*id, name});
            }
        });
    for (auto& t : threads) t.join();

    auto stored = *f.db->read([](database::Conn& c) -> Result<std::map<std::int64_t, std::string>> {
        auto q = c.query("SELECT id, name FROM items");
        if (!q) return std::unexpected(q.error());
        std::map<std::int64_t, std::string> out;
        while (q->next()) out[q->i64(0)] = q->text(1);
        return out;
    });
    // 8 threads with 150 writes each make 1200 rows.
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kWrites));
    // An id that was never stored makes operator[] yield an empty name, which fails the
    // comparison.
    for (const auto& list : got)
        for (const auto& [id, name] : list) EXPECT_EQ(stored[id], name);
}

// Every connection the pool opens, not only the first, waits for the disk at commit unless
// the database was opened for speed.
TEST(DatabaseDurability, EveryPooledConnectionSyncsAsChosen) {
    const fs::path dir = fs::temp_directory_path() / ("kavaro-sync-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // SQLite reports synchronous FULL as 2 and NORMAL as 1. The setting belongs to a connection
    // and is not saved in the file, so both rounds can use the same t.db.
    for (auto [durability, want] : {std::pair{database::Durability::Full, 2},
                                    std::pair{database::Durability::Fast, 1}}) {
        auto db = std::move(*database::Database::Open((dir / "t.db").string(), 5000, 3, durability));
        // Keeping the leases forces acquire() to hand out a different connection each time.
        // Declared after db, they are also given back before it closes.
        std::vector<database::Lease> held;
        for (int i = 0; i < 3; ++i) {
            auto lease = db->acquire();
            ASSERT_TRUE(lease.has_value());
            auto q = (*lease)->query("PRAGMA synchronous");
            ASSERT_TRUE(q.has_value());
            ASSERT_TRUE(q->next());
            EXPECT_EQ(q->i64(0), want) << "connection " << i;
            held.push_back(std::move(*lease));
        }
    }
    fs::remove_all(dir);
}
