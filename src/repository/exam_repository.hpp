#pragma once
// Exams and everything that hangs on them. One repository class, implemented by topic in
// several files: exam_schedule.cpp (schedules, stages, tokens), the student exam flow files
// (sessions, answers, grading) and the report reads (results, monitoring).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/exam_reports.hpp"
#include "repository/models.hpp"

namespace kavaro::repository {

// What closing a session did.
enum class CloseOutcome { Closed, AlreadyCompleted, NoSession };
// What an answer batch met.
enum class SaveOutcome { Saved, NoSession, Closed };
// What a reset did.
enum class ResetOutcome { Reset, NoSession, Kept };
// When a grading run grades: always (finishing), or only a completed session without a
// result or with one older than its end (reports grading what is missing).
enum class GradeWhen { Always, IfStale };

// The mark of one counted question.
struct AnswerMark {
    std::int64_t QuestionID = 0;
    std::int64_t IsCorrect = 0;
    double Score = 0;
};
// What grading gives for a session's answers.
struct SessionGrade {
    std::vector<AnswerMark> Marks;
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;
    std::int64_t Passed = 0;
};
using AnswerMap = std::map<std::int64_t, std::string>;
// Scores staff gave essay answers by hand: question id -> score.
using HandScoreMap = std::map<std::int64_t, double>;
// Grades the answers and hand scores read inside the grading transaction; must not touch the
// database.
using SessionGrader =
    std::function<SessionGrade(const AnswerMap& answers, const HandScoreMap& handScores)>;

// A score given by hand to one essay answer of a session.
struct EssayScore {
    std::int64_t SessionID = 0;
    std::int64_t QuestionID = 0;
    double Score = 0;
    std::int64_t ScoredBy = 0;  // the staff member's user id
};
enum class EssayScoreOutcome { Scored, NoSession, NotCompleted };
struct EssayScoreResult {
    EssayScoreOutcome Outcome = EssayScoreOutcome::NoSession;
    ResultRecord Result;  // the session's new result when Scored
};

// The interfaces below are narrow views of the one exam repository, so that each use case
// holds the part it needs. All are stateless over the shared handle; safe from any worker.

// Reading exam schedules (exam_schedule.cpp).
class ExamReader {
  public:
    virtual ~ExamReader() = default;
    // nullopt (not an error) when no exam has the id. Stages are filled for a multi-stage exam.
    virtual Result<std::optional<Exam>> GetExamByID(std::int64_t id) = 0;
    // The active exam whose token matches ignoring letter case, or nullopt.
    virtual Result<std::optional<Exam>> GetExamByToken(std::string_view token) = 0;
    // Every exam with its bank's code, title and question count, newest id first.
    virtual Result<std::vector<ExamWithBank>> ListExams() = 0;
    // As ListExams, active exams only.
    virtual Result<std::vector<ExamWithBank>> ListActiveExams() = 0;
    // The exam's stages in stage order, with their bank's title, code and question count.
    virtual Result<std::vector<ExamStage>> GetExamStages(std::int64_t examId) = 0;
};

// Writing exam schedules, stages and tokens (exam_schedule.cpp).
class ExamScheduleStore : public ExamReader {
  public:
    // Inserts the exam row and sets exam.ID; a multi-stage exam with stages then has its
    // stages saved (SaveExamStages), whose failure is returned.
    virtual Result<void> CreateExam(Exam& exam) = 0;
    // Rewrites the row with exam.ID; stages as in CreateExam (an empty list keeps them).
    virtual Result<void> UpdateExam(Exam& exam) = 0;
    // Flips is_active; returns true when the exam is now active, none when no exam has the id.
    virtual Result<std::optional<bool>> ToggleExamStatus(std::int64_t id) = 0;
    virtual Result<void> UpdateExamToken(std::int64_t id, std::string_view token) = 0;
    // Deletes the exam; stages, sessions, answers and results go with it.
    virtual Result<void> DeleteExam(std::int64_t id) = 0;
    // Replaces every stage of the exam in one transaction.
    virtual Result<void> SaveExamStages(std::int64_t examId,
                                        const std::vector<ExamStage>& stages) = 0;
};

// Exam sessions with their answers and violations (exam_sessions.cpp, exam_answers.cpp).
class ExamSessionStore {
  public:
    virtual ~ExamSessionStore() = default;
    // Sessions. The single reads give nullopt, not an error, for no row.
    virtual Result<std::optional<ExamSession>> GetSession(std::int64_t examId,
                                                          std::int64_t userId) = 0;
    virtual Result<std::optional<ExamSession>> GetSessionByID(std::int64_t sessionId) = 0;
    // The user's sessions by exam id; a row that cannot be read is skipped.
    virtual Result<std::map<std::int64_t, ExamSession>> GetUserSessions(std::int64_t userId) = 0;
    // Inserts an 'in_progress' session (stage order below 1 -> 1, empty stage status ->
    // 'in_progress', no stage start -> now); fills s.ID, s.Status and s.StartTime (the stage
    // start used). The unique key on exam and user refuses a second session.
    virtual Result<void> CreateSession(ExamSession& s) = 0;
    // Marks an open session 'completed' with the end time of now, checking and writing in one
    // transaction. A completed session keeps its end time (Closed only for the one call that
    // closed it).
    virtual Result<CloseOutcome> FinishSession(std::int64_t sessionId) = 0;
    // Moves an open session to another stage with a fresh stage start (a completed session
    // stays as it is).
    virtual Result<void> AdvanceSessionStage(std::int64_t sessionId, std::int64_t stageOrder,
                                             std::string_view stageStatus) = 0;
    // Ends a break of an open session: stage status 'in_progress' with a fresh stage start.
    virtual Result<void> ActivateNextStage(std::int64_t sessionId) = 0;
    // Deletes the session with its violations, answers and result, in one transaction that
    // first reads its status: with keepCompleted a completed session is left as it is
    // (Kept). No such session is NoSession, and nothing is written.
    virtual Result<ResetOutcome> ResetSession(std::int64_t sessionId, bool keepCompleted) = 0;

