/*
 * Fills a Config from environment variables, where an empty variable counts as unset and most
 * settings then keep the default from the struct. Passwords become SecretSetting objects, which
 * make up a value when none is given. Copies of a setting share one state, so a value put in by
 * keep() is what use() returns from every copy.
 */
#include "config/config.hpp"

#include <sodium.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/log.hpp"

namespace kavaro::config {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The whole text must be a number. "12ms" fails but has already written 12 to out, so read out
// only when the result is true. The plus sign is dropped first because from_chars does not take
// one.
template <class T>
bool parseInt(std::string_view s, T& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && !s.empty();
}

// 20 characters from an alphabet without look-alikes: about 100 bits.
std::string generatePassword() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    // Needed before the first random draw; calling it again later does no harm.
    if (sodium_init() < 0) log::fatal("libsodium could not be initialised");
    std::string out;
    // randombytes_uniform picks each index with equal chance, which a plain remainder of a random
    // number would not.
    for (int i = 0; i < 20; ++i)
        out.push_back(kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))]);
    return out;
}

SecretSetting secret(const char* name) { return SecretSetting(name, env(name)); }

}  // namespace

SecretSetting::SecretSetting(std::string envName, std::string value)
    : envName_(std::move(envName)) {
    // No lock: no copy of this object exists yet, so no other thread can reach the state.
    state_->value = std::move(value);
    if (state_->value.empty()) {
        state_->value = generatePassword();
        generated_ = true;
    }
}

// Value and flag are read together under the lock, and logging happens after it is released. The
// once flag sits in the shared state, so the password is shown once for all copies together.
std::string SecretSetting::use() const {
    std::string value;
    bool kept = false;
    {
        std::lock_guard lock(state_->mu);
        value = state_->value;
        kept = state_->kept;
    }
    if (generated_ && !kept) {
        std::call_once(state_->shown, [&] {
            log::warn(envName_ +
                      " is not set; accounts created with it in this run get the "
                      "generated password " +
                      value + " (shown once; set " + envName_ + " to choose it)");
        });
    }
    return value;
}

// Const because it changes the shared state and not the object itself. An empty value is ignored,
// so the generated password stays in force.
void SecretSetting::keep(std::string value) const {
    if (!generated_ || value.empty()) return;
    std::lock_guard lock(state_->mu);
    state_->value = std::move(value);
    state_->kept = true;
}

Config LoadConfig() {
    Config c;
    if (auto v = env("APP_PORT"); !v.empty()) c.Port = v;
    if (auto v = env("DB_PATH"); !v.empty()) c.DBPath = v;
    c.DatabaseURL = env("DATABASE_URL");
    if (auto v = env("DB_BUSY_TIMEOUT"); !v.empty()) {
        std::int64_t ms = 0;
        // Text that is no whole number falls back to 5000; a zero or negative number is taken as
        // given.
        c.BusyTimeout = parseInt(v, ms) ? ms : 5000;
    }
    if (auto v = env("DB_SYNC"); !v.empty()) {
        c.DBSyncFast = v == "fast";
        if (v != "fast" && v != "full")
            log::warn("DB_SYNC=" + v + " is neither \"full\" nor \"fast\": using full");
    }
    if (auto v = env("APP_ENV"); !v.empty()) c.Environment = v;
    c.AdminInitialPassword = secret("ADMIN_INITIAL_PASSWORD");
    c.DefaultStudentPassword = secret("DEFAULT_STUDENT_PASSWORD");
    c.DefaultOfficerPassword = secret("DEFAULT_OFFICER_PASSWORD");

    // Shared by the four reads below. A failed parse may leave a number in it, but that is never
    // stored, as each assignment depends on its own parse.
    std::uint64_t n = 0;
    if (parseInt(env("PASSWORD_HASH_MEMORY_KIB"), n)) c.PasswordMemoryKiB = n;
    if (parseInt(env("PASSWORD_HASH_ITERATIONS"), n)) c.PasswordIterations = n;
    if (parseInt(env("STAFF_PASSWORD_HASH_MEMORY_KIB"), n)) c.StaffPasswordMemoryKiB = n;
    if (parseInt(env("STAFF_PASSWORD_HASH_ITERATIONS"), n)) c.StaffPasswordIterations = n;
    if (auto v = env("TRUSTED_PROXIES"); !v.empty()) {
        // The list replaces the loopback defaults, so a deployment that still wants them must name
        // them too.
        c.TrustedProxies.clear();
        std::string_view rest = v;
        while (!rest.empty()) {
            // Without a comma, find gives npos and substr takes all the rest. "a, b,," yields "a"
            // and "b": spaces are stripped and empty items skipped.
            auto comma = rest.find(',');
            auto item = rest.substr(0, comma);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
            if (!item.empty()) c.TrustedProxies.emplace_back(item);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    c.TLSCertFile = env("TLS_CERT_FILE");
    c.TLSKeyFile = env("TLS_KEY_FILE");
    c.HTTPRedirectPort = env("HTTP_REDIRECT_PORT");
    // Zero, negative and unreadable numbers leave the defaults in place.
    int w = 0;
    if (parseInt(env("WORKER_THREADS"), w) && w > 0) c.WorkerThreads = w;
    if (parseInt(env("LOGIN_THREADS"), w) && w > 0) c.LoginThreads = w;
    if (parseInt(env("LOGIN_QUEUE_WAIT_MS"), w) && w > 0) c.LoginQueueWaitMs = w;
    return c;
}

}  // namespace kavaro::config
