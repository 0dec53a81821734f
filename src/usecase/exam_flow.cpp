/*
 * Turns an exam, a session and a point in time into the decisions and JSON answers of the
 * student's side. The window and class checks say whether an exam is open to a student. For a
 * running session the caller measures the elapsed seconds from stageReference, picks the figures
 * in force with currentStage and hands both to sessionStageView, whose fields the start and resume
 * answers share. Nothing is kept between calls and the current time is passed in, so equal
 * arguments give equal decisions. Stage pointers, such as the one in FinishPlan, point into the
 * exam passed in, which has to outlive them.
 */
#include "usecase/exam_flow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <charconv>

#include "common/text.hpp"

namespace kavaro::usecase {

namespace json = boost::json;

namespace {

json::value stagesJson(const std::vector<repository::ExamStage>& stages) {
    json::array out;
    out.reserve(stages.size());
    for (const auto& s : stages) out.emplace_back(repository::toJson(s));
    return out;
}

json::array questionsJson(const std::vector<StudentQuestion>& qs) {
    json::array out;
    out.reserve(qs.size());
    for (const auto& q : qs) out.emplace_back(toJson(q));
    return out;
}

// The view's first keys, in the answers' order.
void putHead(json::object& o, const SessionStageView& r) {
    o.emplace("session_id", r.SessionID);
    o.emplace("exam_id", r.ExamID);
    o.emplace("exam_title", r.ExamTitle);
}

// The timers and the stage list, in the answers' order.
void putTimers(json::object& o, const SessionStageView& r) {
    o.emplace("duration_minutes", r.DurationMinutes);
    o.emplace("remaining_seconds", r.RemainingSeconds);
    o.emplace("min_duration_minutes", r.MinDurationMinutes);
    o.emplace("min_remaining_seconds", r.MinRemainingSeconds);
    o.emplace("is_multistage", r.IsMultistage);
    o.emplace("current_stage_order", r.CurrentStageOrder);
    o.emplace("current_stage_name", r.CurrentStageName);
    o.emplace("current_stage_type", r.CurrentStageType);
    o.emplace("total_stages", r.TotalStages);
    o.emplace("stage_status", r.StageStatus);
    o.emplace("break_remaining_seconds", r.BreakRemainingSeconds);
    if (!r.Stages.empty()) o.emplace("stages", stagesJson(r.Stages));
}

// The questions last; null when there are none.
void putQuestions(json::object& o, const SessionStageView& r) {
    if (r.Questions.empty())
        o.emplace("questions", nullptr);
    else
        o.emplace("questions", questionsJson(r.Questions));
}

// The flag alone is not enough: an exam marked multi-stage but without stages is treated as a
// single stage, which also guarantees currentStage a first stage to fall back on.
bool isMultistageWithStages(const repository::Exam& exam) {
    return exam.IsMultistage == 1 && !exam.Stages.empty();
}

// The result points into exam.Stages and is valid only as long as that vector is unchanged. If two
// stages share an order, the first one wins.
const repository::ExamStage* stageWithOrder(const repository::Exam& exam, std::int64_t order) {
    for (const auto& s : exam.Stages)
        if (s.StageOrder == order) return &s;
    return nullptr;
}

}  // namespace

json::object toJson(const StartExamResponse& r) {
    json::object o;
    // A Boost.JSON object keeps its keys in the order of insertion, so the order of these calls is
    // the order in the answer.
    putHead(o, r);
    putTimers(o, r);
    o.emplace("start_time", timeutil::toRfc3339(r.StartTime));
    o.emplace("total_questions", r.TotalQuestions);
    putQuestions(o, r);
    return o;
}

json::object toJson(const ResumeSessionResponse& r) {
    json::object o;
    putHead(o, r);
    // The status sits between the head and the timers here, which is why those two are written by
    // separate helpers.
    o.emplace("status", r.Status);
    putTimers(o, r);
    json::object saved;
    saved.reserve(r.SavedAnswers.size());
    // JSON keys are texts, so question 12 is sent as "12". The map hands the ids over in ascending
    // order.
    for (const auto& [id, answer] : r.SavedAnswers) saved.emplace(std::to_string(id), answer);
    o.emplace("saved_answers", std::move(saved));
    putQuestions(o, r);
    o.emplace("violation_count", r.ViolationCount);
    o.emplace("max_violations", r.MaxViolations);
    return o;
}

json::object toJson(const ViolationOutcome& v) {
    json::object o;
    o.emplace("total_violations", v.TotalViolations);
    o.emplace("max_allowed", v.MaxAllowed);
    o.emplace("limit_exceeded", v.LimitExceeded);
    return o;
}

json::object toJson(const FinishExamResponse& r) {
    json::object o;
    o.emplace("is_stage_transition", r.IsStageTransition);
    if (r.NextStageOrder != 0) o.emplace("next_stage_order", r.NextStageOrder);
    if (!r.NextStageName.empty()) o.emplace("next_stage_name", r.NextStageName);
    if (r.BreakDurationMinutes != 0) o.emplace("break_duration_minutes", r.BreakDurationMinutes);
    if (r.BreakDurationSeconds != 0) o.emplace("break_duration_seconds", r.BreakDurationSeconds);
    if (r.Result) o.emplace("result", repository::toJson(*r.Result));
    return o;
}

std::optional<std::string> examWindowRefusal(const repository::Exam& exam, const Timestamp& now) {
    const auto& start = exam.StartTime;
    const auto& end = exam.EndTime;
    // Dates as YYYY-MM-DD texts compare in calendar order.
    const std::string today = timeutil::formatDate(timeutil::toLocal(now));
    // Dates are tested before clock times, so a student on the wrong day is told the date, and one
    // on the right day only the hour. For a window from the 3rd at 08:00 to the 5th at 10:00, the
    // whole of the 4th is inside.
    if (start && end) {
        if (today < timeutil::formatDate(*start))
            return fmt::format("ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada {}",
                               timeutil::formatDayMonthYearTime(*start));
        if (today > timeutil::formatDate(*end))
            return fmt::format("jadwal pelaksanaan ujian ini telah berakhir pada {}",
                               timeutil::formatDayMonthYearTime(*end));
        if (now < *start)
            return fmt::format("ujian belum dibuka. Jadwal pengerjaan dimulai pukul {} WIB",
                               timeutil::formatHourMinute(*start));
        if (now > *end)
            return fmt::format("waktu pengerjaan ujian telah ditutup pada pukul {} WIB",
                               timeutil::formatHourMinute(*end));
        return std::nullopt;
    }
    if (start) {
        // With only a start the exam belongs to that one day.
        if (today != timeutil::formatDate(*start) || now < *start)
            return fmt::format("jadwal ujian dimulai pada {}",
                               timeutil::formatDayMonthYearTime(*start));
        return std::nullopt;
    }
    // With only an end, the exam is open at any time up to it; with neither limit it is always
    // open.
    if (end && now > *end)
        return fmt::format("jadwal ujian telah berakhir pada {}",
                           timeutil::formatDayMonthYearTime(*end));
    return std::nullopt;
}

// Compares dates only, so an exam that starts today at 13:00 is already listed at 08:00, while
// examWindowRefusal still refuses to start it.
bool listedToday(const repository::Exam& exam, const Timestamp& now) {
    const std::string today = timeutil::formatDate(timeutil::toLocal(now));
    const auto& start = exam.StartTime;
    const auto& end = exam.EndTime;
    if (start && end)
        return timeutil::formatDate(*start) <= today && today <= timeutil::formatDate(*end);
    if (start) return today == timeutil::formatDate(*start);
    if (end) return today <= timeutil::formatDate(*end);
    return true;
}

bool classAdmitted(std::string_view targetClasses, std::string_view className) {
    const std::string_view targets = trimSpace(targetClasses);
    const std::string_view cls = trimSpace(className);
    if (targets.empty() || cls.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const auto comma = targets.find(',', start);
        const auto part = targets.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // An empty part, as between two commas in a row, matches nothing, since the class is known
        // to be non-empty here. For the targets "A1, B2" and the class "b2" the second part
        // matches after trimming.
        if (equalFold(trimSpace(part), cls)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

std::int64_t stageOrderOf(const repository::ExamSession& s) {
    return s.CurrentStageOrder < 1 ? 1 : s.CurrentStageOrder;
}

Timestamp stageReference(const repository::ExamSession& s) {
    // A stage start that is present but zero counts as not set; otherwise the elapsed time would
    // be measured from the zero time.
    if (s.StageStartTime && !s.StageStartTime->isZero()) return *s.StageStartTime;
    return s.StartTime;
}

StagePlan currentStage(const repository::Exam& exam, std::int64_t stageOrder) {
    StagePlan p;
    p.Order = stageOrder < 1 ? 1 : stageOrder;
    if (!isMultistageWithStages(exam)) {
        p.BankID = exam.BankID;
        p.DurationMinutes = exam.DurationMinutes;
        p.MinDurationMinutes = exam.MinDurationMinutes;
        p.Name = exam.Title;
        p.Type = "standard";
        p.Total = 1;
        return p;
    }
    const repository::ExamStage* stage = stageWithOrder(exam, p.Order);
    // Only the figures fall back, not the order: order 9 in an exam of three stages gives the
    // first stage's bank and times with Order still 9.
    if (stage == nullptr) stage = &exam.Stages.front();
    p.BankID = stage->BankID;
    p.DurationMinutes = stage->DurationMinutes;
    p.MinDurationMinutes = stage->MinDurationMinutes;
    p.Name = stage->StageName;
    p.Type = stage->StageType;
    p.Total = static_cast<std::int64_t>(exam.Stages.size());
    return p;
}

std::int64_t breakRemainingSeconds(const repository::Exam& exam, const repository::ExamSession& s,
                                   std::int64_t elapsed) {
    if (!isMultistageWithStages(exam) || s.StageStatus != "break") return 0;
    // During a break the session already carries the order of the coming stage, so the finished
    // one is one lower. With order 2, a 10-minute break after stage 1 and 240 seconds elapsed, 600
    // - 240 = 360 seconds are left.
    const auto* finished = stageWithOrder(exam, stageOrderOf(s) - 1);
    const std::int64_t minutes = finished ? finished->BreakDurationMinutes : 1;
    const std::int64_t left = minutes * 60 - elapsed;
    return left < 0 ? 0 : left;
}

FinishPlan finishPlan(const repository::Exam& exam, std::int64_t stageOrder) {
    FinishPlan p;
    p.MinDurationMinutes = exam.MinDurationMinutes;
    if (exam.IsMultistage != 1) return p;
    p.Total = exam.Stages.empty() ? 1 : static_cast<std::int64_t>(exam.Stages.size());
    // The order is used as given, without being raised to 1. When no stage has it, Current stays
    // null and the exam's own minimum remains in force.
    p.Current = stageWithOrder(exam, stageOrder);
    if (p.Current) p.MinDurationMinutes = p.Current->MinDurationMinutes;
    return p;
}

std::optional<std::string> minimumTimeRefusal(std::int64_t minMinutes, std::int64_t elapsed) {
    // A minimum of zero or less switches the rule off, and reaching it exactly is enough. With 30
    // minutes and 1,700 seconds elapsed, 100 seconds remain, shown as 1 minute 40 seconds.
    if (minMinutes <= 0 || elapsed >= minMinutes * 60) return std::nullopt;
    const std::int64_t r = minMinutes * 60 - elapsed;
    return fmt::format(
        "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam {} "
        "menit {} detik lagi.",
        r / 60, r % 60);
}

std::string nextStageName(const repository::Exam& exam, std::int64_t nextOrder) {
    // A stage that is missing and one without a name are treated alike: order 3 is then shown as
    // "Tahap 3".
    if (const auto* s = stageWithOrder(exam, nextOrder); s && !s->StageName.empty())
        return s->StageName;
    return fmt::format("Tahap {}", nextOrder);
}

ViolationOutcome violationOutcome(std::int64_t total, const std::optional<std::string>& setting) {
    const std::int64_t limit = violationLimit(setting);
    // With a limit of 5, the fourth violation is still allowed and the fifth sets the flag.
    return ViolationOutcome{total, limit, total >= limit};
}

SessionStageView sessionStageView(const repository::Exam& exam,
                                  const repository::ExamSession& session, const StagePlan& stage,
                                  std::int64_t elapsed) {
    SessionStageView v;
    v.SessionID = session.ID;
    v.ExamID = exam.ID;
    v.ExamTitle = exam.Title;
    v.DurationMinutes = stage.DurationMinutes;
    // Held at 0 once time is up: a 60-minute stage after 3,700 seconds would otherwise show -100.
    v.RemainingSeconds = std::max<std::int64_t>(0, stage.DurationMinutes * 60 - elapsed);
    v.MinDurationMinutes = stage.MinDurationMinutes;
    v.MinRemainingSeconds = std::max<std::int64_t>(0, stage.MinDurationMinutes * 60 - elapsed);
    v.IsMultistage = exam.IsMultistage;
    v.CurrentStageOrder = stage.Order;
    v.CurrentStageName = stage.Name;
    v.CurrentStageType = stage.Type;
    v.TotalStages = stage.Total;
    v.StageStatus = session.StageStatus;
    // The same elapsed value fits here because the clock of stageReference restarts with the
    // break; outside a break this gives 0.
    v.BreakRemainingSeconds = breakRemainingSeconds(exam, session, elapsed);
    v.Stages = exam.Stages;
    return v;
}

std::int64_t violationLimit(const std::optional<std::string>& setting) {
    constexpr std::int64_t kDefault = 5;
    if (!setting || setting->empty()) return kDefault;
    std::string_view s = *setting;
    // A leading plus sign is part of the base-10 form; blanks are not.
    if (s.front() == '+') {
        // from_chars accepts a minus but no plus, so the plus is removed by hand. "+7" gives 7,
        // while a lone "+" and "+-7" give the default.
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-') return kDefault;
    }
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be used up, so "5x" gives the default, as do " 5", a number too large
    // for 64 bits, zero and negative values.
    if (ec != std::errc() || ptr != s.data() + s.size() || v <= 0) return kDefault;
    return v;
}

}  // namespace kavaro::usecase
