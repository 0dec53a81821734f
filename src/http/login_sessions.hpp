#pragma once
// Login sessions: a random token in the browser's cookie, only its SHA-256 in table
// login_sessions (so a copy of the database file lets nobody act as a logged-in user),
// and an in-memory cache in front so the guard's lookup is a hash-map hit.
//
// Lifetime: sliding, ended after kDefaultIdleLifetime without any request. An exam day
// runs from early morning into the afternoon with breaks between stages and sittings;
// the exam room polls every few seconds while open, but a proctor's portal or a student
// waiting for the next sitting can stay silent for hours. Twelve idle hours cover the
// longest day, and a login from one morning is still ended by the next.
//
// Rows survive a restart, so a restart does not log out students in the middle of an
// exam. last_seen_at is written back at most once per kDefaultTouchInterval per session,
// not on every request; that write also notices a row that has gone (its account was
// deleted by any path) and ends the cached session.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"
#include "database/database.hpp"
#include "http/guard.hpp"
#include "repository/models.hpp"

namespace kavaro::http {

inline constexpr std::int64_t kDefaultIdleLifetime = 12 * 3600;  // seconds
inline constexpr std::int64_t kDefaultTouchInterval = 5 * 60;    // seconds

class sqliteLoginSessionStore : public LoginSessionStore {
  public:
    struct Options {
        std::int64_t idleLifetime = kDefaultIdleLifetime;
        std::int64_t touchInterval = kDefaultTouchInterval;
        // Unix seconds; replaceable in tests.
        std::function<std::int64_t()> clock;
    };

    explicit sqliteLoginSessionStore(database::Database& db)
        : sqliteLoginSessionStore(db, Options{}) {}
    sqliteLoginSessionStore(database::Database& db, Options opts);

    std::optional<Caller> lookup(std::string_view token) override;

    // Starts a login session for the account (role and trimmed region copied now) and
    // returns the token for the cookie.
    Result<std::string> create(const repository::User& account);

    // Drops the account's sessions from the cache (their rows go with the account
    // through the foreign key).
    void forgetUser(std::int64_t userId);

    // SHA-256 of the token as lower-case hex: the key stored in the table.
    static std::string tokenHash(std::string_view token);

  private:
    struct Entry {
        Caller caller;
        std::int64_t lastSeen = 0;     // last request
        std::int64_t lastWritten = 0;  // last_seen_at as stored
    };

    std::int64_t now() const;
    // Removes expired sessions from the cache and the table (at most once an hour).
    void sweep(database::Conn& c, std::int64_t now);

    database::Database& db_;
    Options opts_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> cache_;
    std::int64_t lastSweep_ = 0;
};

}  // namespace kavaro::http
