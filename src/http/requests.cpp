/*
 * Fills request records from parsed JSON, with one decode overload per record. Decoders return
 * nothing: a fault is recorded in the Fields object, and reading may go on after it, so out can be
 * partly filled and is fit for use only once f has been checked. Array elements that are objects
 * get a Fields of their own, whose error is then carried over to the outer one. Records that
 * extend another decode their base part through a cast.
 */
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

namespace json = boost::json;

// A wrong type inside a stage is reported with the stage's own field name, after any
// error of the outer keys.
void decodeStages(Fields& f, std::vector<usecase::ExamStageInput>& out, std::string& nestedError) {
    // A null pointer leaves out as it was, which is no error here.
    const json::value* v = f.raw("stages");
    if (!v) return;
    if (!v->is_array()) return f.typeError("stages", "[]ExamStageInput", *v);
    for (const json::value& item : v->get_array()) {
        // A separate Fields for each stage lets the error name the stage's key and not an outer
        // one.
        Fields s(item);
        usecase::ExamStageInput in;
        in.StageOrder = s.i64("stage_order");
        in.StageName = s.str("stage_name");
        in.StageType = s.str("stage_type");
        in.BankID = s.i64("bank_id");
        in.DurationMinutes = s.i64("duration_minutes");
        in.MinDurationMinutes = s.i64("min_duration_minutes");
        in.BreakDurationMinutes = s.i64("break_duration_minutes");
        if (!s.ok()) {
            // Handed back as text and not put into f yet, because the caller still has outer keys
            // to read. Stages before the bad one stay in out.
            nestedError = "stages: " + s.error();
            return;
        }
        out.push_back(std::move(in));
    }
}

// A null element becomes an empty string and keeps its place. For ["A", null, 3] out receives "A"
// and "", then the 3 is reported and the loop ends.
void decodeClasses(Fields& f, std::vector<std::string>& out) {
    const json::value* v = f.raw("target_classes");
    if (!v) return;
    if (!v->is_array()) return f.typeError("target_classes", "[]string", *v);
    for (const json::value& item : v->get_array()) {
        if (item.is_null()) {
            out.emplace_back();
        } else if (item.is_string()) {
            out.emplace_back(item.get_string());
        } else {
            return f.typeError("target_classes", "string", item);
        }
    }
}

}  // namespace

void decode(Fields& f, LoginRequest& out) {
    out.Username = f.str("username");
    out.Password = f.str("password");
}

void decode(Fields& f, ChangeAdminPasswordRequest& out) {
    out.ID = f.i64("id");
    out.OldPassword = f.str("old_password");
    out.NewPassword = f.str("new_password");
}

void decode(Fields& f, CreateBankRequest& out) {
    out.Code = f.str("code");
    out.Title = f.str("title");
    out.Description = f.str("description");
}

void decode(Fields& f, ConfirmImportRequest& out) {
    out.PreviewID = f.str("preview_id");
}

void decode(Fields& f, StartExamRequest& out) {
    out.Token = f.str("token");
    out.Username = f.str("username");
}

void decode(Fields& f, SessionRequest& out) {
    out.SessionID = f.i64("session_id");
}

void decode(Fields& f, SaveAnswersRequest& out) {
    // The cast selects the SessionRequest overload; without it this function would call itself
    // without end.
    decode(f, static_cast<SessionRequest&>(out));
    const json::value* v = f.raw("answers");
    if (!v) return;
    if (!v->is_array()) return f.typeError("answers", "[]StudentAnswerItem", *v);
    out.Answers.reserve(v->get_array().size());
    for (const json::value& item : v->get_array()) {
        Fields a(item);
        repository::StudentAnswerItem answer;
        answer.QuestionID = a.i64("question_id");
        answer.SelectedAnswer = a.str("selected_answer");
        // The first bad answer ends the decoding, with the answers before it already in out. The
        // values are looked at again to find which key to blame: a question_id sent as text is
        // reported as answers.question_id.
        if (!a.ok()) {
            // Report the nested fault as the outer decoder's one.
            if (const auto* bad = a.raw("question_id"); bad && !bad->is_number())
                return f.typeError("answers.question_id", "int64", *bad);
            if (const auto* bad = a.raw("selected_answer"); bad && !bad->is_string())
                return f.typeError("answers.selected_answer", "string", *bad);
            // Reached when neither key explains the fault, so the element as a whole is named.
            return f.typeError("answers", "StudentAnswerItem", item);
        }
        out.Answers.push_back(std::move(answer));
    }
}

