// Routes for staff and officers on exam sessions: the live monitoring list with reset and
// force-finish, the results with their download and one session's answer sheet, and the item
// analysis with its download.
#include <fmt/format.h>

#include <charconv>

#include "common/text.hpp"
#include "domain/districts.hpp"
#include "http/download.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/requests.hpp"

namespace kavaro::http {
namespace {

constexpr std::string_view kBadSession = "Session ID tidak valid";
constexpr std::string_view kBadExam = "ID ujian tidak valid";

// The query's exam_id: a decimal number; missing, not a number, or 0 and below mean every
// exam (0).
std::int64_t queryExamId(const Context& ctx) {
    const std::string text = ctx.query.get("exam_id");
    std::int64_t id = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || ptr != text.data() + text.size() || id < 0) return 0;
    return id;
}

// The query's format: "xlsx" for a workbook, "csv" or none for CSV; anything else is answered
// 400 and gives nullopt.
std::optional<usecase::FileFormat> queryFormat(Context& ctx) {
    const std::string format = ctx.query.get("format");
    if (format.empty() || format == "csv") return usecase::FileFormat::CSV;
    if (format == "xlsx") return usecase::FileFormat::XLSX;
    sendJSONError(ctx, 400, "Format unduhan tidak dikenal: pilih csv atau xlsx");
    return std::nullopt;
}

// Level 1 compresses the 1 MB list of 3,000 sessions to about a tenth in a few ms.
constexpr int kListGzipLevel = 1;

// {"status":"success","total":n,"data":[...] or null}.
template <class Rows>
boost::json::object listBody(const Rows& rows) {
    auto out = successBody();
    out.emplace("total", static_cast<std::int64_t>(rows.size()));
    out.emplace("data", repository::toJsonList(rows));
    return out;
}

// The query's "since": nullopt when absent; a text that is not a number reads as 0 (the
// whole list).
std::optional<std::int64_t> querySince(const Context& ctx) {
    if (!ctx.query.has("since")) return std::nullopt;
    const std::string text = ctx.query.get("since");
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < 0) return 0;
    return v;
}

// listBody with the change clock: {"status", "version", "full", "total", "data", "removed"}.
boost::json::object changesBody(const repository::MonitoringChanges& c) {
    auto out = successBody();
    out.emplace("version", c.Version);
    out.emplace("full", c.Full);
    out.emplace("total", static_cast<std::int64_t>(c.Sessions.size()));
    out.emplace("data", repository::toJsonList(c.Sessions));
    out.emplace("removed", boost::json::array(c.Removed.begin(), c.Removed.end()));
    return out;
}

// A 200 answer with its gzip form, for a list body.
SharedAnswers::Answer listAnswer(const boost::json::object& body) {
    SharedAnswers::Answer a;
    a.body = serializeJson(body) + "\n";
    a.gzip = gzipBytes(a.body, kListGzipLevel);
    return a;
}

void replyList(Context& ctx, const SharedAnswers::Answer& answer) {
    ctx.reply.status = answer.status;
    ctx.reply.contentType = "application/json";
    ctx.reply.headers.emplace_back("Vary", "Accept-Encoding");
    if (!answer.gzip.empty() && acceptsGzip(ctx.header("Accept-Encoding"))) {
        ctx.reply.headers.emplace_back("Content-Encoding", "gzip");
        ctx.reply.body = answer.gzip;
    } else {
        ctx.reply.body = answer.body;
    }
}

}  // namespace

