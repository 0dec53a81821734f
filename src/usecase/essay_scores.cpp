// Essay answers scored by hand: exact matching cannot judge a written answer, so staff give
// it a score and the session's result follows at once.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "usecase/grading.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {

// Everything is checked against the session, its exam and the counted questions before grades_
// writes anything. The refusals up to that point therefore leave the stored score and result as
// they were.
Result<repository::ResultRecord> gradingUsecase::ScoreEssay(const repository::EssayScore& in) {
    if (in.SessionID <= 0) return fail("ID sesi ujian tidak valid");
    if (in.QuestionID <= 0) return fail("question_id tidak valid");
    auto session = sessions_.GetSessionByID(in.SessionID);
    if (!session) return wrap("gagal membaca sesi ujian: ", session.error());
    if (!*session) return fail(ErrorKind::NotFound, "sesi ujian tidak ditemukan");
    auto exam = exams_.GetExamByID((*session)->ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");
    auto questions = CountedQuestions(**exam);
    if (!questions) return std::unexpected(questions.error());
    // Searched among the counted questions only, so an essay that does not count towards this exam
    // cannot be given a score.
    const auto q = std::ranges::find(*questions, in.QuestionID, &repository::Question::ID);
    if (q == questions->end())
        return fail("Soal tidak termasuk soal yang dinilai pada ujian sesi ini");
    if (!isEssayType(q->QuestionType))
        return fail("Hanya jawaban esai yang dinilai manual; soal ini dinilai otomatis");
    const double max = effectiveWeight(q->ScoreWeight);
    // The finite check is needed because every comparison with NaN is false, so NaN would pass
    // both bounds. With a weight of 5, the scores 0 and 5 pass and 5.1 is refused.
    if (!std::isfinite(in.Score) || in.Score < 0 || in.Score > max)
        return fail(fmt::format("Nilai esai harus antara 0 dan {} (bobot soal)", max));
    constexpr std::string_view kNotCompleted =
        "Sesi ujian belum selesai; esai dinilai setelah siswa menyelesaikan ujian";
    if ((*session)->Status != "completed") return fail(std::string(kNotCompleted));

    // The grader is built from all counted questions, not just this essay, because the session's
    // whole result is returned with the new score.
    auto scored = grades_.ScoreEssay(in, makeGrader(gradingInfo(*questions)));
    if (!scored) return wrap("gagal menyimpan nilai esai: ", scored.error());
    // The status was read earlier and may have changed since, so the outcome of the write decides;
    // only Scored reaches the return below.
    switch (scored->Outcome) {
        case repository::EssayScoreOutcome::NoSession:
            return fail(ErrorKind::NotFound, "sesi ujian tidak ditemukan");
        case repository::EssayScoreOutcome::NotCompleted:  // reset and started again meanwhile
            return fail(std::string(kNotCompleted));
        case repository::EssayScoreOutcome::Scored:
            break;
    }
    return std::move(scored->Result);
}

}  // namespace kavaro::usecase
