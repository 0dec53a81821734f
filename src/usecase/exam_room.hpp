#pragma once
// The exam room: the student's exam list and start, answer saving, violations, the session's
// state for a reload, finishing and the next stage (exam_start.cpp, answers.cpp, finish.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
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
#include "usecase/exam_flow.hpp"
#include "usecase/grading.hpp"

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

// The account an exam start acts on: the trimmed username, or "siswa_tamu" when that is
// empty.
std::string effectiveStudentUsername(std::string_view username);

class ExamRoomUsecase {
  public:
    virtual ~ExamRoomUsecase() = default;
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
};

// Stateless: holds only references to the objects below it; safe from any worker.
class examRoomUsecase : public ExamRoomUsecase {
  public:
    // studentPassword: the password of student accounts created on the spot at exam start.
    // settings: read for the violation limit (max_violations). grading: grades a session
    // when it closes.
    examRoomUsecase(repository::ExamReader& exams, repository::ExamSessionStore& sessions,
                    repository::BankReader& banks, repository::UserRepository& users,
                    repository::SettingsRepository& settings, GradingUsecase& grading,
                    const config::SecretSetting& studentPassword)
        : exams_(exams),
          sessions_(sessions),
          banks_(banks),
          users_(users),
          settings_(settings),
          grading_(grading),
          studentPassword_(studentPassword) {}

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

  private:
    // The max_violations setting; none when it is missing or cannot be read.
    std::optional<std::string> violationSetting();
    // The session's violations outside breaks against the limit.
    Result<ViolationOutcome> violationsOf(std::int64_t sessionId);

    repository::ExamReader& exams_;
    repository::ExamSessionStore& sessions_;
    repository::BankReader& banks_;
    repository::UserRepository& users_;
    repository::SettingsRepository& settings_;
    GradingUsecase& grading_;
    const config::SecretSetting& studentPassword_;
};

}  // namespace kavaro::usecase
