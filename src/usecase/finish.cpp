// Finishing a stage or the whole exam, and ending a break between stages.
#include <fmt/format.h>

#include "usecase/exam_room.hpp"

namespace kavaro::usecase {

Result<FinishExamResponse> examRoomUsecase::FinishExam(std::int64_t sessionId) {
    auto found = sessions_.GetSessionByID(sessionId);
    if (!found) return wrap("gagal membaca sesi ujian: ", found.error());
    if (!*found) return fail(ErrorKind::NotFound, "sesi ujian tidak valid");
    const repository::ExamSession& session = **found;
    if (session.Status == "completed") return fail("sesi ujian telah selesai sebelumnya");
    auto exam = exams_.GetExamByID(session.ExamID);
    if (!exam) return wrap("gagal membaca jadwal ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "jadwal ujian tidak ditemukan");

    const std::int64_t order = stageOrderOf(session);
    const FinishPlan plan = finishPlan(**exam, order);
    // At the violation limit the exam room locks the exam: it closes now, whole, and the
    // minimum working time does not hold it open.
    auto violations = violationsOf(sessionId);
    if (!violations) return std::unexpected(violations.error());
    const bool locked = violations->LimitExceeded;
    if (plan.MinDurationMinutes > 0 && !locked) {
        const std::int64_t elapsed =
            timeutil::secondsBetween(stageReference(session), timeutil::now());
        if (auto refusal = minimumTimeRefusal(plan.MinDurationMinutes, elapsed))
            return fail(*refusal);
    }

    FinishExamResponse r;
    if ((*exam)->IsMultistage != 1 || order >= plan.Total || locked) {
        // Closed in the transaction that checks it is still open: of two racing finishes (or a
        // finish and a force-finish) one closes it, the other is told it is closed.
        auto done = sessions_.FinishSession(sessionId);
        if (!done) return std::unexpected(done.error());
        if (*done == repository::CloseOutcome::NoSession)
            return fail(ErrorKind::NotFound, "sesi ujian tidak valid");
        if (*done == repository::CloseOutcome::AlreadyCompleted)
            return fail("sesi ujian telah selesai sebelumnya");
        // The session stays completed even when grading fails; staff views grade it later.
        auto result = grading_.GradeAndSaveResult(sessionId);
        if (!result) return std::unexpected(result.error());
        r.Result = std::move(*result);
        return r;
    }

    // Another stage follows; answers are graded once, when the last stage is finished.
    const std::int64_t next = order + 1;
    const std::int64_t breakMinutes = plan.Current ? plan.Current->BreakDurationMinutes : 0;
    if (auto moved = sessions_.AdvanceSessionStage(sessionId, next,
                                                   breakMinutes > 0 ? "break" : "in_progress");
        !moved)
        return wrap("gagal melanjutkan ke tahap berikutnya: ", moved.error());
    r.IsStageTransition = true;
    r.NextStageOrder = next;
    r.NextStageName = nextStageName(**exam, next);
    r.BreakDurationMinutes = breakMinutes;
    r.BreakDurationSeconds = breakMinutes * 60;
    return r;
}

Result<ResumeSessionResponse> examRoomUsecase::StartNextStage(std::int64_t sessionId) {
    auto found = sessions_.GetSessionByID(sessionId);
    if (!found) return wrap("gagal membaca sesi: ", found.error());
    if (!*found) return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
    if ((*found)->Status == "completed") return fail("sesi ujian telah selesai");
    // The exam room calls this when its break countdown ends; an earlier call simply ends
    // the break early. Outside a break nothing changes.
    if ((*found)->StageStatus == "break") {
        if (auto activated = sessions_.ActivateNextStage(sessionId); !activated)
            return wrap("gagal mengaktifkan tahap berikutnya: ", activated.error());
    }
    return GetSessionState(sessionId);
}

}  // namespace kavaro::usecase
