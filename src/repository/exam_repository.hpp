#pragma once
// Exams and everything that hangs on them. One repository class, implemented by topic in
// several files: exam_schedule.cpp (schedules, stages, tokens), and the student exam flow
// files (sessions, answers, finishing, grading).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/models.hpp"

namespace kavaro::repository {

class ExamRepository {
  public:
    virtual ~ExamRepository() = default;

    // ---- exam schedules, stages and tokens (exam_schedule.cpp) ----
    // Inserts the exam row and sets exam.ID; a multi-stage exam with stages then has its
    // stages saved (SaveExamStages), whose failure is returned.
    virtual Result<void> CreateExam(Exam& exam) = 0;
    // Rewrites the row with exam.ID; stages as in CreateExam (an empty list keeps them).
    virtual Result<void> UpdateExam(Exam& exam) = 0;
    // nullopt (not an error) when no exam has the id. Stages are filled for a multi-stage exam.
    virtual Result<std::optional<Exam>> GetExamByID(std::int64_t id) = 0;
    // The active exam whose token matches ignoring letter case, or nullopt.
    virtual Result<std::optional<Exam>> GetExamByToken(std::string_view token) = 0;
    // Every exam with its bank's code, title and question count, newest id first.
    virtual Result<std::vector<ExamWithBank>> ListExams() = 0;
    // As ListExams, active exams only.
    virtual Result<std::vector<ExamWithBank>> ListActiveExams() = 0;
    // Flips is_active; returns true when the exam is now active.
    // Fails with "exam with ID %d not found" when no row changed.
    virtual Result<bool> ToggleExamStatus(std::int64_t id) = 0;
    virtual Result<void> UpdateExamToken(std::int64_t id, std::string_view token) = 0;
    // Deletes the exam; stages, sessions, answers and results go with it.
    virtual Result<void> DeleteExam(std::int64_t id) = 0;
    // Replaces every stage of the exam in one transaction.
    virtual Result<void> SaveExamStages(std::int64_t examId,
                                        const std::vector<ExamStage>& stages) = 0;
    // The exam's stages in stage order, with their bank's title, code and question count.
    virtual Result<std::vector<ExamStage>> GetExamStages(std::int64_t examId) = 0;

    // ---- student exam flow ----
    // Sessions (exam_sessions.cpp). The single reads give nullopt, not an error, for no row.
    virtual Result<std::optional<ExamSession>> GetSession(std::int64_t examId,
                                                          std::int64_t userId) = 0;
    virtual Result<std::optional<ExamSession>> GetSessionByID(std::int64_t sessionId) = 0;
    // The user's sessions by exam id; a row that cannot be read is skipped.
    virtual Result<std::map<std::int64_t, ExamSession>> GetUserSessions(std::int64_t userId) = 0;
    // Inserts an 'in_progress' session (stage order below 1 -> 1, empty stage status ->
    // 'in_progress', no stage start -> now); fills s.ID, s.Status and s.StartTime (the stage
    // start used). The unique key on exam and user refuses a second session.
    virtual Result<void> CreateSession(ExamSession& s) = 0;
    // Marks the session 'completed' with its end time.
    virtual Result<void> FinishSession(std::int64_t sessionId) = 0;
    // Moves the session to another stage with a fresh stage start.
    virtual Result<void> AdvanceSessionStage(std::int64_t sessionId, std::int64_t stageOrder,
                                             std::string_view stageStatus) = 0;
    // Ends a break: stage status 'in_progress' with a fresh stage start.
    virtual Result<void> ActivateNextStage(std::int64_t sessionId) = 0;

    // Answers and violations (exam_answers.cpp).
    // Upserts the batch in one transaction: one failing item stores none of them.
    virtual Result<void> SaveStudentAnswersBatch(std::int64_t sessionId,
                                                 const std::vector<StudentAnswerItem>& answers) = 0;
    // Stores the violation, marked as during a break when the session is in one, and
    // returns the session's count of violations outside breaks (0 when the count cannot
    // be read).
    virtual Result<std::int64_t> RecordViolation(std::int64_t sessionId, std::string_view type,
                                                 std::string_view details) = 0;
    // The session's count of violations outside breaks.
    virtual Result<std::int64_t> CountViolations(std::int64_t sessionId) = 0;
    // Question id -> saved answer; NULL answers are left out.
    virtual Result<std::map<std::int64_t, std::string>> GetSessionAnswers(
        std::int64_t sessionId) = 0;

