// Saved answers and anti-cheating violations of exam sessions.
#include <string>

#include "database/session_progress.hpp"
#include "repository/exam_repository.hpp"
#include "repository/exam_rows.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {

Result<SaveOutcome> sqliteExamRepository::SaveAnswersIfOpen(
    std::int64_t sessionId, const std::vector<StudentAnswerItem>& answers) {
    // Tells a failure to open the transaction apart from one inside it.
    bool began = false;
    auto r = db_.write([&](database::Conn& c) -> Result<SaveOutcome> {
        began = true;
        // The status is read under the write lock: a finish or force-finish either commits
        // before this check (the batch is refused) or after the batch (which it then grades).
        auto status = examrows::sessionStatus(c, sessionId);
        if (!status) return std::unexpected(status.error());
        if (!*status) return SaveOutcome::NoSession;
        if (**status == "completed") return SaveOutcome::Closed;
        std::vector<std::int64_t> questionIds;
        for (const auto& a : answers) questionIds.push_back(a.QuestionID);
        const std::string batch = jsonIdList(questionIds);
        auto givenBefore = database::progress::givenAmong(c, sessionId, batch);
        if (!givenBefore) return std::unexpected(givenBefore.error());
        constexpr std::string_view kUpsert =
            "INSERT INTO student_answers (session_id, question_id, selected_answer, updated_at) "
            "VALUES (?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(session_id, question_id) DO UPDATE "
            "SET selected_answer = excluded.selected_answer, updated_at = CURRENT_TIMESTAMP";
        for (const auto& a : answers) {
            // The statement is prepared once per connection and cached; each lease of it
            // resets it when it goes out of scope, ready for the next item.
            auto q = c.query(kUpsert);
            if (!q) return wrap("failed to prepare upsert: ", q.error());
            // One unknown question refuses the whole batch (the transaction rolls back).
            q->bind(sessionId, a.QuestionID, a.SelectedAnswer);
            if (auto run = q->run(); !run) return wrap("failed to upsert answer: ", run.error());
        }
        auto givenAfter = database::progress::givenAmong(c, sessionId, batch);
        if (!givenAfter) return std::unexpected(givenAfter.error());
        if (auto p = database::progress::answersSaved(c, sessionId, *givenAfter - *givenBefore); !p)
            return std::unexpected(p.error());
        return SaveOutcome::Saved;
    });
    if (!r && !began) return wrap("failed to begin transaction: ", r.error());
    return r;
}

Result<std::optional<std::int64_t>> sqliteExamRepository::RecordViolation(std::int64_t sessionId,
                                                                          std::string_view type,
                                                                          std::string_view details,
                                                                          std::int64_t keepAtMost) {
    return db_.write([&](database::Conn& c) -> Result<std::optional<std::int64_t>> {
        // Counted in the same write transaction, so parallel requests cannot pass the cap.
        {
            auto held = c.query("SELECT COUNT(*) FROM session_violations WHERE session_id = ?");
            if (!held) return wrap("failed to record violation: ", held.error());
            held->bind(sessionId);
            const std::int64_t rows = held->next() ? held->i64(0) : 0;
            if (held->error()) return wrap("failed to record violation: ", *held->error());
            if (rows >= keepAtMost) return std::nullopt;
        }
        // The break is read in the same statement, so a stage change cannot slip between.
        // A session that does not exist is refused by the foreign key.
        auto ins = c.exec(
            "INSERT INTO session_violations (session_id, violation_type, details, during_break, "
            "created_at) VALUES (?, ?, ?, COALESCE((SELECT CASE WHEN stage_status = 'break' "
            "THEN 1 ELSE 0 END FROM exam_sessions WHERE id = ?), 0), CURRENT_TIMESTAMP)",
            sessionId, type, details, sessionId);
        if (!ins) return wrap("failed to record violation: ", ins.error());
        if (auto p = database::progress::touchSession(c, sessionId); !p)
            return wrap("failed to record violation: ", p.error());
        // The count is informative only: a failure to read it does not undo the record.
        auto count = countViolations(c, sessionId);
        return std::optional<std::int64_t>(count ? *count : 0);
    });
}

Result<std::int64_t> sqliteExamRepository::countViolations(database::Conn& c,
                                                           std::int64_t sessionId) {
    auto q = c.query(
        "SELECT COUNT(*) FROM session_violations WHERE session_id = ? AND during_break = 0");
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId);
    std::int64_t count = 0;
    if (q->next()) count = q->i64(0);
    if (q->error()) return std::unexpected(*q->error());
    return count;
}

Result<std::int64_t> sqliteExamRepository::CountViolations(std::int64_t sessionId) {
    return db_.read(
        [&](database::Conn& c) -> Result<std::int64_t> { return countViolations(c, sessionId); });
}

Result<std::map<std::int64_t, std::string>> sqliteExamRepository::GetSessionAnswers(
    std::int64_t sessionId) {
    return db_.read([&](database::Conn& c) { return examrows::sessionAnswers(c, sessionId); });
}

namespace examrows {

Result<AnswerMap> sessionAnswers(database::Conn& c, std::int64_t sessionId) {
    auto q =
        c.query("SELECT question_id, selected_answer FROM student_answers WHERE session_id = ?");
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId);
    AnswerMap out;
    while (q->next()) {
        if (q->isNull(1)) continue;
        out.insert_or_assign(q->i64(0), q->text(1));
    }
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

Result<HandScoreMap> sessionHandScores(database::Conn& c, std::int64_t sessionId) {
    auto q = c.query("SELECT question_id, score FROM essay_scores WHERE session_id = ?");
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId);
    HandScoreMap out;
    while (q->next()) out.emplace(q->i64(0), q->f64(1));
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

}  // namespace examrows

}  // namespace kavaro::repository
