/*
 * Keeps login session rows and pairs their deliberate removal with an entry in the log of ends.
 * Delete and DeleteForUser remove rows first and write to the log only if something was removed,
 * while DeleteExpired removes rows without logging them and prunes old log entries. Get returns a
 * session together with the log's position, and EndsAfter and LastEnd let a caller follow the log
 * from there.
 */
#include "repository/login_session_repository.hpp"

namespace kavaro::repository {

Result<std::optional<LoginSessionRow>> sqliteLoginSessionRepository::Get(
    std::string_view tokenHash) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<LoginSessionRow>> {
        // The log position is read in the same statement as the session, so no end can slip in
        // between two reads. If last_id is 7 here, a later end of this session has a higher number
        // and EndsAfter(7) will list it.
        auto q = c.query(
            "SELECT user_id, username, role, region, last_seen_at, started_at, "
            "(SELECT last_id FROM login_end_clock WHERE id = 1) FROM login_sessions "
            "WHERE token_hash = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(tokenHash);
        std::optional<LoginSessionRow> row;
        if (q->next())
            row = LoginSessionRow{std::string(tokenHash),
                                  q->i64(0),
                                  q->text(1),
                                  q->text(2),
                                  q->text(3),
                                  q->i64(4),
                                  q->i64(5),
                                  q->i64(6)};
        if (q->error()) return std::unexpected(*q->error());
        return row;
    });
}

Result<void> sqliteLoginSessionRepository::Insert(const LoginSessionRow& row) {
    return db_.write([&](database::Conn& c) {
        // District is stored in the region column, as Get reads it back. EndsSeen is not written,
        // since it belongs to a read and not to the session.
        return c.exec(
            "INSERT INTO login_sessions (token_hash, user_id, username, role, region, "
            "last_seen_at, started_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            row.TokenHash, row.UserID, row.Username, row.Role, row.District, row.LastSeenAt,
            row.StartedAt);
    });
}

Result<bool> sqliteLoginSessionRepository::Touch(std::string_view tokenHash,
                                                 std::int64_t lastSeenAt) {
    return db_.write([&](database::Conn& c) -> Result<bool> {
        auto r = c.exec("UPDATE login_sessions SET last_seen_at = ? WHERE token_hash = ?",
                        lastSeenAt, tokenHash);
        if (!r) return std::unexpected(r.error());
        // An UPDATE that matches nothing is not an error, so the change count is what tells a
        // missing session from a touched one.
        return c.changes() > 0;
    });
}

Result<void> sqliteLoginSessionRepository::DeleteExpired(std::int64_t idleCutoff,
                                                         std::int64_t startCutoff,
                                                         std::int64_t endsCutoff) {
    // Sessions that end by their lifetime end alike on every node: no log row.
    return db_.write([&](database::Conn& c) -> Result<void> {
        // Both limits are strict. With startCutoff 1000 a session started at 999 goes and one
        // started at 1000 stays; a started_at of 0 means the start is unknown, so only the idle
        // limit applies to it.
        if (auto r =
                c.exec("DELETE FROM login_sessions WHERE last_seen_at < ? OR (started_at > 0 AND "
                       "started_at < ?)",
                       idleCutoff, startCutoff);
            !r)
            return r;
        return database::loginEnds::prune(c, endsCutoff);
    });
}

Result<void> sqliteLoginSessionRepository::Delete(std::string_view tokenHash, std::int64_t now) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        if (auto r = c.exec("DELETE FROM login_sessions WHERE token_hash = ?", tokenHash); !r)
            return r;
        // No row, nothing any node could hold: a stray cookie adds nothing to the log.
        if (c.changes() == 0) return {};
        return database::loginEnds::endSession(c, tokenHash, now);
    });
}

Result<void> sqliteLoginSessionRepository::DeleteForUser(std::int64_t userId,
                                                         std::string_view keepHash,
                                                         std::int64_t now) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // Stored digests are not empty, so an empty keepHash differs from each of them and one
        // statement serves both cases.
        if (auto r = c.exec("DELETE FROM login_sessions WHERE user_id = ? AND token_hash <> ?",
                            userId, keepHash);
            !r)
            return r;
        // The count refers to the DELETE just run, so it has to be read before any other
        // statement. With no session removed there is no end to announce.
        if (c.changes() == 0) return {};
        return database::loginEnds::endAccount(c, userId, keepHash, now);
    });
}

Result<std::vector<LoginSessionEnd>> sqliteLoginSessionRepository::EndsAfter(std::int64_t after) {
    return db_.read([&](database::Conn& c) { return database::loginEnds::after(c, after); });
}

Result<std::int64_t> sqliteLoginSessionRepository::LastEnd() {
    return db_.read([&](database::Conn& c) { return database::loginEnds::last(c); });
}

}  // namespace kavaro::repository
