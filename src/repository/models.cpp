/*
 * Turns the repository's records into Boost.JSON objects under fixed snake_case keys. The forms
 * build on one another: the officer form starts from the full user form, which starts from the
 * profile form, and both exam forms share one helper that also nests the stages. Small helpers
 * leave a key out when its value is an unset time, an empty string or a zero; fields written
 * directly keep their key even then. The functions hold no state of their own and only read the
 * records passed in.
 */
#include "repository/models.hpp"

#include <boost/json/array.hpp>

namespace kavaro::repository {
namespace {

namespace json = boost::json;

// There is no check for a zero time here, so a field that may be unset has to go through putIfSet
// instead.
json::string stamp(const Timestamp& t) {
    return json::string(timeutil::toRfc3339(t));
}

// An optional that holds a zero time counts as unset too, so both cases drop the key. The test
// order matters: t is dereferenced only once it is known to hold a value.
void putIfSet(json::object& o, std::string_view key, const std::optional<Timestamp>& t) {
    if (t && !t->isZero()) o.emplace(key, stamp(*t));
}
void putIfNotEmpty(json::object& o, std::string_view key, const std::string& s) {
    if (!s.empty()) o.emplace(key, s);
}
// A reader of the JSON can't tell a real 0 from a value that was never filled in, since both leave
// the key out.
void putIfNotZero(json::object& o, std::string_view key, std::int64_t v) {
    if (v != 0) o.emplace(key, v);
}

// Writes into the caller's object, so a wider form can append its own keys afterwards. Those keys
// must differ from the ones here, because emplace keeps the value already stored under a key and
// ignores the second.
void putExam(json::object& o, const Exam& e) {
    o.emplace("id", e.ID);
    o.emplace("bank_id", e.BankID);
    o.emplace("title", e.Title);
    o.emplace("description", e.Description);
    o.emplace("token", e.Token);
    o.emplace("duration_minutes", e.DurationMinutes);
    o.emplace("min_duration_minutes", e.MinDurationMinutes);
    o.emplace("is_multistage", e.IsMultistage);
    putIfSet(o, "start_time", e.StartTime);
    putIfSet(o, "end_time", e.EndTime);
    o.emplace("is_active", e.IsActive);
    o.emplace("randomize_questions", e.RandomizeQuestions);
    o.emplace("randomize_options", e.RandomizeOptions);
    o.emplace("target_classes", e.TargetClasses);
    // An exam without stages gets no "stages" key at all, not an empty array, so readers have to
    // allow for its absence.
    if (!e.Stages.empty()) {
        json::array stages;
        stages.reserve(e.Stages.size());
        for (const auto& s : e.Stages) stages.emplace_back(toJson(s));
        o.emplace("stages", std::move(stages));
    }
    o.emplace("created_at", stamp(e.CreatedAt));
    o.emplace("updated_at", stamp(e.UpdatedAt));
}

}  // namespace

// PasswordHash is left out here, and the two wider user forms start from this object, so a key
// added here appears in all three.
json::object toProfileJson(const User& u) {
    json::object o;
    o.emplace("id", u.ID);
    o.emplace("username", u.Username);
    o.emplace("full_name", u.FullName);
    o.emplace("role", u.Role);
    o.emplace("class_name", u.ClassName);
    o.emplace("session_group", u.SessionGroup);
    o.emplace("school", u.School);
    o.emplace("cabang", u.Cabang);
    return o;
}

json::object toJson(const User& u) {
    json::object o = toProfileJson(u);
    o.emplace("created_at", stamp(u.CreatedAt));
    o.emplace("updated_at", stamp(u.UpdatedAt));
    return o;
}

void putDistrictScope(json::object& o, const domain::DistrictScope& s) {
    o.emplace("all_regions", s.AllDistricts);
    o.emplace("district", s.District);
}

json::object toOfficerJson(const User& u) {
    json::object o = toJson(u);
    // The scope is worked out from the role and district text on each call and not kept in the
    // record, so it follows a change to either.
    putDistrictScope(o, domain::districtScope(u.Role, u.Cabang));
    return o;
}

json::object toJson(const QuestionBank& b) {
    json::object o;
    o.emplace("id", b.ID);
    o.emplace("code", b.Code);
    o.emplace("title", b.Title);
    o.emplace("description", b.Description);
    o.emplace("created_by", b.CreatedBy);
    o.emplace("questions_count", b.QuestionsCount);
    o.emplace("exams_count", b.ExamsCount);
    putIfNotEmpty(o, "exam_titles", b.ExamTitles);
    o.emplace("created_at", stamp(b.CreatedAt));
    o.emplace("updated_at", stamp(b.UpdatedAt));
    return o;
}

json::object toJson(const Question& q) {
    json::object o;
    o.emplace("id", q.ID);
    o.emplace("bank_id", q.BankID);
    o.emplace("question_text", q.QuestionText);
    o.emplace("question_type", q.QuestionType);
    // Goes out as a JSON string, not as nested JSON, so a reader has to parse its content a second
    // time.
    o.emplace("options", q.Options);
    o.emplace("correct_answer", q.CorrectAnswer);
    o.emplace("score_weight", q.ScoreWeight);
    o.emplace("created_at", stamp(q.CreatedAt));
    o.emplace("updated_at", stamp(q.UpdatedAt));
    return o;
}

json::object toJson(const ExamStage& s) {
    json::object o;
    o.emplace("id", s.ID);
    o.emplace("exam_id", s.ExamID);
    o.emplace("stage_order", s.StageOrder);
    o.emplace("stage_name", s.StageName);
    o.emplace("stage_type", s.StageType);
    o.emplace("bank_id", s.BankID);
    putIfNotEmpty(o, "bank_title", s.BankTitle);
    putIfNotEmpty(o, "bank_code", s.BankCode);
    o.emplace("duration_minutes", s.DurationMinutes);
    o.emplace("min_duration_minutes", s.MinDurationMinutes);
    o.emplace("break_duration_minutes", s.BreakDurationMinutes);
    // Left out at zero here, whereas the ExamWithBank form writes its questions_count even when it
    // is 0.
    putIfNotZero(o, "questions_count", s.QuestionsCount);
    o.emplace("created_at", stamp(s.CreatedAt));
    return o;
}

json::object toJson(const Exam& e) {
    json::object o;
    putExam(o, e);
    return o;
}

json::object toJson(const ExamWithBank& e) {
    json::object o;
    // The record binds to its Exam base here, so the shared keys come first and the bank and
    // session keys follow.
    putExam(o, e);
    o.emplace("bank_code", e.BankCode);
    o.emplace("bank_title", e.BankTitle);
    o.emplace("questions_count", e.QuestionsCount);
    o.emplace("is_completed", e.IsCompleted);
    putIfNotEmpty(o, "session_status", e.SessionStatus);
    putIfNotZero(o, "session_id", e.SessionID);
    return o;
}

json::object toJson(const ExamSession& s) {
    json::object o;
    o.emplace("id", s.ID);
    o.emplace("exam_id", s.ExamID);
    o.emplace("user_id", s.UserID);
    o.emplace("token_used", s.TokenUsed);
    o.emplace("status", s.Status);
    o.emplace("current_stage_order", s.CurrentStageOrder);
    putIfSet(o, "stage_start_time", s.StageStartTime);
    o.emplace("stage_status", s.StageStatus);
    // A session's start_time is written in all cases, while an exam's key of the same name may be
    // missing.
    o.emplace("start_time", stamp(s.StartTime));
    putIfSet(o, "end_time", s.EndTime);
    putIfNotEmpty(o, "ip_address", s.IPAddress);
    putIfNotEmpty(o, "user_agent", s.UserAgent);
    o.emplace("created_at", stamp(s.CreatedAt));
    o.emplace("updated_at", stamp(s.UpdatedAt));
    return o;
}

json::object toJson(const StudentAnswerItem& a) {
    json::object o;
    o.emplace("question_id", a.QuestionID);
    o.emplace("selected_answer", a.SelectedAnswer);
    return o;
}

json::object toJson(const ResultRecord& r) {
    json::object o;
    o.emplace("id", r.ID);
    o.emplace("session_id", r.SessionID);
    o.emplace("user_id", r.UserID);
    o.emplace("exam_id", r.ExamID);
    o.emplace("total_score", r.TotalScore);
    o.emplace("max_score", r.MaxScore);
    o.emplace("percentage", r.Percentage);
    // Passed is an integer in the record and stays a number in the JSON, unlike is_completed
    // above, which is a true boolean.
    o.emplace("passed", r.Passed);
    o.emplace("graded_at", stamp(r.GradedAt));
    return o;
}

}  // namespace kavaro::repository
