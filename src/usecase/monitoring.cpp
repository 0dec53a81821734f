// Live monitoring of sessions, and the two actions on one session: reset and force-finish.
#include "repository/regions.hpp"
#include "usecase/exam_usecase.hpp"

namespace kavaro::usecase {

Result<std::vector<repository::MonitoringSessionItem>> examUsecase::GetMonitoring(
    std::int64_t examId, std::string_view region) {
    if (examId < 0) examId = 0;
    auto rows = reports_.ListMonitoring(
        repository::ReportFilter{examId, repository::regions::studentRegionFilter(region)});
    if (!rows) return std::unexpected(rows.error());
    std::vector<std::int64_t> exams;
    for (const auto& r : *rows) exams.push_back(r.ExamID);
    auto counts = countedQuestionCounts(exams);
    if (!counts) return std::unexpected(counts.error());
    for (auto& r : *rows) r.TotalQuestions = (*counts)[r.ExamID];
    return rows;
}

Result<void> examUsecase::ResetSession(std::int64_t sessionId, ResetBy by) {
    // Resuming on another device needs no reset (a start resumes an open session); a reset
    // of a finished session throws away its answers and its grade, so officers may not.
    auto reset = examRepo_.ResetSession(sessionId, by == ResetBy::Officer);
    if (!reset) return wrap("gagal mereset sesi ujian: ", reset.error());
    if (*reset == repository::ResetOutcome::Kept)
        return fail(
            "Sesi ujian yang sudah selesai tidak dapat direset oleh pengawas wilayah, karena "
            "jawaban dan nilai siswa akan terhapus. Hubungi admin sekolah bila siswa harus "
            "mengulang ujian.");
    return {};
}

Result<ForceFinishOutcome> examUsecase::ForceFinish(std::int64_t sessionId) {
    auto closed = examRepo_.FinishSession(sessionId);
    if (!closed) return wrap("gagal menghentikan sesi: ", closed.error());
    switch (*closed) {
        case repository::CloseOutcome::NoSession:
            return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
        case repository::CloseOutcome::AlreadyCompleted: {
            // Its end time and grade stay; it is only graded when it has no current result.
            auto kept = gradeSession(sessionId, repository::GradeWhen::IfStale);
            if (!kept) return std::unexpected(kept.error());
            return ForceFinishOutcome{std::move(*kept), true};
        }
        case repository::CloseOutcome::Closed:
            break;
    }
    auto graded = GradeAndSaveResult(sessionId);
    if (!graded) return std::unexpected(graded.error());
    return ForceFinishOutcome{std::move(*graded), false};
}

}  // namespace kavaro::usecase
