// Grading one session: which questions count, the per-answer marks and the one result.
#include "usecase/grading.hpp"

#include "usecase/answer_match.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {

// Bank ids go in by stage order and are not deduplicated here, so two stages naming bank 7 give
// {7, 7}; counting its questions once rests on the lookup in CountedQuestions.
CountedBanks countedBanks(const repository::Exam& exam) {
    CountedBanks c;
    if (exam.IsMultistage != 1 || exam.Stages.empty()) {
        c.BankIDs.push_back(exam.BankID);
        return c;
    }
    c.KeyedOnly = true;
    for (const auto& s : exam.Stages)
        if (s.StageType == "main") c.BankIDs.push_back(s.BankID);
    // Without a 'main' stage the list would stay empty and no question would count, so an exam
    // with only a practice and a survey stage falls back to both banks. KeyedOnly stays true on
    // that path.
    if (c.BankIDs.empty())
        for (const auto& s : exam.Stages) c.BankIDs.push_back(s.BankID);
    return c;
}

Result<std::vector<repository::Question>> gradingUsecase::CountedQuestions(
    const repository::Exam& exam) {
    const CountedBanks banks = countedBanks(exam);
    auto questions = banks_.GetQuestionsByBankIDs(banks.BankIDs);
    if (!questions) return std::unexpected(questions.error());
    if (banks.KeyedOnly)
        std::erase_if(*questions, [](const auto& q) { return !hasKey(q.CorrectAnswer); });
    return questions;
}

Result<std::map<std::int64_t, CountedSummary>> gradingUsecase::CountedSummaries(
    const std::vector<std::int64_t>& examIds) {
    std::map<std::int64_t, CountedSummary> out;
    for (std::int64_t id : examIds) {
        // A repeated id is read from the repositories once.
        if (out.contains(id)) continue;
        auto exam = exams_.GetExamByID(id);
        if (!exam) return wrap("gagal membaca ujian: ", exam.error());
        CountedSummary sum;
        // A missing exam still gets its entry, with Count 0 and no essay ids, so each requested id
        // is a key of the map. A read error instead drops the whole map.
        if (*exam) {
            auto questions = CountedQuestions(**exam);
            if (!questions) return std::unexpected(questions.error());
            sum.Count = static_cast<std::int64_t>(questions->size());
            for (const auto& q : *questions)
                if (isEssayType(q.QuestionType)) sum.EssayIDs.insert(q.ID);
        }
        out.emplace(id, std::move(sum));
    }
    return out;
}

Result<repository::ResultRecord> gradingUsecase::GradeAndSaveResult(std::int64_t sessionId) {
    return gradeSession(sessionId, repository::GradeWhen::Always);
}

// The choice is made inside GradeSession, so the exam and its counted questions are loaded even
// when the stored result comes back unchanged.
Result<repository::ResultRecord> gradingUsecase::GradeIfStale(std::int64_t sessionId) {
    return gradeSession(sessionId, repository::GradeWhen::IfStale);
}

Result<repository::ResultRecord> gradingUsecase::gradeSession(std::int64_t sessionId,
                                                              repository::GradeWhen when) {
    auto session = sessions_.GetSessionByID(sessionId);
    if (!session) return wrap("gagal membaca sesi: ", session.error());
    if (!*session) return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
    auto exam = exams_.GetExamByID((*session)->ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");
    auto questions = CountedQuestions(**exam);
    if (!questions) return std::unexpected(questions.error());
    // The answers are read inside the grading transaction, after the session was closed:
    // every answer stored before the close is in them, and none can come after it.
    auto graded = grades_.GradeSession(sessionId, when, makeGrader(gradingInfo(*questions)));
    if (!graded) return std::unexpected(graded.error());
    // A storage error was handled above; an empty value means the session was there at the first
    // read but not when grading ran.
    if (!*graded) return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
    return std::move(**graded);
}

std::vector<QInfo> gradingInfo(const std::vector<repository::Question>& questions) {
    std::vector<QInfo> out;
    out.reserve(questions.size());
    for (const auto& q : questions)
        out.push_back(QInfo{q.ID, q.QuestionType, q.CorrectAnswer, q.ScoreWeight});
    return out;
}

repository::SessionGrader makeGrader(std::vector<QInfo> counted) {
    // The closure owns its question list, so it does not depend on the caller's vector staying
    // alive. It is not mutable and leaves the list unchanged, so running it again with the same
    // answers and hand scores starts from the same questions.
    return [counted = std::move(counted)](const repository::AnswerMap& answers,
                                          const repository::HandScoreMap& hand) {
        const GradeOutcome outcome = gradeAnswers(counted, answers, hand);
        repository::SessionGrade g;
        g.Marks.reserve(outcome.Marks.size());
        for (const auto& m : outcome.Marks) g.Marks.push_back({m.QuestionID, m.IsCorrect, m.Score});
        g.TotalScore = outcome.TotalScore;
        g.MaxScore = outcome.MaxScore;
        g.Percentage = outcome.Percentage;
        g.Passed = outcome.Passed;
        return g;
    };
}

}  // namespace kavaro::usecase
