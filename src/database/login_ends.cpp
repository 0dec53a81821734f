/*
 * Writes and reads the numbered log of ended sessions. Both kinds of end go through one append,
 * which takes a number from the clock row and stores the event under it; a reader then passes the
 * last number it saw to get what came after.
 */
#include "database/login_ends.hpp"

namespace kavaro::database::loginEnds {
namespace {

Result<void> append(Conn& c, std::string_view tokenHash, std::int64_t userId,
                    std::string_view keepHash, std::int64_t now) {
    // Must run before the insert: with last_id at 7 this makes it 8, and the subselect below then
    // stores the row as 8.
    if (auto r = c.exec("UPDATE login_end_clock SET last_id = last_id + 1 WHERE id = 1"); !r)
        return wrap("failed to number the end of login sessions: ", r.error());
    if (auto r =
            c.exec("INSERT INTO login_session_ends (id, token_hash, user_id, keep_hash, ended_at) "
                   "VALUES ((SELECT last_id FROM login_end_clock WHERE id = 1), ?, ?, ?, ?)",
                   tokenHash, userId, keepHash, now);
        !r)
        return wrap("failed to record the end of login sessions: ", r.error());
    return {};
}

}  // namespace

Result<void> endSession(Conn& c, std::string_view tokenHash, std::int64_t now) {
    // User id 0 and an empty keepHash mark the row as a single session's end.
    return append(c, tokenHash, 0, "", now);
}

Result<void> endAccount(Conn& c, std::int64_t userId, std::string_view keepHash, std::int64_t now) {
    return append(c, "", userId, keepHash, now);
}

Result<std::vector<End>> after(Conn& c, std::int64_t after) {
    auto q = c.query(
        "SELECT id, token_hash, user_id, keep_hash FROM login_session_ends WHERE id > ? "
        "ORDER BY id");
    if (!q) return std::unexpected(q.error());
    q->bind(after);
    std::vector<End> out;
    while (q->next()) out.push_back(End{q->i64(0), q->text(1), q->i64(2), q->text(3)});
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

Result<std::int64_t> last(Conn& c) {
    auto q = c.query("SELECT last_id FROM login_end_clock WHERE id = 1");
    if (!q) return std::unexpected(q.error());
    std::int64_t id = 0;
    if (q->next()) id = q->i64(0);
    if (q->error()) return std::unexpected(*q->error());
    return id;
}

// The clock row stays, so numbering goes on upwards even after the log is emptied.
Result<void> prune(Conn& c, std::int64_t before) {
    return c.exec("DELETE FROM login_session_ends WHERE ended_at < ?", before);
}

}  // namespace kavaro::database::loginEnds
