#pragma once
// The stored half of the login throttle: leaky buckets of failed logins, shared by every
// server node on the database. A bucket is one row keyed by a text (the throttle's choice)
// holding the moment it will be empty again, in Unix milliseconds; its level at time t is
// (empty_at - t) / drainMs failures when positive. Adding a failure is then one
// statement that computes from the stored value, so two nodes adding at once both count.
// The throttle's rules (limits, messages, when to reserve) live in usecase/login_throttle.
//
// Stateless: every method is one statement or one transaction on the shared handle; safe
// from any worker.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

// One failure added to (or taken from) one bucket.
struct BucketStep {
    std::string Key;
    std::int64_t DrainMs = 0;  // how long one failure takes to drain
    std::int64_t CapMs = 0;    // burst × DrainMs: the fullest the bucket gets
};

class LoginThrottleRepository {
  public:
    virtual ~LoginThrottleRepository() = default;
    // The empty_at of each key, in order; 0 for a key with no row.
    virtual Result<std::vector<std::int64_t>> EmptyAt(std::span<const std::string> keys) = 0;
    // Adds one failure to every bucket, each capped at its burst, in one transaction.
    virtual Result<void> Add(std::span<const BucketStep> steps, std::int64_t nowMs) = 0;
    // Adds one failure to every bucket only when every one of them takes one more without
    // passing its burst; all or none, in one transaction. False when one was full.
    virtual Result<bool> AddIfRoom(std::span<const BucketStep> steps, std::int64_t nowMs) = 0;
    // Takes one failure back from every bucket (an attempt that was counted ahead and then
    // turned out not to be a failure), in one transaction.
    virtual Result<void> TakeBack(std::span<const BucketStep> steps) = 0;
    // Empties the bucket of `emptyKey` and takes one failure back from every bucket of
    // `back`, in one transaction.
    virtual Result<void> EmptyAndTakeBack(const std::string& emptyKey,
                                          std::span<const BucketStep> back) = 0;
    // Removes the rows of buckets empty by nowMs.
    virtual Result<void> Prune(std::int64_t nowMs) = 0;
};

class sqliteLoginThrottleRepository : public LoginThrottleRepository {
  public:
    explicit sqliteLoginThrottleRepository(database::Database& db) : db_(db) {}
    Result<std::vector<std::int64_t>> EmptyAt(std::span<const std::string> keys) override;
    Result<void> Add(std::span<const BucketStep> steps, std::int64_t nowMs) override;
    Result<bool> AddIfRoom(std::span<const BucketStep> steps, std::int64_t nowMs) override;
    Result<void> TakeBack(std::span<const BucketStep> steps) override;
    Result<void> EmptyAndTakeBack(const std::string& emptyKey,
                                  std::span<const BucketStep> back) override;
    Result<void> Prune(std::int64_t nowMs) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository
