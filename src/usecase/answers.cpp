// Answer saving, violations and the whole session state for a reload or a new stage.
#include <algorithm>

#include "common/text.hpp"
#include "usecase/exam_room.hpp"

namespace kavaro::usecase {

Result<void> examRoomUsecase::SaveAnswers(
    std::int64_t sessionId, const std::vector<repository::StudentAnswerItem>& answers) {
    for (const auto& a : answers)
        if (utf8Length(a.SelectedAnswer) > kMaxAnswerChars)
            return fail("jawaban terlalu panjang (maksimal " + std::to_string(kMaxAnswerChars) +
                        " karakter per soal)");
    // Checked and written in one transaction: a batch is either in before the session closes
    // (and so in its grade) or refused.
    auto saved = sessions_.SaveAnswersIfOpen(sessionId, answers);
    if (!saved) return std::unexpected(saved.error());
    switch (*saved) {
        case repository::SaveOutcome::NoSession:
            return fail(ErrorKind::NotFound, "sesi tidak valid");
        case repository::SaveOutcome::Closed:
            return fail("sesi telah selesai, jawaban tidak dapat diperbarui lagi");
        case repository::SaveOutcome::Saved:
            break;
    }
    return {};
}

Result<ViolationOutcome> examRoomUsecase::RecordViolation(std::int64_t sessionId,
                                                          std::string_view type,
                                                          std::string_view details) {
    if (type.size() > kMaxViolationTypeBytes || details.size() > kMaxViolationDetailsBytes)
        return fail("data pelanggaran terlalu panjang");
    // Recorded whatever the session's status; the exam room ends the exam at the limit.
    auto total = sessions_.RecordViolation(sessionId, type, details, kMaxViolationsPerSession);
    if (!total) return std::unexpected(total.error());
    if (!*total) return fail("batas pencatatan pelanggaran untuk sesi ini telah tercapai");
    return violationOutcome(**total, violationSetting());
}

std::optional<std::string> examRoomUsecase::violationSetting() {
    // A limit setting that is missing or cannot be read gives the default limit.
    if (auto v = settings_.Get("max_violations")) return std::move(*v);
    return std::nullopt;
}

Result<ViolationOutcome> examRoomUsecase::violationsOf(std::int64_t sessionId) {
    auto counted = sessions_.CountViolations(sessionId);
    if (!counted) return wrap("gagal menghitung pelanggaran: ", counted.error());
    return violationOutcome(*counted, violationSetting());
}

Result<ResumeSessionResponse> examRoomUsecase::GetSessionState(std::int64_t sessionId) {
    auto found = sessions_.GetSessionByID(sessionId);
    if (!found) return wrap("gagal membaca sesi ujian: ", found.error());
    if (!*found) return fail(ErrorKind::NotFound, "sesi ujian tidak ditemukan");
    const repository::ExamSession& session = **found;
    // The exam is read by id: a session keeps working after staff switch the exam off.
    auto exam = exams_.GetExamByID(session.ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");

    const StagePlan stage = currentStage(**exam, stageOrderOf(session));
    // During a break the reference is the break's start, so the coming stage's time counts
    // from there too until the stage is activated.
    const std::int64_t elapsed = timeutil::secondsBetween(stageReference(session), timeutil::now());

    // A read that fails is answered as the fault it is: an empty exam, or a violation count
    // back at 0, would let the exam room carry on from a state that is not the session's.
    auto saved = sessions_.GetSessionAnswers(sessionId);
    if (!saved) return wrap("gagal membaca jawaban tersimpan: ", saved.error());
    auto violations = violationsOf(sessionId);
    if (!violations) return std::unexpected(violations.error());
    auto questions = banks_.GetQuestionsByBankID(stage.BankID);
    if (!questions) return wrap("gagal membaca butir soal: ", questions.error());

    ResumeSessionResponse r;
    static_cast<SessionStageView&>(r) = sessionStageView(**exam, session, stage, elapsed);
    r.Status = session.Status;
    r.SavedAnswers = std::move(*saved);
    r.ViolationCount = violations->TotalViolations;
    r.MaxViolations = violations->MaxAllowed;
    // Same session id, same shuffles as at the start.
    r.Questions = prepareStudentQuestions(session.ID, **exam, *questions);
    return r;
}

}  // namespace kavaro::usecase
