#pragma once
// Classical item analysis of one exam: per question the difficulty (P), the discrimination
// (D) between the best and the weakest group, a verdict with a recommendation and the spread
// of answers over the options; for the test its score summary and KR-20 reliability.
//
// Everything here is pure (no storage, no clock) and safe from any thread: the use case reads
// the inputs and calls analyseItems. Thresholds are compared on whole counts, so that a
// boundary such as D = 0.20 falls into its category exactly (in floating point,
// upper/g - lower/g can come out as 0.1999...).
#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/table.hpp"
#include "repository/exam_reports.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

struct QuestionOptionDistractor {
    std::string Key;
    std::string Text;
    std::int64_t Count = 0;  // participants whose answer falls on this option
    double Percentage = 0;   // of all participants, 1 decimal
    std::int64_t UpperCount = 0;
    std::int64_t LowerCount = 0;
    bool IsCorrect = false;
};
boost::json::object toJson(const QuestionOptionDistractor& d);

struct QuestionItemAnalysis {
    std::int64_t QuestionID = 0;
    std::int64_t Number = 0;  // 1-based, in question id order
    std::string QuestionText;
    std::string QuestionType;
    double ScoreWeight = 0;  // 1 when stored as 0 or less
    std::string CorrectAnswer;
    std::int64_t TotalParticipants = 0;
    std::int64_t TotalCorrect = 0;
    std::int64_t TotalIncorrect = 0;
    std::int64_t TotalUnanswered = 0;
    double DifficultyIndex = 0;          // P, 2 decimals
    std::string DifficultyCategory;      // "Mudah", "Sedang", "Sukar" or "-"
    double DiscriminationIndex = 0;      // D, 2 decimals
    std::string DiscriminationCategory;  // "Sangat Baik", "Baik", "Cukup", "Buruk" or "-"
    std::string FeasibilityStatus;
    std::string Recommendation;
    // Single-answer questions with readable options only; the key is left out otherwise.
    std::optional<std::vector<QuestionOptionDistractor>> Distractors;
    // The key (correct_answer, and which option is right) left out of the JSON: for callers
    // who may see how a question fared but not its answer.
    bool KeyHidden = false;
};
boost::json::object toJson(const QuestionItemAnalysis& q);

struct ExamItemAnalysisSummary {
    std::int64_t TotalParticipants = 0;
    std::int64_t TotalQuestions = 0;
    double AverageScore = 0;
    double HighestScore = 0;
    double LowestScore = 0;
    double StandardDeviation = 0;
    double ReliabilityKR20 = 0;
    std::string ReliabilityCategory;
    std::int64_t CountVeryFeasible = 0;
    std::int64_t CountFeasible = 0;
    std::int64_t CountNeedsRevision = 0;
    std::int64_t CountUnfeasible = 0;
};
boost::json::object toJson(const ExamItemAnalysisSummary& s);

struct ExamItemAnalysisResponse {
    std::int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankCode;
    ExamItemAnalysisSummary Summary;
    std::vector<QuestionItemAnalysis> Questions;  // null in JSON when empty
};
boost::json::object toJson(const ExamItemAnalysisResponse& r);

// Takes the keys and essay rubrics out of a report, for regional officers: they watch exams
// that may still be running in schools and never get the answers.
void hideKeys(ExamItemAnalysisResponse& r);

// ---- the pieces, each with its own table of cases ------------------------------------

// Rounding halves away from zero: to 2 decimals, and a count as percent of n to 1 decimal.
double round2(double x);
double percent1(std::int64_t count, std::int64_t n);

// Size of the upper and of the lower group among n ranked participants: 27 % of n rounded
// (halves up) when n is above 4, else n / 2; at least 1 (0 when n is 0).
std::int64_t groupSize(std::int64_t n);

// P = correct / n: above 0.7 "Mudah", from 0.3 "Sedang", else "Sukar".
std::string_view difficultyCategory(std::int64_t correct, std::int64_t n);
// D = (upper - lower) / g: from 0.4 "Sangat Baik", from 0.3 "Baik", from 0.2 "Cukup", else
// "Buruk".
std::string_view discriminationCategory(std::int64_t upperMinusLower, std::int64_t g);

struct Verdict {
    std::string_view Status;
    std::string_view Recommendation;
};
// The first rule that applies: D below 0.15 "Tidak Layak"; P above 0.85 with D below 0.25,
// or P below 0.2 with D below 0.25, "Perlu Revisi"; D from 0.3 with P from 0.25 to 0.75
// "Sangat Layak"; otherwise "Layak".
Verdict feasibility(std::int64_t correct, std::int64_t n, std::int64_t upperMinusLower,
                    std::int64_t g);

struct Reliability {
    double KR20 = 0;       // 0 to 1, 2 decimals
    std::string Category;  // empty when it could not be computed
};
// KR-20 over the analysed items: rightCounts holds, per participant, how many of the
// analysed items he got right; sumPQ is the sum of P(1 - P) over those items.
Reliability kr20(std::span<const std::int64_t> rightCounts, std::int64_t analysedItems,
                 double sumPQ);

// Whether an item gets a verdict: it has a key and is not an essay (essays are marked by
// hand; a key-less item can never be right).
bool isAnalysedItem(const repository::Question& q);

// Everything the analysis reads. Participants with Graded false carry the scores the use
// case computed for them in memory.
struct ItemAnalysisInput {
    std::int64_t ExamID = 0;
    std::string ExamTitle;
    std::string BankCode;
    std::vector<repository::Question> Questions;  // the counted questions, in id order
    std::vector<repository::AnalysisParticipant> Participants;
    // session id -> question id -> trimmed answer
    const std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, std::string>>* Answers =
        nullptr;
    // session id -> question id -> essay score given by hand; an essay scored with its full
    // weight counts as correct, with less as incorrect.
    const std::unordered_map<std::int64_t, std::map<std::int64_t, double>>* HandScores = nullptr;
};

// The whole report. Participants are ranked best first (percentage, then total score,
// descending; ties by session id), so the upper and lower groups are always the same.
ExamItemAnalysisResponse analyseItems(ItemAnalysisInput in);

// The report as the downloads write it: the header and one row per question.
table::Table itemAnalysisTable(const ExamItemAnalysisResponse& report);
// itemAnalysisTable as CSV (byte-order mark, header, one record per question).
std::string itemAnalysisCsv(const ExamItemAnalysisResponse& report);

}  // namespace kavaro::usecase
