#pragma once
// Deciding whether a saved answer is correct, and turning per-question marks into a
// result. Grading, the answer sheet and the item analysis all use checkAnswerMatch so
// they can never disagree on what is correct.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {

// True when the student's answer counts as correct against the stored key. The decision
// comes from the shape of the two texts, not from the question type: equal texts ignoring
// case, letter against 0-based position digit, comma lists as sets, and JSON objects for
// matching pairs (left key to right key) or true/false verdicts (position to Y/N).
bool checkAnswerMatch(std::string_view answer, std::string_view key);

// The pass mark in percent; exactly 75 passes, also when rounding in the sums leaves a
// percentage a hair below it.
inline constexpr double kPassPercentage = 75.0;

// One counted question of a grading run.
struct QInfo {
    std::int64_t ID = 0;
    std::string Type;     // an essay takes a score given by hand
    std::string Correct;  // the stored correct_answer
    double Weight = 0;    // score_weight as stored
};

// The mark grading writes back for one counted question.
struct QuestionMark {
    std::int64_t QuestionID = 0;
    std::int64_t IsCorrect = 0;  // 0 or 1
    double Score = 0;            // the effective weight when correct, else 0
};

struct GradeOutcome {
    std::vector<QuestionMark> Marks;  // one per counted question, in the given order
    double TotalScore = 0;
    double MaxScore = 0;
    double Percentage = 0;  // full precision, 0 when MaxScore is 0
    std::int64_t Passed = 0;
};

// Whether a saved answer counts as given, as the exam room shows it: not blank, not "{}"
// or "[]", and a JSON object or list with at least one entry.
bool isAnswered(std::string_view answer);

// Scores given by hand to essay answers: question id -> score.
using HandScores = std::map<std::int64_t, double>;

// True when a hand score reaches the question's full (effective) weight.
bool handScoreIsFull(double score, double weight);

// Marks one question. An essay scored by hand (hand not null) gets that score and is correct
// at its full weight; otherwise an absent (nullptr) or blank answer is wrong.
QuestionMark markQuestion(const QInfo& q, const std::string* answer, const double* hand = nullptr);

// Percentage of total over max (0 when max is not above 0) and the pass flag.
double scorePercentage(double total, double max);
std::int64_t passedFlag(double percentage);

// Grades the counted questions against the session's answers and essay scores given by hand.
// AnswerMap is any map from question id to the saved answer text (absent when the saved
// answer is NULL).
template <class AnswerMap>
GradeOutcome gradeAnswers(const std::vector<QInfo>& counted, const AnswerMap& answers,
                          const HandScores& hand = {}) {
    GradeOutcome out;
    out.Marks.reserve(counted.size());
    for (const auto& q : counted) {
        out.MaxScore += effectiveWeight(q.Weight);
        const auto it = answers.find(q.ID);
        const std::string* answer = it == answers.end() ? nullptr : &it->second;
        const auto h = hand.find(q.ID);
        out.Marks.push_back(markQuestion(q, answer, h == hand.end() ? nullptr : &h->second));
        out.TotalScore += out.Marks.back().Score;
    }
    out.Percentage = scorePercentage(out.TotalScore, out.MaxScore);
    out.Passed = passedFlag(out.Percentage);
    return out;
}

}  // namespace kavaro::usecase
