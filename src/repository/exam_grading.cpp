// The storage side of grading: one session's marks and result written in the transaction that
// reads its answers.
#include <string>

#include "database/session_progress.hpp"
#include "repository/exam_repository.hpp"
#include "repository/exam_rows.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository {

namespace {

// The session as grading re-reads it inside its transaction.
struct GradingState {
    std::int64_t UserID = 0;
    std::int64_t ExamID = 0;
    bool Completed = false;
    std::optional<ResultRecord> Stored;  // the result row, when there is one
    bool StoredIsStale = false;          // graded before the session ended
};

Result<std::optional<GradingState>> readGradingState(database::Conn& c, std::int64_t sessionId) {
    // A result graded before the session's end (both database timestamps) was taken from an
    // unfinished session and misses what came after.
    auto q = c.query(
        "SELECT s.user_id, s.exam_id, s.status, r.id, r.total_score, r.max_score, "
        "r.percentage, r.passed, r.graded_at, "
        "CASE WHEN r.graded_at IS NULL OR r.graded_at < s.end_time THEN 1 ELSE 0 END "
        "FROM exam_sessions s LEFT JOIN results r ON r.session_id = s.id WHERE s.id = ?");
    if (!q) return std::unexpected(q.error());
    q->bind(sessionId);
    std::optional<GradingState> out;
    if (q->next()) {
        GradingState st;
        st.UserID = q->i64(0);
        st.ExamID = q->i64(1);
        st.Completed = q->text(2) == "completed";
        if (!q->isNull(3)) {
            ResultRecord r;
            r.ID = q->i64(3);
            r.SessionID = sessionId;
            r.UserID = st.UserID;
            r.ExamID = st.ExamID;
            r.TotalScore = q->f64(4);
            r.MaxScore = q->f64(5);
            r.Percentage = q->f64(6);
            r.Passed = q->i64(7);
            if (auto t = timeutil::parseDbTime(q->text(8))) r.GradedAt = *t;
            st.Stored = std::move(r);
            st.StoredIsStale = q->i64(9) == 1;
        }
        out = std::move(st);
    }
    if (q->error()) return std::unexpected(*q->error());
    return out;
}

// Grades the session in the open transaction and stores its marks and its one result.
Result<ResultRecord> gradeAndStore(database::Conn& c, std::int64_t sessionId,
                                   const GradingState& st, const SessionGrader& grade) {
    auto answers = examrows::sessionAnswers(c, sessionId);
    if (!answers) return std::unexpected(answers.error());
    auto hand = examrows::sessionHandScores(c, sessionId);
    if (!hand) return std::unexpected(hand.error());
    const SessionGrade g = grade(*answers, *hand);
    // A mark that cannot be written does not stop the result from being stored: the
    // result is what students and staff read; the marks only feed the results' correct
    // counts, and the next grading run writes them again.
    for (const auto& m : g.Marks) {
        (void)c.exec(
            "UPDATE student_answers SET is_correct = ?, score = ? "
            "WHERE session_id = ? AND question_id = ?",
            m.IsCorrect, m.Score, sessionId, m.QuestionID);
    }
    auto saved = c.exec(
        "INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, "
        "percentage, passed, graded_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) ON CONFLICT(session_id) DO UPDATE SET "
        "total_score = excluded.total_score, max_score = excluded.max_score, "
        "percentage = excluded.percentage, passed = excluded.passed, "
        "graded_at = CURRENT_TIMESTAMP",
        sessionId, st.UserID, st.ExamID, g.TotalScore, g.MaxScore, g.Percentage, g.Passed);
    if (!saved) return std::unexpected(saved.error());
    // The score shows in the monitoring lists.
    if (auto p = database::progress::touchSession(c, sessionId); !p)
        return std::unexpected(p.error());
    ResultRecord r;
    r.SessionID = sessionId;
    r.UserID = st.UserID;
    r.ExamID = st.ExamID;
    r.TotalScore = g.TotalScore;
    r.MaxScore = g.MaxScore;
    r.Percentage = g.Percentage;
    r.Passed = g.Passed;
    r.GradedAt = timeutil::now();
    return r;
}

}  // namespace

Result<std::optional<ResultRecord>> sqliteExamRepository::GradeSession(std::int64_t sessionId,
                                                                       GradeWhen when,
                                                                       const SessionGrader& grade) {
    return db_.write([&](database::Conn& c) -> Result<std::optional<ResultRecord>> {
        auto state = readGradingState(c, sessionId);
        if (!state) return std::unexpected(state.error());
        if (!*state) return std::optional<ResultRecord>{};
        const GradingState& st = **state;
        if (when == GradeWhen::IfStale) {
            if (!st.Completed) return std::optional<ResultRecord>{};
            if (st.Stored && !st.StoredIsStale) return st.Stored;
        }
        auto r = gradeAndStore(c, sessionId, st, grade);
        if (!r) return std::unexpected(r.error());
        return std::optional<ResultRecord>(std::move(*r));
    });
}

Result<EssayScoreResult> sqliteExamRepository::ScoreEssay(const EssayScore& score,
                                                          const SessionGrader& grade) {
    return db_.write([&](database::Conn& c) -> Result<EssayScoreResult> {
        auto state = readGradingState(c, score.SessionID);
        if (!state) return std::unexpected(state.error());
        if (!*state) return EssayScoreResult{EssayScoreOutcome::NoSession, {}};
        if (!(*state)->Completed) return EssayScoreResult{EssayScoreOutcome::NotCompleted, {}};
        auto saved = c.exec(
            "INSERT INTO essay_scores (session_id, question_id, score, scored_by, scored_at) "
            "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(session_id, question_id) DO "
            "UPDATE SET score = excluded.score, scored_by = excluded.scored_by, "
            "scored_at = excluded.scored_at",
            score.SessionID, score.QuestionID, score.Score, score.ScoredBy);
        if (!saved) return std::unexpected(saved.error());
        auto r = gradeAndStore(c, score.SessionID, **state, grade);
        if (!r) return std::unexpected(r.error());
        return EssayScoreResult{EssayScoreOutcome::Scored, std::move(*r)};
    });
}

}  // namespace kavaro::repository