    // Answers and violations.
    // Upserts the batch into an open session, reading its status in the same transaction, so
    // an answer is either stored before the session closes or refused (Closed): grading,
    // which runs after the close, sees every stored answer. One failing item stores none of
    // the batch.
    virtual Result<SaveOutcome> SaveAnswersIfOpen(
        std::int64_t sessionId, const std::vector<StudentAnswerItem>& answers) = 0;
    // Stores the violation, marked as during a break when the session is in one, and
    // returns the session's count of violations outside breaks (0 when the count cannot
    // be read). nullopt, storing nothing, when the session already holds keepAtMost rows
    // (breaks included).
    virtual Result<std::optional<std::int64_t>> RecordViolation(std::int64_t sessionId,
                                                                std::string_view type,
                                                                std::string_view details,
                                                                std::int64_t keepAtMost) = 0;
    // The session's count of violations outside breaks.
    virtual Result<std::int64_t> CountViolations(std::int64_t sessionId) = 0;
    // Question id -> saved answer; NULL answers are left out.
    virtual Result<std::map<std::int64_t, std::string>> GetSessionAnswers(
        std::int64_t sessionId) = 0;
};

// Storing grades (exam_grading.cpp); the rules live in the grading use case.
class ExamGradingStore {
  public:
    virtual ~ExamGradingStore() = default;
    // One write transaction: re-reads the session (nullopt when it is gone); with
    // GradeWhen::IfStale, a session that is not completed is left alone (nullopt) and one
    // whose result is not older than its end keeps it (returned as stored); otherwise reads
    // the session's answers, calls grade on them and stores the marks (a failing mark is
    // skipped) and the one result row (created_at, user and exam kept). Two callers never
    // grade a stale session twice: the second finds the first one's result.
    virtual Result<std::optional<ResultRecord>> GradeSession(std::int64_t sessionId, GradeWhen when,
                                                             const SessionGrader& grade) = 0;
    // In one transaction: a completed session gets the score (replacing an earlier one, with
    // scorer and time) and is graded again with grade, as GradeSession with Always does.
    virtual Result<EssayScoreResult> ScoreEssay(const EssayScore& score,
                                                const SessionGrader& grade) = 0;
};

// Exams and everything that hangs on them, written and read: the schedules, the sessions and
// the grades. The report reads are ExamResultsReader.
class ExamRepository : public ExamScheduleStore,
                       public ExamSessionStore,
                       public ExamGradingStore {};

// Stateless: every call runs on the shared handle; safe from any worker. The report reads
// (ExamResultsReader) are in exam_results.cpp and exam_monitoring.cpp.
class sqliteExamRepository : public ExamRepository, public ExamResultsReader {
  public:
    explicit sqliteExamRepository(database::Database& db) : db_(db) {}

