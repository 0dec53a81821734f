#pragma once
// Deployment configuration, read once from the environment at start.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavaro::config {

// A password setting. When the variable is unset, a strong one-time value is generated
// and shown once on the console the first time an account is given it, unless a value
// kept in the database replaces it (keep()); a configured value is never shown or logged.
// Thread-safe: use() and keep() may be called from any worker at once; copies share
// one value.
class SecretSetting {
  public:
    SecretSetting() = default;
    SecretSetting(std::string envName, std::string value);
    // The value, for the code that creates an account with it.
    std::string use() const;
    // True when the variable was unset.
    bool generated() const { return generated_; }
    const std::string& envName() const { return envName_; }
    // Puts a value kept outside the environment (in the database) in place of the
    // generated one. REQUIRES: generated(): a set variable always wins.
    void keep(std::string value) const;

  private:
    struct State {
        std::mutex mu;
        std::string value;  // guarded by mu
        bool kept = false;  // guarded by mu; a kept value is the staff's, not shown here
        std::once_flag shown;
    };
    std::string envName_;
    bool generated_ = false;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Read once by main before any thread starts; read-only afterwards.
struct Config {
    std::string Port = "8080";
    std::string DBPath = "cbt.db";
    // DATABASE_URL: a PostgreSQL connection URL (postgresql://...). Set, the server keeps
    // everything in that database instead of the SQLite file at DBPath, and several servers
    // may share it. It may hold a password: never logged.
    std::string DatabaseURL;
    std::int64_t BusyTimeout = 5000;
    // DB_SYNC: "full" (the default) waits for each commit to reach the disk before a save is
    // acknowledged; "fast" leaves it in the operating system's cache, which a power cut may
    // lose. Any other value is taken as "full", with a warning.
    bool DBSyncFast = false;
    std::string Environment = "production";  // APP_ENV; carried, nothing depends on it
    SecretSetting AdminInitialPassword;
    SecretSetting DefaultStudentPassword;
    SecretSetting DefaultOfficerPassword;

    // Password hashing cost (Argon2id) of student accounts: PASSWORD_HASH_MEMORY_KIB,
    // PASSWORD_HASH_ITERATIONS; of staff and officer accounts: STAFF_PASSWORD_HASH_MEMORY_KIB,
    // STAFF_PASSWORD_HASH_ITERATIONS. 0: the built-in default.
    std::uint64_t PasswordMemoryKiB = 0;
    std::uint64_t PasswordIterations = 0;
    std::uint64_t StaffPasswordMemoryKiB = 0;
    std::uint64_t StaffPasswordIterations = 0;
    // Peers whose X-Forwarded-For is believed (TRUSTED_PROXIES, comma-separated
    // addresses); by default loopback only.
    std::vector<std::string> TrustedProxies{"127.0.0.1", "::1"};
    // Threads that run request handlers (WORKER_THREADS; 0 picks from the core count).
    int WorkerThreads = 0;
    // HTTPS on Port when both are set (TLS_CERT_FILE, TLS_KEY_FILE: PEM files), and a port
    // answering plain HTTP with a redirect to it (HTTP_REDIRECT_PORT, only with HTTPS).
    std::string TLSCertFile;
    std::string TLSKeyFile;
    std::string HTTPRedirectPort;
    // Threads that check login passwords (LOGIN_THREADS): the share of the machine a login
    // storm may take from students already writing.
    int LoginThreads = 1;
    // The longest a login may wait in their queue (LOGIN_QUEUE_WAIT_MS); past it the page is
    // told to ask again.
    int LoginQueueWaitMs = 3000;
};

Config LoadConfig();

}  // namespace kavaro::config