void ExamHandler::registerReportRoutes(Router& r) {
    using bhttp::verb;
    const Access staff{.cls = AccessClass::Staff};
    const Access officer{.cls = AccessClass::Officer};
    // A held officer's own district replaces the "cabang" of the query.
    const Access officerDistrict{.cls = AccessClass::Officer, .districtInQuery = true};
    r.add(verb::get, "/api/admin/monitoring", officerDistrict,
          [this](Context& c) { GetMonitoring(c); });
    r.add(verb::get, "/api/admin/monitoring/pane", officerDistrict,
          [this](Context& c) { GetMonitoringPane(c); });
    r.add(verb::post, "/api/admin/exams/{id}/finish-expired", staff,
          [this](Context& c) { FinishExpired(c); });
    // A held officer may reset only sessions of students of his district.
    r.add(verb::post, "/api/admin/sessions/{id}/reset",
          Access{.cls = AccessClass::Officer, .sessionDistrictInPath = true},
          [this](Context& c) { ResetSession(c); });
    r.add(verb::post, "/api/admin/sessions/{id}/finish", staff,
          [this](Context& c) { ForceFinishSession(c); });
    r.add(verb::get, "/api/admin/results", officerDistrict, [this](Context& c) { GetResults(c); });
    r.add(verb::get, "/api/admin/results/export", officerDistrict,
          [this](Context& c) { ExportResults(c); });
    r.add(verb::get, "/api/admin/sessions/{id}/details", staff,
          [this](Context& c) { GetSessionDetails(c); });
    r.add(verb::post, "/api/admin/sessions/{id}/essay-score", staff,
          [this](Context& c) { ScoreEssay(c); });
    r.add(verb::get, "/api/admin/exams/{id}/item-analysis", officer,
          [this](Context& c) { GetItemAnalysis(c); });
    r.add(verb::get, "/api/admin/exams/{id}/item-analysis/export", staff,
          [this](Context& c) { ExportItemAnalysis(c); });
}

void ExamHandler::GetMonitoring(Context& ctx) {
    const std::int64_t examId = queryExamId(ctx);
    const std::string district = ctx.query.get("cabang");
    const auto since = querySince(ctx);
    // A poller's changes since its version are its own and cost little: never shared.
    if (since && *since > 0) {
        auto changes = reports_.GetMonitoringChanges(examId, district, since);
        if (!changes) return replyError(ctx, changes.error());
        return replyList(ctx, listAnswer(changesBody(*changes)));
    }
    // Every proctor's page polls the whole list on its first load; those asking for the
    // same list within the window get one computed answer (its JSON and gzip bytes), the
    // listing runs once. A failure is never shared: only the caller that computed it gets it
    // back.
    std::optional<Error> failed;
    const std::string key = std::string(since ? "monitoring-changes\n" : "monitoring\n") +
                            std::to_string(examId) + "\n" + std::string(trimSpace(district));
    auto answer = lists_.get(key, [&] {
        auto changes = reports_.GetMonitoringChanges(examId, district, std::nullopt);
        if (!changes) {
            failed = changes.error();
            SharedAnswers::Answer a;
            a.status = 500;
            return a;
        }
        return listAnswer(since ? changesBody(*changes) : listBody(changes->Sessions));
    });
    if (failed) return replyError(ctx, *failed);
    replyList(ctx, *answer);
}

void ExamHandler::GetMonitoringPane(Context& ctx) {
    usecase::MonitoringPaneQuery q;
    q.ExamID = queryExamId(ctx);
    q.District = ctx.query.get("cabang");
    q.Search = ctx.query.get("q");
    q.ClassName = ctx.query.get("class");
    q.SessionGroup = ctx.query.get("group");
    q.State = ctx.query.get("status");
    auto pane = reports_.GetMonitoringPane(q);
    if (!pane) return replyError(ctx, pane.error());
    // As in the exam list: a live token in an officer's pane could start exams anywhere.
    pane->TokenVisible = ctx.caller && usecase::tokenVisibleTo(ctx.caller->role);
    if (!pane->TokenVisible) pane->Token.clear();
    auto out = successBody();
    out.emplace("data", usecase::toJson(*pane));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::FinishExpired(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExam);
    if (!id) return;
    auto done = reports_.FinishExpired(*id);
    if (!done) return replyError(ctx, done.error());
    lists_.clear();  // the next poll shows them completed
    auto out = successBody(
        fmt::format("{} sesi yang waktunya habis dihentikan dan dinilai.", done->Finished));
    out.emplace("finished", done->Finished);
    out.emplace("failed", done->Failed);
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::ResetSession(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadSession);
    if (!id) return;
    const auto by = ctx.caller && domain::isOfficerRole(ctx.caller->role)
                        ? usecase::ResetBy::Officer
                        : usecase::ResetBy::Staff;
    if (auto r = reports_.ResetSession(*id, by); !r) return replyError(ctx, r.error());
    lists_.clear();  // the next poll shows the session gone
    sendJSONResponse(ctx, 200,
                     successBody("Sesi ujian siswa berhasil direset. Siswa dapat login kembali."));
}

