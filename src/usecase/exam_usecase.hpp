#pragma once
// Exam rules: schedules, stages and tokens (exam_schedule.cpp), the student exam flow (list,
// start, answers, finishing, grading: their own files) and the reports on sessions (results,
// item analysis, monitoring). One use case class.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/config.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/models.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "usecase/answer_match.hpp"
#include "usecase/exam_flow.hpp"
#include "usecase/item_analysis.hpp"
#include "usecase/monitoring_pane.hpp"
#include "usecase/reports.hpp"

namespace kavaro::usecase {

// What a student may send, far above what an honest exam room does: the longest essay
// written in a timed exam is a few thousand characters; the exam room's violation types
// are a word and its details a sentence; a session's violations stop counting at the
// max_violations setting (50 at most in the portal), and reloads and breaks add a few.
// Beyond these a request is refused and nothing of it is stored.
inline constexpr std::size_t kMaxAnswerChars = 20000;
inline constexpr std::size_t kMaxViolationTypeBytes = 64;
inline constexpr std::size_t kMaxViolationDetailsBytes = 1000;
inline constexpr std::int64_t kMaxViolationsPerSession = 1000;

// ---- exam schedules, stages and tokens ----

struct ExamStageInput {
    std::int64_t StageOrder = 0;  // not used: stages are numbered by position
    std::string StageName;
    std::string StageType;
    std::int64_t BankID = 0;
    std::int64_t DurationMinutes = 0;
    std::int64_t MinDurationMinutes = 0;
    std::int64_t BreakDurationMinutes = 0;
};

struct CreateExamInput {
    std::int64_t BankID = 0;
    std::string Title;
    std::string Description;
    std::string Token;
    std::int64_t DurationMinutes = 0;
    std::int64_t MinDurationMinutes = 0;
    std::int64_t IsMultistage = 0;
    std::vector<ExamStageInput> Stages;
    std::string StartTime;
    std::string EndTime;
    std::int64_t IsActive = 0;  // not used on create: new exams are active
    std::int64_t RandomizeQuestions = 0;
    std::int64_t RandomizeOptions = 0;
    std::vector<std::string> TargetClasses;
};

struct UpdateExamInput : CreateExamInput {
    std::int64_t ID = 0;  // always the id in the path
};

// The token alphabet: letters and digits without I, O, 0 and 1, which are easy to misread
// when a proctor announces a token.
inline constexpr std::string_view kTokenAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// n characters of kTokenAlphabet from the system's secure random source.
std::string generateRandomToken(std::size_t n);
// Exactly six characters, each A-Z or 0-9.
bool isValidExamToken(std::string_view token);
// Upper-cased, then trimmed: the form in which tokens are compared and stored.
std::string normalizeToken(std::string_view token);
// Whether a caller of this role is shown exam tokens: staff, who announce them. Officers
// watch many schools and students get the token from their proctor. Every route that lists
// exams or their panes asks this, and says so (token_visible).
bool tokenVisibleTo(std::string_view role);
// Trims each entry, drops empty ones and joins the rest with "," (order and duplicates kept).
std::string normalizeTargetClasses(const std::vector<std::string>& classes);
// Stages numbered by position with the default type, name and duration filled in.
std::vector<repository::ExamStage> buildExamStages(const std::vector<ExamStageInput>& stages);
// A start or end bound typed by staff: blank gives no bound, anything else is read as
// server-local time.
std::optional<timeutil::Timestamp> parseExamBound(std::string_view text);

// The banks whose questions count for an exam (the grading rule): a multi-stage exam with
// stages counts the keyed questions of its 'main' stages (of every stage when none is
// 'main'): practice items and surveys carry no marks; any other exam (also a multi-stage one
// without stages) counts every question of its own bank, keyed or not. A bank named by two
// stages counts its questions once.
struct CountedBanks {
    std::vector<std::int64_t> BankIDs;
    bool KeyedOnly = false;
};
CountedBanks countedBanks(const repository::Exam& exam);
// The counted questions as grading reads them.
std::vector<QInfo> gradingInfo(const std::vector<repository::Question>& questions);
// The grader a grading run hands to the repository: gradeAnswers over `counted`.
repository::SessionGrader makeGrader(std::vector<QInfo> counted);

// Who asks for a session reset: officers may not reset a completed session (its answers and
// result would be lost); staff may.
enum class ResetBy { Staff, Officer };

// What a force-finish did: closed and graded the session, or found it completed already and
// left it (and its result) as it was.
struct ForceFinishOutcome {
    repository::ResultRecord Result;
    bool AlreadyCompleted = false;
};

struct FinishExpiredOutcome {
    std::int64_t Finished = 0;
    std::int64_t Failed = 0;
};

// The account an exam start acts on: the trimmed username, or "siswa_tamu" when that is
// empty.
std::string effectiveStudentUsername(std::string_view username);

class ExamUsecase {
  public:
    virtual ~ExamUsecase() = default;

