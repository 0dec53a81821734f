// Exam sessions: the reads, the insert of a student's one session per exam, and the
// updates that complete it or move it between stages.
#include <string>

#include "database/session_progress.hpp"
#include "repository/exam_repository.hpp"
#include "repository/exam_rows.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {

namespace examrows {

// Keeps one student's run through an exam: the row is created in progress, moved from stage to
// stage, completed, or removed again by a reset. Reads go through readSession, which depends on
// the column order of this constant. The methods that change a session also report it to
// database::progress within the same write, so the progress data follows the row. A completed
// session is final for the stage updates, and only a reset takes it away.
const std::string_view kSessionColumns =
    "SELECT id, exam_id, user_id, token_used, status, COALESCE(current_stage_order, 1), "
    "stage_start_time, COALESCE(stage_status, 'in_progress'), start_time, end_time, "
    "COALESCE(ip_address, ''), COALESCE(user_agent, ''), created_at, updated_at "
    "FROM exam_sessions ";

Result<ExamSession> readSession(const database::Query& q) {
    ExamSession s;
    s.ID = q.i64(0);
    s.ExamID = q.i64(1);
    s.UserID = q.i64(2);
    s.TokenUsed = q.text(3);
    s.Status = q.text(4);
    s.CurrentStageOrder = q.i64(5);
    // Kept aside until start_time has been read further down, because that is the fallback for a
    // missing stage start.
    auto stageStart = readOptionalTime(q, 6, "stage_start_time");
    if (!stageStart) return std::unexpected(stageStart.error());
    s.StageStatus = q.text(7);
    auto start = readTime(q, 8, "start_time");
    if (!start) return std::unexpected(start.error());
    s.StartTime = *start;
    // The outer dereference opens the Result, the inner one the optional inside it; the error case
    // has already returned above.
    s.StageStartTime = *stageStart ? **stageStart : s.StartTime;
    auto end = readOptionalTime(q, 9, "end_time");
    if (!end) return std::unexpected(end.error());
    // Stays empty as long as the session has no end, while start, creation and update times are
    // required and fail the row when they cannot be read.
    s.EndTime = *end;
    s.IPAddress = q.text(10);
    s.UserAgent = q.text(11);
    auto created = readTime(q, 12, "created_at");
    if (!created) return std::unexpected(created.error());
    s.CreatedAt = *created;
    auto updated = readTime(q, 13, "updated_at");
    if (!updated) return std::unexpected(updated.error());
    s.UpdatedAt = *updated;
    return s;
}

Result<std::optional<std::string>> sessionStatus(database::Conn& c, std::int64_t sessionId) {
    auto q = c.query("SELECT status FROM exam_sessions WHERE id = ?");
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId);
    std::optional<std::string> status;
    if (q->next()) status = q->text(0);
    // An empty status alone could also mean a failed read, so the error is checked before it is
    // returned as "no such session".
    if (q->error()) return std::unexpected(*q->error());
    return status;
}

}  // namespace examrows

using examrows::kSessionColumns;
using examrows::readSession;

Result<std::optional<ExamSession>> sqliteExamRepository::GetSession(std::int64_t examId,
                                                                    std::int64_t userId) {
    static const std::string sql =
        std::string(kSessionColumns) + "WHERE exam_id = ? AND user_id = ?";
    return queryOne(db_, sql, readSession, examId, userId);
}

Result<std::optional<ExamSession>> sqliteExamRepository::GetSessionByID(std::int64_t sessionId) {
    static const std::string sql = std::string(kSessionColumns) + "WHERE id = ?";
    return queryOne(db_, sql, readSession, sessionId);
}

