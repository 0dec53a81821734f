// Exam schedule routes for staff (and the officers' read-only exam list).
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

constexpr std::string_view kBadExamId = "ID ujian tidak valid";

}  // namespace

void ExamHandler::registerRoutes(Router& r) {
    registerScheduleRoutes(r);
    registerReportRoutes(r);
    registerStudentRoutes(r);
}

// By the guard's roleFits, staff routes admit the roles admin and teacher, and officer routes
// admit the officer roles as well. The list is the one schedule route registered for officers;
// those that change an exam stay with staff.
void ExamHandler::registerScheduleRoutes(Router& r) {
    const Access staff{.cls = AccessClass::Staff};
    const Access officer{.cls = AccessClass::Officer};
    r.add(bhttp::verb::post, "/api/admin/exams", staff, [this](Context& c) { CreateExam(c); });
    r.add(bhttp::verb::get, "/api/admin/exams", officer, [this](Context& c) { ListAdminExams(c); });
    r.add(bhttp::verb::put, "/api/admin/exams/{id}", staff, [this](Context& c) { UpdateExam(c); });
    r.add(bhttp::verb::patch, "/api/admin/exams/{id}/toggle", staff,
          [this](Context& c) { ToggleExam(c); });
    r.add(bhttp::verb::post, "/api/admin/exams/{id}/regenerate-token", staff,
          [this](Context& c) { RegenerateToken(c); });
    r.add(bhttp::verb::delete_, "/api/admin/exams/{id}", staff,
          [this](Context& c) { DeleteExam(c); });
}

void ExamHandler::CreateExam(Context& ctx) {
    // On failure the 400 answer is already written, so the handler returns without touching the
    // reply.
    auto in = decodeOr400<usecase::CreateExamInput>(ctx, "Invalid JSON payload: ");
    if (!in) return;
    auto exam = schedules_.CreateExam(*in);
    if (!exam) return replyError(ctx, exam.error(), kAll400);
    auto out = successBody("Jadwal ujian berhasil dibuat");
    out.emplace("data", repository::toJson(*exam));
    sendJSONResponse(ctx, 201, out);
}

void ExamHandler::ListAdminExams(Context& ctx) {
    auto exams = schedules_.ListAdminExams();
    if (!exams) return replyError(ctx, exams.error(), "Gagal mengambil daftar ujian: ");
    // A live token in an officer's list could start exams in any school.
    const bool tokenVisible = ctx.caller && usecase::tokenVisibleTo(ctx.caller->role);
    // Must run before toJsonList below, which puts the tokens into the answer. With no caller set
    // tokenVisible is false, so the tokens are blanked in that case too.
    if (!tokenVisible)
        for (auto& e : *exams) e.Token.clear();
    auto out = successBody();
    // Lets the client tell a withheld token from one that is simply empty.
    out.emplace("token_visible", tokenVisible);
    out.emplace("total", static_cast<std::int64_t>(exams->size()));
    out.emplace("data", repository::toJsonList(*exams));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::UpdateExam(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExamId);
    if (!id) return;
    auto in = decodeOr400<usecase::UpdateExamInput>(ctx, "Payload JSON tidak valid: ");
    if (!in) return;
    // Set after decoding, so the exam named in the path is the one updated, whatever the decoded
    // input held in ID.
    in->ID = *id;
    auto exam = schedules_.UpdateExam(*in);
    if (!exam) return replyError(ctx, exam.error(), kAll400);
    auto out = successBody("Jadwal ujian berhasil diperbarui");
    out.emplace("data", repository::toJson(*exam));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::ToggleExam(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExamId);
    if (!id) return;
    // The result has two layers: !active means the call failed, while *active is the state
    // reported to the client. An exam that was switched off gives a present value of false, which
    // is a success and reads "nonaktif".
    auto active = schedules_.ToggleExamStatus(*id);
    if (!active) return replyError(ctx, active.error(), "Gagal mengubah status ujian: ");
    auto out = successBody(std::string("Status ujian berhasil diubah menjadi ") +
                           (*active ? "aktif" : "nonaktif"));
    out.emplace("is_active", *active);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::RegenerateToken(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExamId);
    if (!id) return;
    // The body is optional: missing or unreadable counts as "make one up".
    auto token = schedules_.UpdateExamToken(*id, decodeOptional<TokenRequest>(ctx).Token);
    if (!token) return replyError(ctx, token.error(), kAll400);
    auto out = successBody("Token ujian berhasil diperbarui");
    // Answers with the token the use case returned, not the one in the request, since the body may
    // have named none.
    out.emplace("token", *token);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::DeleteExam(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExamId);
    if (!id) return;
    // The result is needed only for its error; a success has nothing to add to the message.
    if (auto r = schedules_.DeleteExam(*id); !r) return replyError(ctx, r.error());
    sendJSONResponse(ctx, 200, successBody("Ujian berhasil dihapus"));
}

}  // namespace kavaro::http
