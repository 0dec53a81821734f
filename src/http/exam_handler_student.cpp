// The student's exam routes: list, start, answers, violations, finishing, stages, state.
#include <boost/json/array.hpp>

#include "http/client_address.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

constexpr std::string_view kBadSession = "Session ID tidak valid";
constexpr std::string_view kBadPayload = "Invalid JSON payload: ";

// The session id of a body that names one; nullopt when the answer (400) is already
// written.
template <class Request>
std::optional<Request> decodeSessionBody(Context& ctx) {
    auto in = decodeOr400<Request>(ctx, kBadPayload);
    // The guard checks ownership only for ids above 0 and lets the others through, so they must
    // stop here. A body with session_id 0 passes checkNamed and gets this 400 before a use case
    // sees it.
    if (in && in->SessionID <= 0) {
        sendJSONError(ctx, 400, kBadSession);
        return std::nullopt;
    }
    // Also empty when decoding failed; that 400 is written too, so callers need only return.
    return in;
}

}  // namespace

// The Access flags tell the guard's checkNamed where a request names its user or session: query,
// body or path. Most handlers below make no ownership check of their own, so a new route without
// the fitting flag would serve one student's session to another.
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
        room_.ListStudentExams(ctx.query.get("class_name"), ctx.query.get("username"), filter);
    if (!exams) return replyError(ctx, exams.error(), "Gagal mengambil daftar ujian: ");
    auto body = successBody();
    body["total"] = static_cast<std::int64_t>(exams->size());
    // The use case receives the filter as sent; only the answer reports an empty one as "today".
    body["filter"] = filter.empty() ? std::string("today") : filter;
    body["data"] = repository::toJsonList(*exams);
    sendJSONResponse(ctx, 200, body);
}

void ExamHandler::StartStudentExam(Context& ctx) {
    auto in = decodeOr400<StartExamRequest>(ctx, kBadPayload);
    if (!in) return;
    // The guard refused a named account that is not the caller's; an empty name means the
    // guest account, which must be the caller's too.
    if (ctx.caller && usecase::effectiveStudentUsername(in->Username) != ctx.caller->username)
        return sendJSONError(ctx, 403, "Akses ditolak");

    // The forwarded header is weighed against trustedProxies_, because a client can write anything
    // into it. The resulting address goes to StartExam together with the browser's User-Agent.
    const std::string address = clientAddress(ctx.remoteAddr, ctx.remotePort,
                                              ctx.header("X-Forwarded-For"), trustedProxies_);
    auto started = room_.StartExam(in->Token, in->Username, address, ctx.header("User-Agent"));
    if (!started) return replyError(ctx, started.error(), kAll400);
    auto out = successBody("Token valid. Sesi ujian dimulai.");
    out["data"] = usecase::toJson(*started);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::SaveAnswers(Context& ctx) {
    // By now the guard has compared the session's owner with the caller, so the id can go straight
    // to the use case.
    auto in = decodeSessionBody<SaveAnswersRequest>(ctx);
    if (!in) return;
    if (auto saved = room_.SaveAnswers(in->SessionID, in->Answers); !saved)
        return replyError(ctx, saved.error(), kAll400);
    auto out = successBody("Jawaban berhasil disimpan");
    // Counts the answers in this request, not all those stored for the session: a save that sends
    // 5 answers reports 5, even if earlier saves sent others.
    out["saved_count"] = static_cast<std::int64_t>(in->Answers.size());
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::RecordViolation(Context& ctx) {
    auto in = decodeSessionBody<ViolationRequest>(ctx);
    if (!in) return;
    auto outcome = room_.RecordViolation(in->SessionID, in->ViolationType, in->Details);
    if (!outcome) return replyError(ctx, outcome.error(), kAll400);
    auto out = successBody("Pelanggaran dicatat");
    // Places the outcome's fields at the top level of the answer instead of under "data". emplace
    // keeps a key that is already there, so an outcome field named like one from successBody would
    // be dropped.
    for (auto& [key, value] : usecase::toJson(*outcome)) out.emplace(key, std::move(value));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::FinishExam(Context& ctx) {
    auto in = decodeSessionBody<SessionRequest>(ctx);
    if (!in) return;
    auto finished = room_.FinishExam(in->SessionID);
    if (!finished) return replyError(ctx, finished.error(), kAll400);
    // One route ends both a stage and the whole exam. In a transition the student still has a
    // further stage to start through StartNextStage, so the message names it.
    auto out = successBody(finished->IsStageTransition
                               ? "Tahap selesai! Masuk ke waktu tunggu menuju " +
                                     finished->NextStageName + "."
                               : std::string("Ujian telah selesai. Sesi berhasil ditutup."));
    out["data"] = usecase::toJson(*finished);
    // The key "result" is present in both cases, as null when the use case gave no result, so the
    // client can read it without testing for the key.
    if (finished->Result)
        out["result"] = repository::toJson(*finished->Result);
    else
        out["result"] = nullptr;
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::StartNextStage(Context& ctx) {
    auto in = decodeSessionBody<SessionRequest>(ctx);
    if (!in) return;
    // The handler does not test whether the session is between stages; an error from the use case
    // becomes the answer.
    auto state = room_.StartNextStage(in->SessionID);
    if (!state) return replyError(ctx, state.error(), kAll400);
    auto out = successBody("Tahap berikutnya berhasil dimulai.");
    out["data"] = usecase::toJson(*state);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::GetSession(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadSession);
    if (!id) return;
    // The guard compared the owner through sessionInPath but lets an unknown session pass, so the
    // not-found answer has to come from this call.
    auto state = room_.GetSessionState(*id);
    if (!state) return replyError(ctx, state.error());
    auto out = successBody();
    out["data"] = usecase::toJson(*state);
    sendJSONResponse(ctx, 200, out);
}

}  // namespace kavaro::http
