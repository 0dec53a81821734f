#pragma once
// Login sessions: a random token in the browser's cookie, its digest in the repository,
// and an in-memory cache in front so the guard's lookup is a hash-map hit.
//
// Lifetime: sliding, ended after kDefaultIdleLifetime without any request. An exam day
// runs from early morning into the afternoon with breaks between stages and sittings;
// the exam room polls every few seconds while open, but a proctor's portal or a student
// waiting for the next sitting can stay silent for hours. Twelve idle hours cover the
// longest day, and a login from one morning is still ended by the next. Besides, no login
// lives longer than kDefaultAbsoluteLifetime, however busy: a monitoring page left polling
// overnight (or a stolen cookie kept alive) ends the next morning all the same. Sixteen
// hours cover a day from 06:00 to 22:00.
//
// A session also ends at logout, and all of an account's other sessions end when its
// password is changed or reset.
//
// Rows survive a restart, so a restart does not log out students in the middle of an
// exam. last_seen_at is written back at most once per kDefaultTouchInterval per session,
// not on every request; that write also notices a row that has gone (its account was
// deleted by any path) and ends the cached session.
//
// Several server nodes may share one database, each with its own cache. A session ended on
// purpose (logout, password change or reset, account deleted) is written to the log of
// ends with its end, and every node reads the log past the last end it has seen at most
// once per endsPollInterval (on the first lookup after it), dropping what the log names
// from its cache. So a session ended through one node is refused by every node within
// about endsPollInterval, while the guard's lookup stays a hash-map hit on all other
// requests. A cached session that looks idle too long is read again before it is ended:
// its requests may have gone to other nodes, which write last_seen_at back.
//
// These rules live here, above the repository, because they are decisions about when a
// login ends; the repository only stores rows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"
#include "repository/login_session_repository.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

inline constexpr std::int64_t kDefaultIdleLifetime = 12 * 3600;      // seconds
inline constexpr std::int64_t kDefaultAbsoluteLifetime = 16 * 3600;  // seconds
inline constexpr std::int64_t kDefaultTouchInterval = 5 * 60;        // seconds
inline constexpr std::chrono::milliseconds kDefaultEndsPollInterval{1000};

// The logged-in caller, copied from the login session.
struct Caller {
    std::int64_t userId = 0;
    std::string username;
    std::string role;
    std::string district;  // the account's cabang at login, trimmed
};

// What the access guard and the account handlers need of login sessions.
class LoginSessionStore {
  public:
    virtual ~LoginSessionStore() = default;
    // The caller of a live login session (extends its sliding lifetime), or nullopt. Never
    // touches a password hash. An error is a storage fault, not a missing session.
    virtual Result<std::optional<Caller>> lookup(std::string_view token) = 0;
    // Starts a login session for the account (role and trimmed district copied now) and
    // returns the token for the cookie.
    virtual Result<std::string> create(const repository::User& account) = 0;
    // Ends the account's sessions cached by this node at once (their rows go with the
    // account through the foreign key, and the deletion tells the other nodes).
    virtual void forgetUser(std::int64_t userId) = 0;
    // Ends the session of this token (logout); no error when there is none.
    virtual Result<void> end(std::string_view token) = 0;
    // Ends every session of the account but the one of keepToken (may be empty): after its
    // password changed, whoever logged in with the old one is out.
    virtual Result<void> endOthers(std::int64_t userId, std::string_view keepToken) = 0;
};

// Thread-safe: every method may be called from any worker at the same time. mu_ guards
// cache_, lastSweep_, endsSeen_ and endsReadAt_; pollMu_ lets one worker at a time read the
// log of ends (the others go on with the cache meanwhile). The repository is called without
// holding mu_.
class cachedLoginSessionStore : public LoginSessionStore {
  public:
    struct Options {
        std::int64_t idleLifetime = kDefaultIdleLifetime;
        std::int64_t absoluteLifetime = kDefaultAbsoluteLifetime;
        std::int64_t touchInterval = kDefaultTouchInterval;
        // How often the log of ends is read (on a monotonic clock; 0 reads it on every
        // lookup).
        std::chrono::milliseconds endsPollInterval = kDefaultEndsPollInterval;
        // Unix seconds; replaceable in tests.
        std::function<std::int64_t()> clock;
    };

    explicit cachedLoginSessionStore(repository::LoginSessionRepository& repo)
        : cachedLoginSessionStore(repo, Options{}) {}
    cachedLoginSessionStore(repository::LoginSessionRepository& repo, Options opts);
    cachedLoginSessionStore(const cachedLoginSessionStore&) = delete;
    cachedLoginSessionStore& operator=(const cachedLoginSessionStore&) = delete;

    Result<std::optional<Caller>> lookup(std::string_view token) override;
    Result<std::string> create(const repository::User& account) override;
    void forgetUser(std::int64_t userId) override;
    Result<void> end(std::string_view token) override;
    Result<void> endOthers(std::int64_t userId, std::string_view keepToken) override;

    // SHA-256 of the token as lower-case hex: the key stored in the table.
    static std::string tokenHash(std::string_view token);

  private:
    struct Entry {
        Caller caller;
        std::int64_t startedAt = 0;    // login
        std::int64_t lastSeen = 0;     // last request
        std::int64_t lastWritten = 0;  // last_seen_at as stored
    };

    std::int64_t now() const;
    bool expired(const Entry& e, std::int64_t t) const;
    // Removes expired sessions from the cache and the table, and old rows of the log of
    // ends (at most once an hour).
    void sweep(std::int64_t now);
    // Reads the log of ends when pollInterval has passed since the last read, and drops
    // what it names from the cache.
    void pollEnds(std::int64_t now);
    // Drops one logged end from the cache. REQUIRES: mu_ held.
    void applyEnd(const repository::LoginSessionEnd& end);

    repository::LoginSessionRepository& repo_;
    const Options opts_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> cache_;  // guarded by mu_; key: token digest
    std::int64_t lastSweep_ = 0;                    // guarded by mu_
    // The last id of the log applied to the cache; -1 until the log was first read.
    std::int64_t endsSeen_ = -1;   // guarded by mu_
    std::int64_t endsReadAt_ = 0;  // guarded by mu_; Unix seconds of the last read
    std::mutex pollMu_;
    // Monotonic nanoseconds before which the log is not read again.
    std::atomic<std::int64_t> nextPoll_{0};
};

}  // namespace kavaro::usecase
