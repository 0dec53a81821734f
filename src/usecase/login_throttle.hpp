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
// Thread-safe: every method may be called from any worker; mu_ guards everything.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

    LoginThrottle() : LoginThrottle(Options{}) {}
    explicit LoginThrottle(Options opts);
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // Seconds until a login for this username from this address may be tried again; nullopt
    // when it may be tried now.
    std::optional<std::int64_t> wait(std::string_view username, std::string_view address);
    void failed(std::string_view username, std::string_view address);
    void succeeded(std::string_view username);

  private:
    struct Bucket {
        double level = 0;  // failures still held
        double at = 0;     // when level was last brought up to date
    };
    double now() const;
    // Drains the bucket to `t`; true when it is empty afterwards.
    static bool drain(Bucket& b, const Limits& l, double t);
    // Seconds until the bucket takes one more failure (0 when it does now).
    static double until(const Bucket& b, const Limits& l);
    void add(std::unordered_map<std::string, Bucket>& map, std::string_view key, const Limits& l,
             double t);
    // Drops empty buckets when a map has grown (many usernames or addresses tried).
    void prune(std::unordered_map<std::string, Bucket>& map, const Limits& l, double t);

    const Options opts_;
    std::mutex mu_;
    std::unordered_map<std::string, Bucket> users_;      // guarded by mu_
    std::unordered_map<std::string, Bucket> addresses_;  // guarded by mu_
};

// The refusal's text: "Terlalu banyak percobaan masuk. Coba lagi dalam N menit." (N whole
// minutes, rounded up, at least 1).
std::string throttledMessage(std::int64_t waitSeconds);

}  // namespace kavaro::usecase
