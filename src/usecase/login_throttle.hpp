#pragma once
// Slows down password guessing: failed logins are counted per username and per client
// address in leaky buckets, and a login is refused (before any password check) while
// either bucket is full.
//
// Per username: 5 failures at once, then one more every minute. Students share a default
// password and their usernames are student numbers, so a guesser tries many usernames
// from one place: the address bucket holds that to 60 failures at once, then one more
// every 10 seconds. A lab of 40 computers behind one address still logs in together
// (successes cost nothing; even every student mistyping once stays under 60), and a
// student whose classmate keeps guessing at his username waits at most a minute.
// A success empties its username's bucket, not its address's (an attacker's own account
// would otherwise reset his address).
//
// The buckets are kept in the database, so every server node on it counts the same
// guesses: a cluster gives one username or address no more guesses than one server. An
// attempt reads its two buckets; a failure adds to both in one write that computes from
// the stored values, so failures on several nodes at once all count. While both buckets are
// less than half full an attempt writes nothing before its password check (a login storm
// of students who type their password right costs one read each); once one is at least
// half full, the attempt takes its place in both buckets before the check, in one write
// that refuses when either is full, so that concurrent attempts on several nodes cannot
// all pass the last free place; a success gives the place back. So a full bucket holds
// exactly, and only a quiet bucket that fills up at once from several nodes may take the
// password checks already running elsewhere on top of its burst.
//
// Thread-safe: any worker may call every method; the buckets are the repository's, and
// nextPrune_ is atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "repository/login_throttle_repository.hpp"

namespace kavaro::usecase {

class LoginThrottle {
  public:
    struct Limits {
        double burst;           // failures held before refusing
        double secondsPerSlot;  // time after which one more failure is allowed
    };
    struct Options {
        Limits perUser{5, 60};
        Limits perAddress{60, 10};
        // Unix seconds (fractions allowed); replaceable in tests.
        std::function<double()> clock;
    };

    // One login attempt, from begin() to the call that says how it went.
    struct Attempt {
        // Seconds until a login for this username from this address may be tried again;
        // set when it may not be tried now (nothing else is to be called then).
        std::optional<std::int64_t> wait;
        std::string userKey, addressKey;
        bool counted = false;   // already added to both buckets (taken back on a success)
        bool userHeld = false;  // the username's bucket held failures (emptied on a success)
    };

    explicit LoginThrottle(repository::LoginThrottleRepository& repo)
        : LoginThrottle(repo, Options{}) {}
    LoginThrottle(repository::LoginThrottleRepository& repo, Options opts);
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // Starts an attempt for this username from this address. An error is a storage fault.
    Result<Attempt> begin(std::string_view username, std::string_view address);
    // The password was wrong (or the account unknown).
    void failed(const Attempt& a);
    // The login succeeded: the username's bucket is emptied.
    void succeeded(const Attempt& a);
    // The attempt ended in a fault: it counts for nothing.
    void abandoned(const Attempt& a);

  private:
    double now() const;
    repository::BucketStep userStep(const Attempt& a) const;
    repository::BucketStep addressStep(const Attempt& a) const;

    repository::LoginThrottleRepository& repo_;
    const Options opts_;
    std::atomic<std::int64_t> nextPrune_{0};  // Unix milliseconds
};

// The refusal's text: "Terlalu banyak percobaan masuk. Coba lagi dalam N menit." (N whole
// minutes, rounded up, at least 1).
std::string throttledMessage(std::int64_t waitSeconds);

}  // namespace kavaro::usecase
