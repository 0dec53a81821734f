/*
 * Keeps the session_progress rows in step with the exam tables and stamps them from the single
 * progress_clock row. A row writer first raises the clock, then runs a statement that reads the
 * raised number back through a subquery, so the order of the two matters. Full recounts share one
 * SELECT, while a saved batch of answers only adds a difference and falls back to the recount when
 * no live row takes it. Removal sets a flag and leaves the row in place, so a deletion carries a
 * version like other changes.
 */
#include "database/session_progress.hpp"

#include <string>

namespace kavaro::database::progress {

namespace {

// An answer counts as given as in the exam room: not blank, not "{}" or "[]" (NULL never).
#define KAVARO_ANSWER_GIVEN "TRIM(sa.selected_answer) NOT IN ('', '{}', '[]')"

// A session's row as its source tables say now, stamped with the clock's current version;
// a WHERE on exam_sessions s follows.
std::string rowFromSession(bool removed) {
    // The values stand in the order of kInsertRow's column list, removed last. The two texts are
    // matched by position alone, so a column added to one must be added at the same place in the
    // other.
    return std::string(
               "SELECT s.id, s.exam_id, s.user_id, "
               "(SELECT COUNT(*) FROM student_answers sa WHERE sa.session_id = s.id "
               "AND " KAVARO_ANSWER_GIVEN
               "), (SELECT COUNT(*) FROM session_violations sv WHERE sv.session_id = s.id), "
               "s.status, COALESCE(s.current_stage_order, 1), COALESCE(s.stage_status, ''), "
               "CURRENT_TIMESTAMP, (SELECT version FROM progress_clock WHERE id = 1), ") +
           (removed ? "1" : "0") + " FROM exam_sessions s ";
}

constexpr std::string_view kInsertRow =
    "INSERT INTO session_progress (session_id, exam_id, user_id, answered_count, "
    "violations_count, status, current_stage_order, stage_status, last_activity, version, "
    "removed) ";

// Must run before the row statement of the same change; run after it, the row would carry the
// number of the change before.
constexpr std::string_view kNewVersion =
    "UPDATE progress_clock SET version = version + 1 WHERE id = 1";

constexpr std::string_view kCurrentVersion = "(SELECT version FROM progress_clock WHERE id = 1)";

}  // namespace

Result<void> touchSession(Conn& c, std::int64_t sessionId) {
    // ON CONFLICT updates from excluded, the freshly computed row, and removed = 0 brings back a
    // row marked removed earlier. The WHERE is also needed by SQLite's parser, which could
    // otherwise take ON after a SELECT for a join condition.
    static const std::string sql =
        std::string(kInsertRow) + rowFromSession(false) +
        "WHERE s.id = ? ON CONFLICT(session_id) DO UPDATE SET exam_id = excluded.exam_id, "
        "user_id = excluded.user_id, answered_count = excluded.answered_count, "
        "violations_count = excluded.violations_count, status = excluded.status, "
        "current_stage_order = excluded.current_stage_order, "
        "stage_status = excluded.stage_status, last_activity = excluded.last_activity, "
        "version = excluded.version, removed = 0";
    if (auto v = c.exec(kNewVersion); !v)
        return wrap("failed to advance progress clock: ", v.error());
    if (auto r = c.exec(sql, sessionId); !r)
        return wrap("failed to update session progress: ", r.error());
    return {};
}

// The ids travel as one JSON text that json_each turns into rows, so one statement serves a batch
// of any size. With "[4,9,12]" and answers given to 4 and 12 it returns 2; "[]" returns 0.
Result<std::int64_t> givenAmong(Conn& c, std::int64_t sessionId, std::string_view questionIds) {
    // By the key (session_id, question_id): only the batch's rows are read.
    auto q = c.query(
        "SELECT COUNT(*) FROM student_answers sa WHERE sa.session_id = ? AND sa.question_id IN "
        "(SELECT value FROM json_each(?)) AND " KAVARO_ANSWER_GIVEN);
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId, questionIds);
    std::int64_t n = 0;
    // next() is false on a failure as well as at the end, so error() is asked before n is
    // returned.
    if (q->next()) n = q->i64(0);
    if (q->error()) return std::unexpected(*q->error());
    return n;
}

// With 3 answers given before the batch and 5 after, the delta is 2 and a count of 10 becomes 12;
// clearing an answer makes it negative. A delta of 0 still renews last_activity and the version.
Result<void> answersSaved(Conn& c, std::int64_t sessionId, std::int64_t answeredDelta) {
    static const std::string sql =
        "UPDATE session_progress SET answered_count = answered_count + ?, "
        "last_activity = CURRENT_TIMESTAMP, version = " +
        std::string(kCurrentVersion) + " WHERE session_id = ? AND removed = 0";
    if (auto v = c.exec(kNewVersion); !v)
        return wrap("failed to advance progress clock: ", v.error());
    if (auto r = c.exec(sql, answeredDelta, sessionId); !r)
        return wrap("failed to update session progress: ", r.error());
    // No row changed means it is absent or marked removed. The recount reads student_answers
    // itself, so the batch must already be stored, and the delta is not added again. This path
    // takes a second clock value.
    if (c.changes() == 0) return touchSession(c, sessionId);
    return {};
}