    // Grading (exam_grading.cpp); the rules live in the use case's GradeAndSaveResult.
    // The questions that count (id, type, key and weight filled): those of the banks, and
    // with keyedOnly only those whose key is not blank.
    virtual Result<std::vector<Question>> GetGradingQuestions(
        const std::vector<std::int64_t>& bankIds, bool keyedOnly) = 0;
    struct AnswerMark {
        std::int64_t QuestionID = 0;
        std::int64_t IsCorrect = 0;
        double Score = 0;
    };
    // One transaction: the per-answer marks (a failing mark is skipped), then the session's
    // one results row inserted or refreshed (created_at, user and exam kept).
    virtual Result<void> SaveGrade(const ResultRecord& result,
                                   const std::vector<AnswerMark>& marks) = 0;
    // ---- end student exam flow ----
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteExamRepository : public ExamRepository {
  public:
    explicit sqliteExamRepository(database::Database& db) : db_(db) {}

    // ---- exam schedules, stages and tokens (exam_schedule.cpp) ----
    Result<void> CreateExam(Exam& exam) override;
    Result<void> UpdateExam(Exam& exam) override;
    Result<std::optional<Exam>> GetExamByID(std::int64_t id) override;
    Result<std::optional<Exam>> GetExamByToken(std::string_view token) override;
    Result<std::vector<ExamWithBank>> ListExams() override;
    Result<std::vector<ExamWithBank>> ListActiveExams() override;
    Result<bool> ToggleExamStatus(std::int64_t id) override;
    Result<void> UpdateExamToken(std::int64_t id, std::string_view token) override;
    Result<void> DeleteExam(std::int64_t id) override;
    Result<void> SaveExamStages(std::int64_t examId, const std::vector<ExamStage>& stages) override;
    Result<std::vector<ExamStage>> GetExamStages(std::int64_t examId) override;

    // ---- student exam flow ----
    Result<std::optional<ExamSession>> GetSession(std::int64_t examId,
                                                  std::int64_t userId) override;
    Result<std::optional<ExamSession>> GetSessionByID(std::int64_t sessionId) override;
    Result<std::map<std::int64_t, ExamSession>> GetUserSessions(std::int64_t userId) override;
    Result<void> CreateSession(ExamSession& s) override;
    Result<void> FinishSession(std::int64_t sessionId) override;
    Result<void> AdvanceSessionStage(std::int64_t sessionId, std::int64_t stageOrder,
                                     std::string_view stageStatus) override;
    Result<void> ActivateNextStage(std::int64_t sessionId) override;
    Result<void> SaveStudentAnswersBatch(std::int64_t sessionId,
                                         const std::vector<StudentAnswerItem>& answers) override;
    Result<std::int64_t> RecordViolation(std::int64_t sessionId, std::string_view type,
                                         std::string_view details) override;
    Result<std::int64_t> CountViolations(std::int64_t sessionId) override;
    Result<std::map<std::int64_t, std::string>> GetSessionAnswers(std::int64_t sessionId) override;
    Result<std::vector<Question>> GetGradingQuestions(const std::vector<std::int64_t>& bankIds,
                                                      bool keyedOnly) override;
    Result<void> SaveGrade(const ResultRecord& result,
                           const std::vector<AnswerMark>& marks) override;
    // ---- end student exam flow ----

  private:
    Result<std::vector<ExamWithBank>> listExams(bool activeOnly);
    // Violations outside breaks, on a connection the caller holds.
    static Result<std::int64_t> countViolations(database::Conn& c, std::int64_t sessionId);

    database::Database& db_;
};

}  // namespace kavaro::repository