    // ---- exam schedules, stages and tokens ----
    virtual Result<repository::Exam> CreateExam(const CreateExamInput& in) = 0;
    virtual Result<repository::Exam> UpdateExam(const UpdateExamInput& in) = 0;
    // Returns true when the exam is now active.
    virtual Result<bool> ToggleExamStatus(std::int64_t id) = 0;
    // Stores the given token (a fresh one when empty) and returns it.
    virtual Result<std::string> UpdateExamToken(std::int64_t id, std::string_view token) = 0;
    virtual Result<void> DeleteExam(std::int64_t id) = 0;
    virtual Result<std::vector<repository::ExamWithBank>> ListAdminExams() = 0;

    // ---- student exam flow ----
    // Active exams for one student: class and date filters ("today" unless the filter says
    // otherwise), tokens masked, the student's session fields filled (exam_start.cpp).
    virtual Result<std::vector<repository::ExamWithBank>> ListStudentExams(
        std::string_view className, std::string_view username, std::string_view filter) = 0;
    // Checks token, time window and class, creates or resumes the student's one session and
    // returns its current stage with the prepared questions (exam_start.cpp).
    virtual Result<StartExamResponse> StartExam(std::string_view token, std::string_view username,
                                                std::string_view clientAddress,
                                                std::string_view userAgent) = 0;
    // answers.cpp
    virtual Result<void> SaveAnswers(std::int64_t sessionId,
                                     const std::vector<repository::StudentAnswerItem>& answers) = 0;
    // Records the violation (during a stage break: kept, not counted); returns the
    // session's count against the limit of the max_violations setting.
    virtual Result<ViolationOutcome> RecordViolation(std::int64_t sessionId, std::string_view type,
                                                     std::string_view details) = 0;
    virtual Result<ResumeSessionResponse> GetSessionState(std::int64_t sessionId) = 0;
    // finish.cpp. At the violation limit the whole session closes, whatever the minimum
    // time and the stage.
    virtual Result<FinishExamResponse> FinishExam(std::int64_t sessionId) = 0;
    virtual Result<ResumeSessionResponse> StartNextStage(std::int64_t sessionId) = 0;
    // Grades every counted question of the session and stores its one result; safe to run
    // again (grading.cpp).
    virtual Result<repository::ResultRecord> GradeAndSaveResult(std::int64_t sessionId) = 0;
    // ---- end student exam flow ----

    // ---- reports: results (results.cpp), item analysis (item_analysis_report.cpp), live
    // monitoring and session control (monitoring.cpp) ----
    // Completed sessions of one exam (or all when examId is 0 or less) and of one district
    // (district as the results filter reads it), after grading what is missing.
    virtual Result<std::vector<repository::ExamResultRow>> GetResults(
        std::int64_t examId, std::string_view district) = 0;
    virtual Result<DownloadFile> ExportResults(std::int64_t examId, std::string_view district,
                                               FileFormat format) = 0;
    // One session's answer sheet. A completed session is graded first when it needs it; an
    // unfinished one is marked in memory and nothing is stored.
    virtual Result<StudentExamDetailResponse> GetSessionDetail(std::int64_t sessionId) = 0;
    virtual Result<ExamItemAnalysisResponse> GetItemAnalysis(std::int64_t examId) = 0;
    virtual Result<DownloadFile> ExportItemAnalysis(std::int64_t examId, FileFormat format) = 0;
    // Sessions of every status, newest first.
    virtual Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(
        std::int64_t examId, std::string_view district) = 0;
    // Removes the session and everything on it, so the student can start again. No such
    // session is no error. An officer asking to reset a completed session is refused.
    virtual Result<void> ResetSession(std::int64_t sessionId, ResetBy by) = 0;
    // Closes an open session now and grades it; a completed session is left as it is.
    virtual Result<ForceFinishOutcome> ForceFinish(std::int64_t sessionId) = 0;
    // Staff score an essay answer of a completed session by hand (0 to the question's weight,
    // decimals allowed); the session is graded again in the same transaction and its new
    // result returned.
    virtual Result<repository::ResultRecord> ScoreEssay(const repository::EssayScore& score) = 0;
    // The proctor's pane of one exam (monitoring_pane.hpp).
    virtual Result<MonitoringPane> GetMonitoringPane(const MonitoringPaneQuery& query) = 0;
    // Finishes and grades every running session of the exam whose time is up; how many were
    // finished, and how many could not be.
    virtual Result<FinishExpiredOutcome> FinishExpired(std::int64_t examId) = 0;
};

// Stateless: holds only references to its repositories; safe from any worker.
class examUsecase : public ExamUsecase {
  public:
    // studentPassword: the password of student accounts created on the spot at exam start.
    // settingsRepo: read for the violation limit (max_violations).
    examUsecase(repository::ExamRepository& examRepo, repository::ExamResultsReader& reports,
                repository::BankRepository& bankRepo, repository::UserRepository& userRepo,
                repository::SettingsRepository& settingsRepo,
                const config::SecretSetting& studentPassword)
        : examRepo_(examRepo),
          reports_(reports),
          bankRepo_(bankRepo),
          userRepo_(userRepo),
          settingsRepo_(settingsRepo),
          studentPassword_(studentPassword) {}