    // ---- exam schedules, stages and tokens (exam_schedule.cpp) ----
    Result<void> CreateExam(Exam& exam) override;
    Result<void> UpdateExam(Exam& exam) override;
    Result<std::optional<Exam>> GetExamByID(std::int64_t id) override;
    Result<std::optional<Exam>> GetExamByToken(std::string_view token) override;
    Result<std::vector<ExamWithBank>> ListExams() override;
    Result<std::vector<ExamWithBank>> ListActiveExams() override;
    Result<std::optional<bool>> ToggleExamStatus(std::int64_t id) override;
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
    Result<CloseOutcome> FinishSession(std::int64_t sessionId) override;
    Result<void> AdvanceSessionStage(std::int64_t sessionId, std::int64_t stageOrder,
                                     std::string_view stageStatus) override;
    Result<void> ActivateNextStage(std::int64_t sessionId) override;
    Result<ResetOutcome> ResetSession(std::int64_t sessionId, bool keepCompleted) override;
    Result<SaveOutcome> SaveAnswersIfOpen(std::int64_t sessionId,
                                          const std::vector<StudentAnswerItem>& answers) override;
    Result<std::optional<std::int64_t>> RecordViolation(std::int64_t sessionId,
                                                        std::string_view type,
                                                        std::string_view details,
                                                        std::int64_t keepAtMost) override;
    Result<std::int64_t> CountViolations(std::int64_t sessionId) override;
    Result<std::map<std::int64_t, std::string>> GetSessionAnswers(std::int64_t sessionId) override;
    Result<std::optional<ResultRecord>> GradeSession(std::int64_t sessionId, GradeWhen when,
                                                     const SessionGrader& grade) override;
    Result<EssayScoreResult> ScoreEssay(const EssayScore& score,
                                        const SessionGrader& grade) override;
    // ---- end student exam flow ----

    // ---- reports (exam_results.cpp, exam_monitoring.cpp) ----
    Result<std::vector<std::int64_t>> SessionsToGrade(std::int64_t examId) override;
    Result<std::vector<ExamResultRow>> ListResults(const ReportFilter& filter) override;
    Result<std::vector<MonitoringSessionItem>> ListMonitoring(const ReportFilter& filter) override;
    Result<MonitoringChanges> ListMonitoringChanges(const ReportFilter& filter,
                                                    std::optional<std::int64_t> since) override;
    Result<std::map<std::int64_t, std::vector<std::int64_t>>> UnscoredAnswers(
        std::int64_t examId, const std::vector<std::int64_t>& questionIds) override;
    Result<PaneRead> ReadMonitoringPane(const ReportFilter& filter) override;
    Result<std::optional<SessionSheetRead>> ReadSessionSheet(std::int64_t sessionId) override;
    Result<AnalysisRead> ReadAnalysis(std::int64_t examId) override;

  private:
    Result<std::vector<ExamWithBank>> listExams(bool activeOnly);
    Result<std::optional<Exam>> withStages(Result<std::optional<Exam>> exam);
    // Violations outside breaks, on a connection the caller holds.
    static Result<std::int64_t> countViolations(database::Conn& c, std::int64_t sessionId);

    database::Database& db_;
};

}  // namespace kavaro::repository