void decode(Fields& f, ViolationRequest& out) {
    decode(f, static_cast<SessionRequest&>(out));
    out.ViolationType = f.str("violation_type");
    out.Details = f.str("details");
}

void decode(Fields& f, EssayScoreRequest& out) {
    out.QuestionID = f.i64("question_id");
    // Kept apart from the number so that a score of 0 can be told from no score at all.
    out.HasScore = f.has("score");
    out.Score = f.f64("score");
}

void decode(Fields& f, TokenRequest& out) {
    out.Token = f.str("token");
}

void decode(Fields& f, StudentPasswordRequest& out) {
    out.NewPassword = f.str("new_password");
}

void decode(Fields& f, OfficerPasswordRequest& out) {
    out.Password = f.str("password");
}

// ID and Role are not assigned, so out keeps the values it came with; the caller has to set them.
void decode(Fields& f, repository::User& out) {
    (void)f.i64("id");  // type check only: the database gives the id
    out.Username = f.str("username");
    out.PasswordHash = f.str("password_hash");
    out.FullName = f.str("full_name");
    (void)f.str("role");  // type check only: the route decides the role
    out.ClassName = f.str("class_name");
    out.SessionGroup = f.str("session_group");
    out.School = f.str("school");
    out.Cabang = f.str("cabang");
}

void decode(Fields& f, repository::Question& out) {
    out.QuestionText = f.str("question_text");
    out.QuestionType = f.str("question_type");
    // Options travels as one text, so a JSON array under this key is a wrong type.
    out.Options = f.str("options");
    out.CorrectAnswer = f.str("correct_answer");
    out.ScoreWeight = f.f64("score_weight");
}

void decode(Fields& f, usecase::CreateExamInput& out) {
    out.BankID = f.i64("bank_id");
    out.Title = f.str("title");
    out.Description = f.str("description");
    out.Token = f.str("token");
    out.DurationMinutes = f.i64("duration_minutes");
    out.MinDurationMinutes = f.i64("min_duration_minutes");
    out.IsMultistage = f.i64("is_multistage");
    // Holds a stage's fault until the last outer key is read. If a stage has a bad bank_id and
    // end_time is wrong too, the end_time error is the one to report.
    std::string stageError;
    decodeStages(f, out.Stages, stageError);
    out.StartTime = f.str("start_time");
    out.EndTime = f.str("end_time");
    out.IsActive = f.i64("is_active");
    out.RandomizeQuestions = f.i64("randomize_questions");
    out.RandomizeOptions = f.i64("randomize_options");
    decodeClasses(f, out.TargetClasses);
    if (!stageError.empty()) f.fail(stageError);  // kept only when the outer keys decoded
}

void decode(Fields& f, usecase::UpdateExamInput& out) {
    (void)f.i64("id");  // type check only: the path decides the id
    // The cast picks the CreateExamInput overload, so both inputs share one set of keys and the
    // same order of errors.
    decode(f, static_cast<usecase::CreateExamInput&>(out));
}

// Setting names are not fixed, so this walks the object's own keys. Entries already in out stay
// unless the body names them, and entries read before a wrong type remain.
void decode(Fields& f, repository::SettingsMap& out) {
    const json::object* obj = f.object();
    if (!obj) return;
    for (const auto& [key, value] : *obj) {
        if (value.is_string()) {
            out[std::string(key)] = std::string(value.get_string());
        } else if (value.is_null()) {
            out[std::string(key)] = std::string();
        } else {
            return f.typeError(key, "string", value);
        }
    }
}

}  // namespace kavaro::http