// Returns the user's sessions keyed by exam id, so a caller can look up each exam without another
// query.
Result<std::map<std::int64_t, ExamSession>> sqliteExamRepository::GetUserSessions(
    std::int64_t userId) {
    const std::string sql = std::string(kSessionColumns) + "WHERE user_id = ?";
    return db_.read([&](database::Conn& c) -> Result<std::map<std::int64_t, ExamSession>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        q->bind(userId);
        std::map<std::int64_t, ExamSession> out;
        while (q->next()) {
            auto s = readSession(*q);
            // A row that cannot be read is left out, so it does not hide the user's other
            // sessions. GetSession and GetSessionByID report the same row as an error.
            if (!s) continue;
            // Copied before the move, since the session's fields should not be read in the same
            // call that moves it away.
            const std::int64_t examId = s->ExamID;
            out.insert_or_assign(examId, std::move(*s));
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

// Inserts a session that always starts in progress, whatever s.Status says. Missing stage values
// get defaults: an order of 0 or less becomes 1, an empty stage status becomes "in_progress", and
// an absent or zero stage start becomes now. The object is changed only after the insert has
// succeeded.
Result<void> sqliteExamRepository::CreateSession(ExamSession& s) {
    const std::int64_t order = s.CurrentStageOrder <= 0 ? 1 : s.CurrentStageOrder;
    const std::string stageStatus = s.StageStatus.empty() ? "in_progress" : s.StageStatus;
    const Timestamp stageStart =
        s.StageStartTime && !s.StageStartTime->isZero() ? *s.StageStartTime : timeutil::now();
    auto id = db_.write([&](database::Conn& c) -> Result<std::int64_t> {
        auto r = c.exec(
            "INSERT INTO exam_sessions (exam_id, user_id, token_used, status, current_stage_order, "
            "stage_start_time, stage_status, start_time, ip_address, user_agent, created_at, "
            "updated_at) VALUES (?, ?, ?, 'in_progress', ?, ?, ?, CURRENT_TIMESTAMP, ?, ?, "
            "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
            s.ExamID, s.UserID, s.TokenUsed, order, timeutil::formatServerTime(stageStart),
            stageStatus, s.IPAddress, s.UserAgent);
        if (!r) return std::unexpected(r.error());
        // Taken before touchSession, which is free to run statements of its own.
        const std::int64_t id = c.lastInsertId();
        if (auto p = database::progress::touchSession(c, id); !p) return std::unexpected(p.error());
        return id;
    });
    if (!id) return wrap("failed to create exam session: ", id.error());
    // The caller gets the values that were actually stored, defaults included. CreatedAt and
    // UpdatedAt are not filled in.
    s.ID = *id;
    s.Status = "in_progress";
    s.CurrentStageOrder = order;
    s.StageStatus = stageStatus;
    s.StageStartTime = stageStart;
    // The stage clock is what the timers count from, so the record carries it as its start.
    s.StartTime = stageStart;
    return {};
}

// Closes a session once. The status check and the update share one write, so a second call finds
// "completed", returns AlreadyCompleted and leaves the first end_time as it was.
Result<CloseOutcome> sqliteExamRepository::FinishSession(std::int64_t sessionId) {
    return db_.write([&](database::Conn& c) -> Result<CloseOutcome> {
        auto status = examrows::sessionStatus(c, sessionId);
        if (!status) return std::unexpected(status.error());
        if (!*status) return CloseOutcome::NoSession;
        if (**status == "completed") return CloseOutcome::AlreadyCompleted;
        // end_time comes from the database clock; the stale test on results compares it with
        // graded_at, so the two have to stay on the same clock.
        auto r = c.exec(
            "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            sessionId);
        if (!r) return std::unexpected(r.error());
        if (auto p = database::progress::touchSession(c, sessionId); !p)
            return std::unexpected(p.error());
        return CloseOutcome::Closed;
    });
}

// Moves a session to the given stage with the given status and restarts the stage clock. The order
// is stored as passed, without a check that such a stage exists.
Result<void> sqliteExamRepository::AdvanceSessionStage(std::int64_t sessionId,
                                                       std::int64_t stageOrder,
                                                       std::string_view stageStatus) {
    const std::string stageStart = timeutil::formatServerTime(timeutil::now());
    return db_.write([&](database::Conn& c) -> Result<void> {
        // The status condition keeps a late request from reopening a finished session. In that
        // case no row changes, yet the call still succeeds, so the caller cannot tell from the
        // return value.
        auto r = c.exec(
            "UPDATE exam_sessions SET current_stage_order = ?, stage_status = ?, "
            "stage_start_time = ?, updated_at = CURRENT_TIMESTAMP "
            "WHERE id = ? AND status <> 'completed'",
            stageOrder, stageStatus, stageStart, sessionId);
        if (!r) return r;
        return database::progress::touchSession(c, sessionId);
    });
}

// Starts the stage the session already points to: status and clock are set, but
// current_stage_order stays. The order must therefore have been set before, as AdvanceSessionStage
// does. Restarting the clock here means time spent waiting before the stage is not counted against
// it.
Result<void> sqliteExamRepository::ActivateNextStage(std::int64_t sessionId) {
    const std::string stageStart = timeutil::formatServerTime(timeutil::now());
    return db_.write([&](database::Conn& c) -> Result<void> {
        auto r = c.exec(
            "UPDATE exam_sessions SET stage_status = 'in_progress', stage_start_time = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ? AND status <> 'completed'",
            stageStart, sessionId);
        if (!r) return r;
        return database::progress::touchSession(c, sessionId);
    });
}

// Deletes a session with everything recorded for it, so the student can begin the exam again. The
// outcome tells an unknown id, a kept session and a real reset apart.
Result<ResetOutcome> sqliteExamRepository::ResetSession(std::int64_t sessionId,
                                                        bool keepCompleted) {
    return db_.write([&](database::Conn& c) -> Result<ResetOutcome> {
        auto status = examrows::sessionStatus(c, sessionId);
        if (!status) return std::unexpected(status.error());
        if (!*status) return ResetOutcome::NoSession;
        // Checked inside the write, so a session completed just before the reset is seen as
        // completed. With keepCompleted false a finished session is deleted together with its
        // result and hand scores.
        if (keepCompleted && **status == "completed") return ResetOutcome::Kept;
        // Told to the monitoring pollers before the session row it is read from goes.
        if (auto p = database::progress::removeSession(c, sessionId); !p)
            return std::unexpected(p.error());
        // The foreign keys would remove these with the session; deleting them first keeps the
        // reset independent of that setting.
        for (std::string_view sql : {"DELETE FROM session_violations WHERE session_id = ?",
                                     "DELETE FROM student_answers WHERE session_id = ?",
                                     "DELETE FROM results WHERE session_id = ?",
                                     "DELETE FROM essay_scores WHERE session_id = ?",
                                     "DELETE FROM exam_sessions WHERE id = ?"}) {
            // Each statement takes the session id as its only parameter. The session row goes
            // last, after the rows that refer to it, and the first failure ends the reset with an
            // error.
            if (auto r = c.exec(sql, sessionId); !r) return std::unexpected(r.error());
        }
        return ResetOutcome::Reset;
    });
}

}  // namespace kavaro::repository
