// Grading one session: which questions count, the per-answer marks and the one result.
#include <unordered_map>

#include "usecase/answer_match.hpp"
#include "usecase/exam_usecase.hpp"

namespace kavaro::usecase {

namespace {

// Multi-stage exams count the keyed questions of their 'main' stages (of every stage when
// none is 'main'): practice items and surveys carry no marks. Single-stage exams count every
// question of their bank, keyed or not.
struct CountedBanks {
    std::vector<std::int64_t> BankIDs;
    bool KeyedOnly = false;
};

CountedBanks countedBanks(const repository::Exam& exam) {
    CountedBanks c;
    if (exam.IsMultistage != 1 || exam.Stages.empty()) {
        c.BankIDs.push_back(exam.BankID);
        return c;
    }
    c.KeyedOnly = true;
    for (const auto& s : exam.Stages)
        if (s.StageType == "main") c.BankIDs.push_back(s.BankID);
    if (c.BankIDs.empty())
        for (const auto& s : exam.Stages) c.BankIDs.push_back(s.BankID);
    return c;
}

}  // namespace

Result<repository::ResultRecord> examUsecase::GradeAndSaveResult(std::int64_t sessionId) {
    auto session = examRepo_.GetSessionByID(sessionId);
    if (!session) return wrap("gagal membaca sesi: ", session.error());
    if (!*session) return fail(ErrorKind::NotFound, "sesi tidak ditemukan");
    auto exam = examRepo_.GetExamByID((*session)->ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");

    const CountedBanks banks = countedBanks(**exam);
    auto questions = examRepo_.GetGradingQuestions(banks.BankIDs, banks.KeyedOnly);
    if (!questions) return std::unexpected(questions.error());
    std::vector<QInfo> counted;
    counted.reserve(questions->size());
    for (auto& q : *questions)
        counted.push_back(
            QInfo{q.ID, std::move(q.QuestionType), std::move(q.CorrectAnswer), q.ScoreWeight});

    auto answers = examRepo_.GetSessionAnswers(sessionId);
    if (!answers) return std::unexpected(answers.error());

    const GradeOutcome outcome = gradeAnswers(counted, *answers);
    std::vector<repository::ExamRepository::AnswerMark> marks;
    marks.reserve(outcome.Marks.size());
    for (const auto& m : outcome.Marks) marks.push_back({m.QuestionID, m.IsCorrect, m.Score});

    repository::ResultRecord result;
    result.SessionID = sessionId;
    result.UserID = (*session)->UserID;
    result.ExamID = (*session)->ExamID;
    result.TotalScore = outcome.TotalScore;
    result.MaxScore = outcome.MaxScore;
    result.Percentage = outcome.Percentage;
    result.Passed = outcome.Passed;
    if (auto saved = examRepo_.SaveGrade(result, marks); !saved)
        return std::unexpected(saved.error());
    result.GradedAt = timeutil::now();
    return result;
}

}  // namespace kavaro::usecase
