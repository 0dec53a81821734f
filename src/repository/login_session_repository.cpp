#include "repository/login_session_repository.hpp"

namespace kavaro::repository {

Result<std::optional<LoginSessionRow>> sqliteLoginSessionRepository::Get(
    std::string_view tokenHash) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<LoginSessionRow>> {
        auto q = c.query(
            "SELECT user_id, username, role, region, last_seen_at FROM login_sessions "
            "WHERE token_hash = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(tokenHash);
        std::optional<LoginSessionRow> row;
        if (q->next())
            row = LoginSessionRow{
                std::string(tokenHash), q->i64(0), q->text(1), q->text(2), q->text(3), q->i64(4)};
        if (q->error()) return std::unexpected(*q->error());
        return row;
    });
}

Result<void> sqliteLoginSessionRepository::Insert(const LoginSessionRow& row) {
    return db_.write([&](database::Conn& c) {
        return c.exec(
            "INSERT INTO login_sessions (token_hash, user_id, username, role, region, "
            "last_seen_at) VALUES (?, ?, ?, ?, ?, ?)",
            row.TokenHash, row.UserID, row.Username, row.Role, row.Region, row.LastSeenAt);
    });
}

Result<bool> sqliteLoginSessionRepository::Touch(std::string_view tokenHash,
                                                 std::int64_t lastSeenAt) {
    return db_.write([&](database::Conn& c) -> Result<bool> {
        auto r = c.exec("UPDATE login_sessions SET last_seen_at = ? WHERE token_hash = ?",
                        lastSeenAt, tokenHash);
        if (!r) return std::unexpected(r.error());
        return c.changes() > 0;
    });
}

Result<void> sqliteLoginSessionRepository::DeleteSeenBefore(std::int64_t cutoff) {
    return db_.write([&](database::Conn& c) {
        return c.exec("DELETE FROM login_sessions WHERE last_seen_at < ?", cutoff);
    });
}

}  // namespace kavaro::repository
