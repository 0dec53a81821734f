#pragma once
// Grading: the one rule of which questions of an exam count, grading a session and storing
// its result, and essay scores given by hand (grading.cpp, essay_scores.cpp). The exam room
// grades through it when a session closes; the reports when a completed session lacks a
// current result.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/result.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/models.hpp"
#include "usecase/answer_match.hpp"

namespace kavaro::usecase {

// The banks whose questions count for an exam (the grading rule): a multi-stage exam with
// stages counts the keyed questions of its 'main' stages (of every stage when none is
// 'main'): practice items and surveys carry no marks; any other exam (also a multi-stage one
// without stages) counts every question of its own bank, keyed or not. A bank named by two
// stages counts its questions once.
struct CountedBanks {
    std::vector<std::int64_t> BankIDs;
    bool KeyedOnly = false;
};
CountedBanks countedBanks(const repository::Exam& exam);
// The counted questions as grading reads them.
std::vector<QInfo> gradingInfo(const std::vector<repository::Question>& questions);
// The grader a grading run hands to the repository: gradeAnswers over `counted`.
repository::SessionGrader makeGrader(std::vector<QInfo> counted);

// What the reports need of an exam's counted questions.
struct CountedSummary {
    std::int64_t Count = 0;
    std::set<std::int64_t> EssayIDs;
};

class GradingUsecase {
  public:
    virtual ~GradingUsecase() = default;
    // Grades every counted question of the session and stores its one result; safe to run
    // again.
    virtual Result<repository::ResultRecord> GradeAndSaveResult(std::int64_t sessionId) = 0;
    // As GradeAndSaveResult, but only a completed session without a current result is graded;
    // otherwise its stored result is returned as it is.
    virtual Result<repository::ResultRecord> GradeIfStale(std::int64_t sessionId) = 0;
    // The questions that count for the exam (countedBanks), in id order.
    virtual Result<std::vector<repository::Question>> CountedQuestions(
        const repository::Exam& exam) = 0;
    // examId -> its counted questions' summary, for each exam named. An exam that is gone
    // counts 0.
    virtual Result<std::map<std::int64_t, CountedSummary>> CountedSummaries(
        const std::vector<std::int64_t>& examIds) = 0;
    // Staff score an essay answer of a completed session by hand (0 to the question's weight,
    // decimals allowed); the session is graded again in the same transaction and its new
    // result returned.
    virtual Result<repository::ResultRecord> ScoreEssay(const repository::EssayScore& score) = 0;
};

// Stateless: holds only references to its repositories; safe from any worker.
class gradingUsecase : public GradingUsecase {
  public:
    gradingUsecase(repository::ExamReader& exams, repository::ExamSessionStore& sessions,
                   repository::ExamGradingStore& grades, repository::BankReader& banks)
        : exams_(exams), sessions_(sessions), grades_(grades), banks_(banks) {}

    Result<repository::ResultRecord> GradeAndSaveResult(std::int64_t sessionId) override;
    Result<repository::ResultRecord> GradeIfStale(std::int64_t sessionId) override;
    Result<std::vector<repository::Question>> CountedQuestions(
        const repository::Exam& exam) override;
    Result<std::map<std::int64_t, CountedSummary>> CountedSummaries(
        const std::vector<std::int64_t>& examIds) override;
    Result<repository::ResultRecord> ScoreEssay(const repository::EssayScore& score) override;

  private:
    Result<repository::ResultRecord> gradeSession(std::int64_t sessionId,
                                                  repository::GradeWhen when);

    repository::ExamReader& exams_;
    repository::ExamSessionStore& sessions_;
    repository::ExamGradingStore& grades_;
    repository::BankReader& banks_;
};

}  // namespace kavaro::usecase
