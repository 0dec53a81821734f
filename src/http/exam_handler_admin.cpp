// Exam schedule routes for staff (and the officers' read-only exam list).
#include "http/decode.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"

namespace kavaro::http {
namespace {

namespace json = boost::json;

constexpr std::string_view kBadExamId = "ID ujian tidak valid";

std::optional<std::int64_t> positivePathId(Context& ctx) {
    auto id = ctx.pathId();
    if (!id || *id < 1) {
        sendJSONError(ctx, 400, kBadExamId);
        return std::nullopt;
    }
    return id;
}

// A wrong type inside a stage is reported with the stage's own field name.
void decodeStages(Fields& f, std::vector<usecase::ExamStageInput>& out, std::string& nestedError) {
    const json::value* v = f.raw("stages");
    if (!v) return;
    if (!v->is_array()) return f.typeError("stages", "[]ExamStageInput", *v);
    for (const json::value& item : v->get_array()) {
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
            nestedError = "stages: " + s.error();
            return;
        }
        out.push_back(std::move(in));
    }
}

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

// Reads the keys shared by the create and update bodies (withId: the update's "id" too,
// checked for its type although the path decides). The error is the decoder's text.
Result<void> decodeExamInput(std::string_view body, usecase::CreateExamInput& in,
                             bool withId = false) {
    auto v = parseJson(body);
    if (!v) return std::unexpected(v.error());
    Fields f(*v);
    if (withId) (void)f.i64("id");
    in.BankID = f.i64("bank_id");
    in.Title = f.str("title");
    in.Description = f.str("description");
    in.Token = f.str("token");
    in.DurationMinutes = f.i64("duration_minutes");
    in.MinDurationMinutes = f.i64("min_duration_minutes");
    in.IsMultistage = f.i64("is_multistage");
    std::string stageError;
    decodeStages(f, in.Stages, stageError);
    in.StartTime = f.str("start_time");
    in.EndTime = f.str("end_time");
    in.IsActive = f.i64("is_active");
    in.RandomizeQuestions = f.i64("randomize_questions");
    in.RandomizeOptions = f.i64("randomize_options");
    decodeClasses(f, in.TargetClasses);
    if (!f.ok()) return fail(f.error());
    if (!stageError.empty()) return fail(stageError);
    return {};
}

}  // namespace

void ExamHandler::registerRoutes(Router& r) {
    registerScheduleRoutes(r);
    registerStudentRoutes(r);
}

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
    usecase::CreateExamInput in;
    if (auto d = decodeExamInput(ctx.body(), in); !d)
        return sendJSONError(ctx, 400, "Invalid JSON payload: " + d.error().message);
    auto exam = exams_.CreateExam(in);
    if (!exam) return replyError(ctx, exam.error(), 400);
    auto out = successBody("Jadwal ujian berhasil dibuat");
    out.emplace("data", repository::toJson(*exam));
    sendJSONResponse(ctx, 201, out);
}

void ExamHandler::ListAdminExams(Context& ctx) {
    auto exams = exams_.ListAdminExams();
    if (!exams) return replyError(ctx, exams.error(), 500, "Gagal mengambil daftar ujian: ");
    auto out = successBody();
    out.emplace("total", static_cast<std::int64_t>(exams->size()));
    out.emplace("data", repository::toJsonList(*exams));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::UpdateExam(Context& ctx) {
    auto id = positivePathId(ctx);
    if (!id) return;
    usecase::UpdateExamInput in;
    if (auto d = decodeExamInput(ctx.body(), in, true); !d)
        return sendJSONError(ctx, 400, "Payload JSON tidak valid: " + d.error().message);
    in.ID = *id;
    auto exam = exams_.UpdateExam(in);
    if (!exam) return replyError(ctx, exam.error(), 400);
    auto out = successBody("Jadwal ujian berhasil diperbarui");
    out.emplace("data", repository::toJson(*exam));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::ToggleExam(Context& ctx) {
    auto id = positivePathId(ctx);
    if (!id) return;
    auto active = exams_.ToggleExamStatus(*id);
    if (!active) return replyError(ctx, active.error(), 500, "Gagal mengubah status ujian: ");
    auto out = successBody(std::string("Status ujian berhasil diubah menjadi ") +
                           (*active ? "aktif" : "nonaktif"));
    out.emplace("is_active", *active);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::RegenerateToken(Context& ctx) {
    auto id = positivePathId(ctx);
    if (!id) return;
    // The body is optional: missing or unreadable counts as "make one up".
    std::string requested;
    if (auto v = parseJson(ctx.body())) {
        Fields f(*v);
        std::string t = f.str("token");
        if (f.ok()) requested = std::move(t);
    }
    auto token = exams_.UpdateExamToken(*id, requested);
    if (!token) return replyError(ctx, token.error(), 400);
    auto out = successBody("Token ujian berhasil diperbarui");
    out.emplace("token", *token);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::DeleteExam(Context& ctx) {
    auto id = positivePathId(ctx);
    if (!id) return;
    if (auto r = exams_.DeleteExam(*id); !r) return replyError(ctx, r.error(), 500);
    sendJSONResponse(ctx, 200, successBody("Ujian berhasil dihapus"));
}

}  // namespace kavaro::http
