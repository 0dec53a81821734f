#pragma once
// Exam schedules, stages and tokens: creating, editing, switching on and off, re-tokening,
// deleting and listing exams for staff (exam_schedule.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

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

class ScheduleUsecase {
  public:
    virtual ~ScheduleUsecase() = default;
    virtual Result<repository::Exam> CreateExam(const CreateExamInput& in) = 0;
    virtual Result<repository::Exam> UpdateExam(const UpdateExamInput& in) = 0;
    // Returns true when the exam is now active.
    virtual Result<bool> ToggleExamStatus(std::int64_t id) = 0;
    // Stores the given token (a fresh one when empty) and returns it.
    virtual Result<std::string> UpdateExamToken(std::int64_t id, std::string_view token) = 0;
    virtual Result<void> DeleteExam(std::int64_t id) = 0;
    virtual Result<std::vector<repository::ExamWithBank>> ListAdminExams() = 0;
};

// Stateless: holds only references to its repositories; safe from any worker.
class scheduleUsecase : public ScheduleUsecase {
  public:
    // banks: read for the bank an exam names.
    scheduleUsecase(repository::ExamScheduleStore& exams, repository::BankReader& banks)
        : exams_(exams), banks_(banks) {}

    Result<repository::Exam> CreateExam(const CreateExamInput& in) override;
    Result<repository::Exam> UpdateExam(const UpdateExamInput& in) override;
    Result<bool> ToggleExamStatus(std::int64_t id) override;
    Result<std::string> UpdateExamToken(std::int64_t id, std::string_view token) override;
    Result<void> DeleteExam(std::int64_t id) override;
    Result<std::vector<repository::ExamWithBank>> ListAdminExams() override;

  private:
    // Title, bank (first stage's when multi-stage), duration default and bank lookup,
    // shared by create and update; fills the corresponding fields of exam.
    Result<void> applyCommonRules(const CreateExamInput& in, repository::Exam& exam);

    repository::ExamScheduleStore& exams_;
    repository::BankReader& banks_;
};

}  // namespace kavaro::usecase