Result<void> removeSession(Conn& c, std::int64_t sessionId) {
    // Written from the session itself when it has no row yet, so the removal is still told.
    static const std::string sql = std::string(kInsertRow) + rowFromSession(true) +
                                   "WHERE s.id = ? ON CONFLICT(session_id) DO UPDATE SET "
                                   "version = excluded.version, removed = 1, "
                                   "last_activity = excluded.last_activity";
    // When the row already exists, its counts and status stay as last written; only the version,
    // the flag and the activity time change.
    if (auto v = c.exec(kNewVersion); !v)
        return wrap("failed to advance progress clock: ", v.error());
    if (auto r = c.exec(sql, sessionId); !r)
        return wrap("failed to remove session progress: ", r.error());
    return {};
}

namespace {

// The column name is joined into the SQL because a parameter can only stand for a value, so it
// must come from code, as both callers' literals do. Rows already removed keep their older
// version; the ones marked here share one new version.
Result<void> removeWhere(Conn& c, std::string_view column, std::int64_t id) {
    const std::string sql =
        "UPDATE session_progress SET removed = 1, version = " + std::string(kCurrentVersion) +
        " WHERE " + std::string(column) + " = ? AND removed = 0";
    if (auto v = c.exec(kNewVersion); !v)
        return wrap("failed to advance progress clock: ", v.error());
    if (auto r = c.exec(sql, id); !r) return wrap("failed to remove session progress: ", r.error());
    return {};
}

}  // namespace

Result<void> removeUserSessions(Conn& c, std::int64_t userId) {
    return removeWhere(c, "user_id", userId);
}

Result<void> removeExamSessions(Conn& c, std::int64_t examId) {
    return removeWhere(c, "exam_id", examId);
}

// From version 41 and floor 10, both become 42, which puts every number handed out earlier below
// the floor.
Result<void> invalidateChanges(Conn& c) {
    // The right-hand sides read the old values: the floor becomes the new version.
    if (auto r = c.exec("UPDATE progress_clock SET version = version + 1, floor = version + 1 "
                        "WHERE id = 1");
        !r)
        return wrap("failed to advance progress clock: ", r.error());
    return {};
}

Result<std::vector<std::int64_t>> answering(Conn& c, std::string_view questionsWhere,
                                            std::int64_t param) {
    // questionsWhere becomes part of the SQL text, so it must be written in code, with its one
    // value left to param. DISTINCT names a session once however many of the questions it
    // answered, which saves repeated recounts.
    auto q = c.query(
        "SELECT DISTINCT sa.session_id FROM student_answers sa WHERE sa.question_id IN "
        "(SELECT id FROM questions WHERE " +
        std::string(questionsWhere) + ")");
    if (!q) return std::unexpected(q.error());
    q->bind(param);
    std::vector<std::int64_t> out;
    while (q->next()) out.push_back(q->i64(0));
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

Result<void> questionsChanged(Conn& c, const std::vector<std::int64_t>& sessions) {
    // Each recount takes its own version and the floor moves last, above them all: three sessions
    // from version 20 get 21, 22 and 23, then version and floor become 24.
    for (std::int64_t id : sessions)
        if (auto r = touchSession(c, id); !r) return r;
    return invalidateChanges(c);
}

Result<Clock> readClock(Conn& c) {
    auto q = c.query("SELECT version, floor FROM progress_clock WHERE id = 1");
    if (!q) return std::unexpected(q.error());
    Clock clock;
    // Without a clock row both numbers stay 0, and that is not an error.
    if (q->next()) clock = Clock{q->i64(0), q->i64(1)};
    if (q->error()) return std::unexpected(*q->error());
    return clock;
}

Result<void> backfill(Conn& c) {
    constexpr std::string_view kMissing =
        "NOT EXISTS (SELECT 1 FROM session_progress p WHERE p.session_id = s.id)";
    // Names the table in full because the condition also serves an UPDATE without an alias. Its
    // removed = 0 keeps rows marked by an earlier run from counting as work again.
    constexpr std::string_view kOrphan =
        "removed = 0 AND NOT EXISTS (SELECT 1 FROM exam_sessions s "
        "WHERE s.id = session_progress.session_id)";
    {
        // Nothing to do is the usual case; it must leave the clock alone too.
        auto q = c.query("SELECT EXISTS (SELECT 1 FROM exam_sessions s WHERE " +
                         std::string(kMissing) + ") OR EXISTS (SELECT 1 FROM session_progress " +
                         "WHERE " + std::string(kOrphan) + ")");
        if (!q) return std::unexpected(q.error());
        const bool due = q->next() && q->i64(0) != 0;
        if (q->error()) return std::unexpected(*q->error());
        if (!due) return {};
    }
    if (auto v = c.exec(kNewVersion); !v) return v;
    // Needs no ON CONFLICT, since kMissing picks only sessions without a row. These rows and the
    // orphans marked next share the one version taken above.
    if (auto r = c.exec(std::string(kInsertRow) + rowFromSession(false) + "WHERE " +
                        std::string(kMissing));
        !r)
        return r;
    return c.exec("UPDATE session_progress SET removed = 1, version = " +
                  std::string(kCurrentVersion) + " WHERE " + std::string(kOrphan));
}

#undef KAVARO_ANSWER_GIVEN

}  // namespace kavaro::database::progress
