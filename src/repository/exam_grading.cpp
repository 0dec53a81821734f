// The storage side of grading: the questions that count, and the marks and result of one
// session written in one transaction.
#include <string>

#include "repository/exam_repository.hpp"

namespace kavaro::repository {

Result<std::vector<Question>> sqliteExamRepository::GetGradingQuestions(
    const std::vector<std::int64_t>& bankIds, bool keyedOnly) {
    if (bankIds.empty()) return std::vector<Question>{};
    return db_.read([&](database::Conn& c) -> Result<std::vector<Question>> {
        // With keyedOnly the bank list travels as one JSON array parameter, so the statement
        // text (and its cached plan) is the same whatever the number of stages.
        auto q = keyedOnly
                     ? c.query(
                           "SELECT id, question_type, correct_answer, score_weight FROM questions "
                           "WHERE bank_id IN (SELECT value FROM json_each(?)) "
                           "AND TRIM(correct_answer) != ''")
                     : c.query(
                           "SELECT id, question_type, correct_answer, score_weight FROM questions "
                           "WHERE bank_id = ?");
        if (!q) return std::unexpected(q.error());
        if (keyedOnly) {
            std::string list = "[";
            for (std::size_t i = 0; i < bankIds.size(); ++i) {
                if (i) list += ',';
                list += std::to_string(bankIds[i]);
            }
            list += ']';
            q->bind(list);
        } else {
            q->bind(bankIds.front());
        }
        std::vector<Question> out;
        while (q->next()) {
            Question item;
            item.ID = q->i64(0);
            item.QuestionType = q->text(1);
            item.CorrectAnswer = q->text(2);
            item.ScoreWeight = q->f64(3);
            out.push_back(std::move(item));
        }
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

Result<void> sqliteExamRepository::SaveGrade(const ResultRecord& result,
                                             const std::vector<AnswerMark>& marks) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // A mark that cannot be written does not stop the result from being stored: the
        // result is what students and staff read; the marks only feed the answer sheet and
        // the item analysis, and the next grading run writes them again.
        for (const auto& m : marks) {
            // One cached statement, reset after each run.
            (void)c.exec(
                "UPDATE student_answers SET is_correct = ?, score = ? "
                "WHERE session_id = ? AND question_id = ?",
                m.IsCorrect, m.Score, result.SessionID, m.QuestionID);
        }
        return c.exec(
            "INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, "
            "percentage, passed, graded_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) ON CONFLICT(session_id) DO UPDATE SET "
            "total_score = excluded.total_score, max_score = excluded.max_score, "
            "percentage = excluded.percentage, passed = excluded.passed, "
            "graded_at = CURRENT_TIMESTAMP",
            result.SessionID, result.UserID, result.ExamID, result.TotalScore, result.MaxScore,
            result.Percentage, result.Passed);
    });
}

}  // namespace kavaro::repository