    // ---- exam schedules, stages and tokens (exam_schedule.cpp) ----
    Result<repository::Exam> CreateExam(const CreateExamInput& in) override;
    Result<repository::Exam> UpdateExam(const UpdateExamInput& in) override;
    Result<bool> ToggleExamStatus(std::int64_t id) override;
    Result<std::string> UpdateExamToken(std::int64_t id, std::string_view token) override;
    Result<void> DeleteExam(std::int64_t id) override;
    Result<std::vector<repository::ExamWithBank>> ListAdminExams() override;

    // ---- student exam flow ----
    Result<std::vector<repository::ExamWithBank>> ListStudentExams(
        std::string_view className, std::string_view username, std::string_view filter) override;
    Result<StartExamResponse> StartExam(std::string_view token, std::string_view username,
                                        std::string_view clientAddress,
                                        std::string_view userAgent) override;
    Result<void> SaveAnswers(std::int64_t sessionId,
                             const std::vector<repository::StudentAnswerItem>& answers) override;
    Result<ViolationOutcome> RecordViolation(std::int64_t sessionId, std::string_view type,
                                             std::string_view details) override;
    Result<ResumeSessionResponse> GetSessionState(std::int64_t sessionId) override;
    Result<FinishExamResponse> FinishExam(std::int64_t sessionId) override;
    Result<ResumeSessionResponse> StartNextStage(std::int64_t sessionId) override;
    Result<repository::ResultRecord> GradeAndSaveResult(std::int64_t sessionId) override;
    // ---- end student exam flow ----

    // ---- reports ----
    Result<std::vector<repository::ExamResultRow>> GetResults(std::int64_t examId,
                                                              std::string_view district) override;
    Result<DownloadFile> ExportResults(std::int64_t examId, std::string_view district,
                                       FileFormat format) override;
    Result<StudentExamDetailResponse> GetSessionDetail(std::int64_t sessionId) override;
    Result<ExamItemAnalysisResponse> GetItemAnalysis(std::int64_t examId) override;
    Result<DownloadFile> ExportItemAnalysis(std::int64_t examId, FileFormat format) override;
    Result<std::vector<repository::MonitoringSessionItem>> GetMonitoring(
        std::int64_t examId, std::string_view district) override;
    Result<void> ResetSession(std::int64_t sessionId, ResetBy by) override;
    Result<ForceFinishOutcome> ForceFinish(std::int64_t sessionId) override;
    Result<repository::ResultRecord> ScoreEssay(const repository::EssayScore& score) override;
    Result<MonitoringPane> GetMonitoringPane(const MonitoringPaneQuery& query) override;
    Result<FinishExpiredOutcome> FinishExpired(std::int64_t examId) override;

  private:
    // The questions that count for the exam (countedBanks), in id order (grading.cpp).
    Result<std::vector<repository::Question>> countedQuestions(const repository::Exam& exam);
    // Grades the session (GradeWhen::IfStale: only when it needs it) (grading.cpp).
    Result<repository::ResultRecord> gradeSession(std::int64_t sessionId,
                                                  repository::GradeWhen when);
    // Grades every completed session of the exam (all when examId is 0 or less) that has no
    // result or an outdated one; failures leave that session ungraded (results.cpp).
    void gradeMissing(std::int64_t examId);
    // GetResults; essayExams (when not null) receives the listed exams that count essays
    // (results.cpp).
    Result<std::vector<repository::ExamResultRow>> getResults(
        std::int64_t examId, std::string_view district, std::vector<std::int64_t>* essayExams);
    // What the reports need of an exam's counted questions.
    struct CountedSummary {
        std::int64_t Count = 0;
        std::set<std::int64_t> EssayIDs;
    };
    // examId -> its counted questions' summary, for each exam named (grading.cpp). An exam
    // that is gone counts 0.
    Result<std::map<std::int64_t, CountedSummary>> countedSummaries(
        const std::vector<std::int64_t>& examIds);
    // Sets each row's TotalQuestions to the count of its exam's counted questions; returns
    // the summaries it used, by exam.
    template <class Rows>
    Result<std::map<std::int64_t, CountedSummary>> fillTotalQuestions(Rows& rows) {
        std::vector<std::int64_t> exams;
        for (const auto& r : rows) exams.push_back(r.ExamID);
        auto counted = countedSummaries(exams);
        if (!counted) return counted;
        for (auto& r : rows) r.TotalQuestions = (*counted)[r.ExamID].Count;
        return counted;
    }

    // Title, bank (first stage's when multi-stage), duration default and bank lookup,
    // shared by create and update; fills the corresponding fields of exam.
    Result<void> applyCommonRules(const CreateExamInput& in, repository::Exam& exam);
    // The max_violations setting; none when it is missing or cannot be read.
    std::optional<std::string> violationSetting();
    // The session's violations outside breaks against the limit.
    Result<ViolationOutcome> violationsOf(std::int64_t sessionId);

    repository::ExamRepository& examRepo_;
    repository::ExamResultsReader& reports_;
    repository::BankRepository& bankRepo_;
    repository::UserRepository& userRepo_;
    repository::SettingsRepository& settingsRepo_;
    const config::SecretSetting& studentPassword_;
};

}  // namespace kavaro::usecase
