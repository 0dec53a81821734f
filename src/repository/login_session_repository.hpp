#pragma once
// The stored half of login sessions: one row per session, keyed by the SHA-256 of its token
// (never the token itself, so a copy of the database file lets nobody act as a logged-in
// user). The lifetime rules and the cache live in usecase/login_sessions.
//
// Ending a session on purpose also writes its row in the log of ends (database/login_ends),
// in the same transaction, so every server node on the database learns of it.
//
// Stateless: every method is one transaction on the shared handle; safe from any worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "database/login_ends.hpp"

namespace kavaro::repository {

struct LoginSessionRow {
    std::string TokenHash;
    std::int64_t UserID = 0;
    std::string Username;
    std::string Role;
    std::string District;
    std::int64_t LastSeenAt = 0;  // Unix seconds
    std::int64_t StartedAt = 0;   // Unix seconds of the login; 0 in rows older than the column
    // Get only: the last id of the log of ends as the same read saw it. An end of this
    // session, if one comes, is numbered after it.
    std::int64_t EndsSeen = 0;
};

using LoginSessionEnd = database::loginEnds::End;

class LoginSessionRepository {
  public:
    virtual ~LoginSessionRepository() = default;
    // nullopt when no row has the digest.
    virtual Result<std::optional<LoginSessionRow>> Get(std::string_view tokenHash) = 0;
    virtual Result<void> Insert(const LoginSessionRow& row) = 0;
    // Sets last_seen_at; false when the row is gone (its account was deleted).
    virtual Result<bool> Touch(std::string_view tokenHash, std::int64_t lastSeenAt) = 0;
    // Removes the rows last seen before idleCutoff or started before startCutoff, and the
    // log's ends written before endsCutoff.
    virtual Result<void> DeleteExpired(std::int64_t idleCutoff, std::int64_t startCutoff,
                                       std::int64_t endsCutoff) = 0;
    // Removes the row and logs its end (at `now`, Unix seconds).
    virtual Result<void> Delete(std::string_view tokenHash, std::int64_t now) = 0;
    // Removes the account's rows except the one with keepHash (none kept when empty), and
    // logs the end.
    virtual Result<void> DeleteForUser(std::int64_t userId, std::string_view keepHash,
                                       std::int64_t now) = 0;
    // The logged ends numbered after `after`, in order.
    virtual Result<std::vector<LoginSessionEnd>> EndsAfter(std::int64_t after) = 0;
    // The last id of the log (0 before the first end).
    virtual Result<std::int64_t> LastEnd() = 0;
};

class sqliteLoginSessionRepository : public LoginSessionRepository {
  public:
    explicit sqliteLoginSessionRepository(database::Database& db) : db_(db) {}
    Result<std::optional<LoginSessionRow>> Get(std::string_view tokenHash) override;
    Result<void> Insert(const LoginSessionRow& row) override;
    Result<bool> Touch(std::string_view tokenHash, std::int64_t lastSeenAt) override;
    Result<void> DeleteExpired(std::int64_t idleCutoff, std::int64_t startCutoff,
                               std::int64_t endsCutoff) override;
    Result<void> Delete(std::string_view tokenHash, std::int64_t now) override;
    Result<void> DeleteForUser(std::int64_t userId, std::string_view keepHash,
                               std::int64_t now) override;
    Result<std::vector<LoginSessionEnd>> EndsAfter(std::int64_t after) override;
    Result<std::int64_t> LastEnd() override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository
