// The student's exam routes: list, start, answers, violations, finishing, stages, state.
#include <boost/json/array.hpp>

#include "http/client_address.hpp"
#include "http/decode.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "usecase/settings_usecase.hpp"

namespace kavaro::http {
namespace {

namespace json = boost::json;

constexpr std::string_view kBadSession = "Session ID tidak valid";
constexpr std::string_view kBadPayload = "Invalid JSON payload: ";

// The body as an object's fields; on a decoding fault the 400 answer is already written.
// The caller checks f.ok() after reading its keys.
std::optional<json::value> decodeBody(Context& ctx) {
    auto v = parseJson(ctx.body());
    if (!v) {
        sendJSONError(ctx, 400, std::string(kBadPayload) + v.error().message);
        return std::nullopt;
    }
    return std::move(*v);
}

bool reportFieldError(Context& ctx, const Fields& f) {
    if (f.ok()) return false;
    sendJSONError(ctx, 400, std::string(kBadPayload) + f.error());
    return true;
}

void decodeAnswers(Fields& f, std::vector<repository::StudentAnswerItem>& out) {
    const json::value* v = f.raw("answers");
    if (!v) return;
    if (!v->is_array()) return f.typeError("answers", "[]StudentAnswerItem", *v);
    out.reserve(v->get_array().size());
    for (const json::value& item : v->get_array()) {
        Fields a(item);
        repository::StudentAnswerItem answer;
        answer.QuestionID = a.i64("question_id");
        answer.SelectedAnswer = a.str("selected_answer");
        if (!a.ok()) {
            // Report the nested fault as the outer decoder's one.
            if (const auto* bad = a.raw("question_id"); bad && !bad->is_number())
                return f.typeError("answers.question_id", "int64", *bad);
            if (const auto* bad = a.raw("selected_answer"); bad && !bad->is_string())
                return f.typeError("answers.selected_answer", "string", *bad);
            return f.typeError("answers", "StudentAnswerItem", item);
        }
        out.push_back(std::move(answer));
    }
}

// Reads {"session_id": n} bodies; nullopt when the answer (400) is already written.
std::optional<std::int64_t> sessionIdFromBody(Context& ctx) {
    auto body = decodeBody(ctx);
    if (!body) return std::nullopt;
    Fields f(*body);
    const std::int64_t id = f.i64("session_id");
    if (reportFieldError(ctx, f)) return std::nullopt;
    if (id <= 0) {
        sendJSONError(ctx, 400, kBadSession);
        return std::nullopt;
    }
    return id;
}

}  // namespace

void ExamHandler::registerStudentRoutes(Router& r) {
    using bhttp::verb;
    constexpr auto student = AccessClass::Student;
    r.add(verb::get, "/api/student/exams", Access{.cls = student, .usernameInQuery = true},
          [this](Context& c) { ListStudentExams(c); });
    r.add(verb::post, "/api/student/exams/start", Access{.cls = student, .usernameInBody = true},
          [this](Context& c) { StartStudentExam(c); });
    r.add(verb::post, "/api/student/answers/save", Access{.cls = student, .sessionInBody = true},
          [this](Context& c) { SaveAnswers(c); });
    r.add(verb::post, "/api/student/sessions/violation",
          Access{.cls = student, .sessionInBody = true},
          [this](Context& c) { RecordViolation(c); });
    r.add(verb::post, "/api/student/exams/finish", Access{.cls = student, .sessionInBody = true},
          [this](Context& c) { FinishExam(c); });
    r.add(verb::post, "/api/student/exams/next-stage",
          Access{.cls = student, .sessionInBody = true}, [this](Context& c) { StartNextStage(c); });
    r.add(verb::get, "/api/student/sessions/{id}", Access{.cls = student, .sessionInPath = true},
          [this](Context& c) { GetSession(c); });
}

void ExamHandler::ListStudentExams(Context& ctx) {
    const std::string filter = ctx.query.get("filter");
    // Without a username the list carries no session data.
    auto exams =
        exams_.ListStudentExams(ctx.query.get("class_name"), ctx.query.get("username"), filter);
    if (!exams) return replyError(ctx, exams.error(), 500, "Gagal mengambil daftar ujian: ");
    auto body = successBody();
    body["total"] = static_cast<std::int64_t>(exams->size());
    body["filter"] = filter.empty() ? std::string("today") : filter;
    body["data"] = repository::toJsonList(*exams);
    sendJSONResponse(ctx, 200, body);
}

void ExamHandler::StartStudentExam(Context& ctx) {
    auto body = decodeBody(ctx);
    if (!body) return;
    Fields f(*body);
    const std::string token = f.str("token");
    const std::string username = f.str("username");
    if (reportFieldError(ctx, f)) return;
    // The guard refused a named account that is not the caller's; an empty name means the
    // guest account, which must be the caller's too.
    if (ctx.caller && usecase::effectiveStudentUsername(username) != ctx.caller->username)
        return sendJSONError(ctx, 403, "Akses ditolak");

    const std::string address = clientAddress(ctx.remoteAddr, ctx.remotePort,
                                              ctx.header("X-Forwarded-For"), trustedProxies_);
    auto started = exams_.StartExam(token, username, address, ctx.header("User-Agent"));
    if (!started) return replyError(ctx, started.error(), 400);
    auto out = successBody("Token valid. Sesi ujian dimulai.");
    out["data"] = usecase::toJson(*started);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::SaveAnswers(Context& ctx) {
    auto body = decodeBody(ctx);
    if (!body) return;
    Fields f(*body);
    const std::int64_t sessionId = f.i64("session_id");
    std::vector<repository::StudentAnswerItem> answers;
    decodeAnswers(f, answers);
    if (reportFieldError(ctx, f)) return;
    if (sessionId <= 0) return sendJSONError(ctx, 400, kBadSession);

    if (auto saved = exams_.SaveAnswers(sessionId, answers); !saved)
        return replyError(ctx, saved.error(), 400);
    auto out = successBody("Jawaban berhasil disimpan");
    out["saved_count"] = static_cast<std::int64_t>(answers.size());
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::RecordViolation(Context& ctx) {
    auto body = decodeBody(ctx);
    if (!body) return;
    Fields f(*body);
    const std::int64_t sessionId = f.i64("session_id");
    const std::string type = f.str("violation_type");
    const std::string details = f.str("details");
    if (reportFieldError(ctx, f)) return;
    if (sessionId <= 0) return sendJSONError(ctx, 400, kBadSession);

    auto total = exams_.RecordViolation(sessionId, type, details);
    if (!total) return replyError(ctx, total.error(), 400);

    std::optional<std::string> setting;
    if (auto settings = settings_.GetSettings()) {
        if (auto it = settings->find("max_violations"); it != settings->end()) setting = it->second;
    }
    const std::int64_t limit = usecase::violationLimit(setting);
    auto out = successBody("Pelanggaran dicatat");
    out["total_violations"] = *total;
    out["max_allowed"] = limit;
    out["limit_exceeded"] = *total >= limit;
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::FinishExam(Context& ctx) {
    auto sessionId = sessionIdFromBody(ctx);
    if (!sessionId) return;
    auto finished = exams_.FinishExam(*sessionId);
    if (!finished) return replyError(ctx, finished.error(), 400);
    auto out = successBody(finished->IsStageTransition
                               ? "Tahap selesai! Masuk ke waktu tunggu menuju " +
                                     finished->NextStageName + "."
                               : std::string("Ujian telah selesai. Sesi berhasil ditutup."));
    out["data"] = usecase::toJson(*finished);
    if (finished->Result)
        out["result"] = repository::toJson(*finished->Result);
    else
        out["result"] = nullptr;
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::StartNextStage(Context& ctx) {
    auto sessionId = sessionIdFromBody(ctx);
    if (!sessionId) return;
    auto state = exams_.StartNextStage(*sessionId);
    if (!state) return replyError(ctx, state.error(), 400);
    auto out = successBody("Tahap berikutnya berhasil dimulai.");
    out["data"] = usecase::toJson(*state);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::GetSession(Context& ctx) {
    auto id = ctx.pathId();
    if (!id || *id <= 0) return sendJSONError(ctx, 400, kBadSession);
    auto state = exams_.GetSessionState(*id);
    if (!state) return replyError(ctx, state.error(), 404);
    auto out = successBody();
    out["data"] = usecase::toJson(*state);
    sendJSONResponse(ctx, 200, out);
}

}  // namespace kavaro::http
