#pragma once
// The student's side of an exam: the records the student routes answer with, and the
// pure decisions behind them (time window, class targets, current stage, timers). Kept
// free of storage so the rules can be checked at their exact boundaries.
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repository/models.hpp"
#include "usecase/question_prep.hpp"

namespace kavaro::usecase {

using timeutil::Timestamp;

// What the start answer and the session state share: the session's exam and the timers of
// its current stage (or break). Filled in one place, by sessionStageView.
struct SessionStageView {
    std::int64_t SessionID = 0;
    std::int64_t ExamID = 0;
    std::string ExamTitle;
    std::int64_t DurationMinutes = 0;
    std::int64_t RemainingSeconds = 0;  // never below 0
    std::int64_t MinDurationMinutes = 0;
    std::int64_t MinRemainingSeconds = 0;  // never below 0
    std::int64_t IsMultistage = 0;
    std::int64_t CurrentStageOrder = 0;
    std::string CurrentStageName;
    std::string CurrentStageType;
    std::int64_t TotalStages = 0;
    std::string StageStatus;
    std::int64_t BreakRemainingSeconds = 0;
    std::vector<repository::ExamStage> Stages;  // omitted when empty
    std::vector<StudentQuestion> Questions;     // null in JSON when empty
};

// Answer of a successful exam start; keys in the order the exam room reads them.
struct StartExamResponse : SessionStageView {
    Timestamp StartTime;  // where the current stage's clock started
    std::int64_t TotalQuestions = 0;
};
boost::json::object toJson(const StartExamResponse& r);

// The whole state of a session, for a reload or the start of a stage.
struct ResumeSessionResponse : SessionStageView {
    std::string Status;
    std::map<std::int64_t, std::string> SavedAnswers;  // question id -> saved answer
    // Violations outside breaks so far and the limit, so a reload keeps the count.
    std::int64_t ViolationCount = 0;
    std::int64_t MaxViolations = 0;
};
boost::json::object toJson(const ResumeSessionResponse& r);

// What finishing did: a move to the next stage, or the closed session's result.
struct FinishExamResponse {
    bool IsStageTransition = false;
    std::int64_t NextStageOrder = 0;                 // omitted when zero
    std::string NextStageName;                       // omitted when empty
    std::int64_t BreakDurationMinutes = 0;           // omitted when zero
    std::int64_t BreakDurationSeconds = 0;           // omitted when zero
    std::optional<repository::ResultRecord> Result;  // omitted when none
};
boost::json::object toJson(const FinishExamResponse& r);

// What recording a violation tells the exam room: the session's count (violations outside
// stage breaks) against the limit.
struct ViolationOutcome {
    std::int64_t TotalViolations = 0;
    std::int64_t MaxAllowed = 0;
    bool LimitExceeded = false;
};
// The three keys the violation answer carries beside its message.
boost::json::object toJson(const ViolationOutcome& v);

// ---- decisions ----------------------------------------------------------------------

// The refusal of the exam's time window at `now`, or nullopt when it may be started.
// Calendar checks compare dates: today in the server's zone, a limit's date in its own
// offset. Exactly at the start or the end counts as inside.
std::optional<std::string> examWindowRefusal(const repository::Exam& exam, const Timestamp& now);

// Whether the student list with the "today" filter shows the exam on the day of `now`.
bool listedToday(const repository::Exam& exam, const Timestamp& now);

// Whether a comma-separated target list admits the class (each part trimmed, case
// ignored). An empty target list or an empty class admits.
bool classAdmitted(std::string_view targetClasses, std::string_view className);

// The stage a session is in, with the figures that apply to it.
struct StagePlan {
    std::int64_t Order = 1;  // the session's stage order, at least 1
    std::int64_t BankID = 0;
    std::int64_t DurationMinutes = 0;
    std::int64_t MinDurationMinutes = 0;
    std::string Name;
    std::string Type;
    std::int64_t Total = 1;
};

// A session's stage order, raised to 1 when lower.
std::int64_t stageOrderOf(const repository::ExamSession& s);
// Where the clock of the current stage (or break) started: the stage start, else the
// session's start.
Timestamp stageReference(const repository::ExamSession& s);
// Single-stage exams (and multi-stage ones without stages) run on the exam's own figures;
// otherwise the stage of that order applies, or the first stage when none has it.
StagePlan currentStage(const repository::Exam& exam, std::int64_t stageOrder);

// Seconds left of a running break (0 outside a break): the break of the stage just
// finished, 1 minute when that stage is unknown.
std::int64_t breakRemainingSeconds(const repository::Exam& exam, const repository::ExamSession& s,
                                   std::int64_t elapsed);

// What finishing a stage decides about the time and the stage count: the minimum comes from
// the stage of exactly that order (no fallback), the total is the number of stages.
struct FinishPlan {
    std::int64_t MinDurationMinutes = 0;
    std::int64_t Total = 1;
    const repository::ExamStage* Current = nullptr;  // nullptr when no stage has the order
};
FinishPlan finishPlan(const repository::Exam& exam, std::int64_t stageOrder);

// The refusal of finishing before the minimum working time, or nullopt.
std::optional<std::string> minimumTimeRefusal(std::int64_t minMinutes, std::int64_t elapsed);

// The name shown for the stage a session moves into.
std::string nextStageName(const repository::Exam& exam, std::int64_t nextOrder);

// The violation limit from the max_violations setting text: a base-10 integer above 0,
// else 5.
std::int64_t violationLimit(const std::optional<std::string>& setting);
// The count against the limit: exceeded once the count reaches it.
ViolationOutcome violationOutcome(std::int64_t total, const std::optional<std::string>& setting);

// The exam, the stage and its timers `elapsed` seconds after stageReference(session)
// (questions not filled).
SessionStageView sessionStageView(const repository::Exam& exam,
                                  const repository::ExamSession& session, const StagePlan& stage,
                                  std::int64_t elapsed);

}  // namespace kavaro::usecase
