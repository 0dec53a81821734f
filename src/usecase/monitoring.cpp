// Live monitoring of sessions, and the two actions on one session: reset and force-finish.
#include <algorithm>
#include <iterator>

#include "common/text.hpp"
#include "domain/districts.hpp"
#include "usecase/reports_usecase.hpp"

namespace kavaro::usecase {

Result<std::vector<repository::MonitoringSessionItem>> reportsUsecase::GetMonitoring(
    std::int64_t examId, std::string_view district) {
    auto all = GetMonitoringChanges(examId, district, std::nullopt);
    if (!all) return std::unexpected(all.error());
    return std::move(all->Sessions);
}

Result<repository::MonitoringChanges> reportsUsecase::GetMonitoringChanges(
    std::int64_t examId, std::string_view district, std::optional<std::int64_t> since) {
    if (examId < 0) examId = 0;
    auto changes = reads_.ListMonitoringChanges(
        repository::ReportFilter{examId, domain::studentDistrictFilter(district)}, since);
    if (!changes) return std::unexpected(changes.error());
    if (auto counted = fillTotalQuestions(changes->Sessions); !counted)
        return std::unexpected(counted.error());
    return changes;
}

Result<MonitoringPane> reportsUsecase::GetMonitoringPane(const MonitoringPaneQuery& query) {
    if (query.ExamID <= 0) return fail("pilih ujian terlebih dahulu untuk memantau sesi");
    const std::string state(trimSpace(query.State));
    if (!state.empty() && std::ranges::find(kPaneStates, state) == std::end(kPaneStates))
        return fail("status tidak dikenal: " + state);
    auto exam = exams_.GetExamByID(query.ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");
    // The sessions and the students without one come from one snapshot, so a student who
    // starts while the pane is read is counted once.
    auto read = reads_.ReadMonitoringPane(
        repository::ReportFilter{query.ExamID, domain::studentDistrictFilter(query.District)});
    if (!read) return std::unexpected(read.error());
    if (auto counted = fillTotalQuestions(read->Sessions); !counted)
        return std::unexpected(counted.error());
    return buildMonitoringPane(**exam, std::move(read->Sessions), std::move(read->Waiting), query,
                               timeutil::now());
}

Result<FinishExpiredOutcome> reportsUsecase::FinishExpired(std::int64_t examId) {
    if (examId <= 0) return fail("ID ujian tidak valid");
    auto exam = exams_.GetExamByID(examId);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");
    auto sessions = reads_.ListMonitoring(repository::ReportFilter{examId, std::nullopt});
    if (!sessions) return std::unexpected(sessions.error());
    const auto now = timeutil::now();
    FinishExpiredOutcome out;
    for (auto& item : *sessions) {
        const MonitoringPaneRow row = paneRow(**exam, std::move(item), now);
        if (row.State != kStateExpired) continue;
        // Each session is closed and graded on its own: one that fails stays open for the
        // next try and does not hold up the others.
        if (auto done = ForceFinish(row.Item.SessionID); done && !done->AlreadyCompleted)
            ++out.Finished;
        else if (!done)
            ++out.Failed;
    }
    return out;
}

Result<void> reportsUsecase::ResetSession(std::int64_t sessionId, ResetBy by) {
    // Resuming on another device needs no reset (a start resumes an open session); a reset
    // of a finished session throws away its answers and its grade, so officers may not.
    auto reset = sessions_.ResetSession(sessionId, by == ResetBy::Officer);
    if (!reset) return wrap("gagal mereset sesi ujian: ", reset.error());
    if (*reset == repository::ResetOutcome::Kept)
        return fail(
            ErrorKind::Forbidden,
            "Sesi ujian yang sudah selesai tidak dapat direset oleh pengawas wilayah, karena "
            "jawaban dan nilai siswa akan terhapus. Hubungi admin sekolah bila siswa harus "
            "mengulang ujian.");
    return {};
}

Result<ForceFinishOutcome> reportsUsecase::ForceFinish(std::int64_t sessionId) {
    auto closed = sessions_.FinishSession(sessionId);
    if (!closed) return wrap("gagal menghentikan sesi: ", closed.error());
    switch (*closed) {
        case repository::CloseOutcome::NoSession:
            return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
        case repository::CloseOutcome::AlreadyCompleted: {
            // Its end time and grade stay; it is only graded when it has no current result.
            auto kept = grading_.GradeIfStale(sessionId);
            if (!kept) return std::unexpected(kept.error());
            return ForceFinishOutcome{std::move(*kept), true};
        }
        case repository::CloseOutcome::Closed:
            break;
    }
    auto graded = grading_.GradeAndSaveResult(sessionId);
    if (!graded) return std::unexpected(graded.error());
    return ForceFinishOutcome{std::move(*graded), false};
}

}  // namespace kavaro::usecase
