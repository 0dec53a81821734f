#pragma once
// Deployment configuration, read once from the environment at start.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavaro::config {

// A password setting. When the variable is unset, a strong one-time value is generated
// and shown once on the console the first time an account is given it; a configured
// value is never shown or logged.
// Thread-safe: use() may be called from any worker at once (the once_flag shows a
// generated value exactly once); the value never changes after construction.
class SecretSetting {
public:
    SecretSetting() = default;
    SecretSetting(std::string envName, std::string value);
    // The value, for the code that creates an account with it.
    const std::string& use() const;
    bool generated() const { return generated_; }

private:
    std::string envName_;
    std::string value_;
    bool generated_ = false;
    std::shared_ptr<std::once_flag> shown_ = std::make_shared<std::once_flag>();
};

// Read once by main before any thread starts; read-only afterwards.
struct Config {
    std::string Port = "8080";
    std::string DBPath = "cbt.db";
    std::int64_t BusyTimeout = 5000;
    std::string Environment = "production";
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
};

Config LoadConfig();

}  // namespace kavaro::config