void ExamHandler::ForceFinishSession(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadSession);
    if (!id) return;
    auto done = reports_.ForceFinish(*id);
    if (!done) return replyError(ctx, done.error());
    lists_.clear();  // the next poll shows it completed
    auto out = successBody(done->AlreadyCompleted
                               ? "Sesi siswa sudah selesai sebelumnya; waktu selesai dan nilainya "
                                 "tidak diubah."
                               : "Sesi siswa berhasil dihentikan dan dinilai.");
    out.emplace("result", repository::toJson(done->Result));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::GetResults(Context& ctx) {
    auto rows = reports_.GetResults(queryExamId(ctx), ctx.query.get("cabang"));
    if (!rows) return replyError(ctx, rows.error());
    sendJSONResponse(ctx, 200, listBody(*rows));
}

void ExamHandler::ExportResults(Context& ctx) {
    const auto format = queryFormat(ctx);
    if (!format) return;
    auto file = reports_.ExportResults(queryExamId(ctx), ctx.query.get("cabang"), *format);
    if (!file) return replyError(ctx, file.error());
    sendDownload(ctx, file->ContentType, file->FileName, std::move(file->Bytes));
}

void ExamHandler::GetSessionDetails(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadSession);
    if (!id) return;
    auto sheet = reports_.GetSessionDetail(*id);
    if (!sheet) return replyError(ctx, sheet.error());
    auto out = successBody();
    out.emplace("data", usecase::toJson(*sheet));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::ScoreEssay(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadSession);
    if (!id) return;
    auto req = decodeOr400<EssayScoreRequest>(ctx, "Data nilai esai tidak valid: ");
    if (!req) return;
    if (!req->HasScore) return sendJSONError(ctx, 400, "Nilai esai (score) wajib diisi");
    auto result = grading_.ScoreEssay(repository::EssayScore{*id, req->QuestionID, req->Score,
                                                             ctx.caller ? ctx.caller->userId : 0});
    if (!result) return replyError(ctx, result.error());
    auto out = successBody("Nilai esai disimpan dan nilai sesi dihitung ulang.");
    out.emplace("result", repository::toJson(*result));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::GetItemAnalysis(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExam);
    if (!id) return;
    auto report = reports_.GetItemAnalysis(*id);
    if (!report) return replyError(ctx, report.error());
    // Officers see how each question fared, never its key (the exam may still be running).
    if (ctx.caller && domain::isOfficerRole(ctx.caller->role)) usecase::hideKeys(*report);
    auto out = successBody();
    out.emplace("data", usecase::toJson(*report));
    sendJSONResponse(ctx, 200, out);
}

void ExamHandler::ExportItemAnalysis(Context& ctx) {
    auto id = pathIdOr400(ctx, kBadExam);
    if (!id) return;
    const auto format = queryFormat(ctx);
    if (!format) return;
    auto file = reports_.ExportItemAnalysis(*id, *format);
    if (!file) return replyError(ctx, file.error());
    sendDownload(ctx, file->ContentType, file->FileName, std::move(file->Bytes));
}

}  // namespace kavaro::http
