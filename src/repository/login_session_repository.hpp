#pragma once
// The stored half of login sessions: one row per session, keyed by the SHA-256 of its token
// (never the token itself, so a copy of the database file lets nobody act as a logged-in
// user). The lifetime rules and the cache live in usecase/login_sessions.
//
// Stateless: every method is one statement on the shared handle; safe from any worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

struct LoginSessionRow {
    std::string TokenHash;
    std::int64_t UserID = 0;
    std::string Username;
    std::string Role;
    std::string Region;
    std::int64_t LastSeenAt = 0;  // Unix seconds
};

class LoginSessionRepository {
  public:
    virtual ~LoginSessionRepository() = default;
    // nullopt when no row has the digest.
    virtual Result<std::optional<LoginSessionRow>> Get(std::string_view tokenHash) = 0;
    virtual Result<void> Insert(const LoginSessionRow& row) = 0;
    // Sets last_seen_at; false when the row is gone (its account was deleted).
    virtual Result<bool> Touch(std::string_view tokenHash, std::int64_t lastSeenAt) = 0;
    // Removes the rows last seen before the cut-off.
    virtual Result<void> DeleteSeenBefore(std::int64_t cutoff) = 0;
};

class sqliteLoginSessionRepository : public LoginSessionRepository {
  public:
    explicit sqliteLoginSessionRepository(database::Database& db) : db_(db) {}
    Result<std::optional<LoginSessionRow>> Get(std::string_view tokenHash) override;
    Result<void> Insert(const LoginSessionRow& row) override;
    Result<bool> Touch(std::string_view tokenHash, std::int64_t lastSeenAt) override;
    Result<void> DeleteSeenBefore(std::int64_t cutoff) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository
