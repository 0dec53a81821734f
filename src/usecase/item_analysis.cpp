/*
 * Turns one exam's questions, participants, answers and hand scores into an item analysis report,
 * and turns that report into JSON or a table. analyseItems ranks the participants, then tallies
 * every question over that ranking, so position i stands for the same participant in each
 * per-participant vector. The tallies go as whole counts to the category and verdict functions;
 * what the questions add up together goes to kr20 at the end. The finished report is then read by
 * toJson or itemAnalysisTable, so hideKeys has to run before either of them when the keys must
 * stay out.
 */
#include "usecase/item_analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>

#include "common/text.hpp"
#include "usecase/answer_match.hpp"
#include "usecase/math_markup.hpp"
#include "usecase/question_types.hpp"
#include "usecase/reports.hpp"

namespace kavaro::usecase {

namespace json = boost::json;

// Always writes is_correct, because an option does not know whether its key is hidden. The
// overload for a question knows, and erases the field again.
json::object toJson(const QuestionOptionDistractor& d) {
    json::object o;
    o.emplace("key", d.Key);
    o.emplace("text", d.Text);
    o.emplace("count", d.Count);
    o.emplace("percentage", d.Percentage);
    o.emplace("upper_count", d.UpperCount);
    o.emplace("lower_count", d.LowerCount);
    o.emplace("is_correct", d.IsCorrect);
    return o;
}

json::object toJson(const QuestionItemAnalysis& q) {
    json::object o;
    o.emplace("question_id", q.QuestionID);
    o.emplace("number", q.Number);
    o.emplace("question_text", q.QuestionText);
    o.emplace("question_type", q.QuestionType);
    o.emplace("score_weight", q.ScoreWeight);
    // A hidden key leaves the field out altogether. An empty correct_answer in the JSON therefore
    // means that the question has no key.
    if (!q.KeyHidden) o.emplace("correct_answer", q.CorrectAnswer);
    o.emplace("total_participants", q.TotalParticipants);
    o.emplace("total_correct", q.TotalCorrect);
    o.emplace("total_incorrect", q.TotalIncorrect);
    o.emplace("total_unanswered", q.TotalUnanswered);
    o.emplace("difficulty_index", q.DifficultyIndex);
    o.emplace("difficulty_category", q.DifficultyCategory);
    o.emplace("discrimination_index", q.DiscriminationIndex);
    o.emplace("discrimination_category", q.DiscriminationCategory);
    o.emplace("feasibility_status", q.FeasibilityStatus);
    o.emplace("recommendation", q.Recommendation);
    if (q.Distractors) {
        json::array list;
        list.reserve(q.Distractors->size());
        for (const auto& d : *q.Distractors) {
            auto one = toJson(d);
            if (q.KeyHidden) one.erase("is_correct");
            list.emplace_back(std::move(one));
        }
        o.emplace("distractors", std::move(list));
    }
    return o;
}

json::object toJson(const ExamItemAnalysisSummary& s) {
    json::object o;
    o.emplace("total_participants", s.TotalParticipants);
    o.emplace("total_questions", s.TotalQuestions);
    o.emplace("average_score", s.AverageScore);
    o.emplace("highest_score", s.HighestScore);
    o.emplace("lowest_score", s.LowestScore);
    o.emplace("standard_deviation", s.StandardDeviation);
    o.emplace("reliability_kr20", s.ReliabilityKR20);
    o.emplace("reliability_category", s.ReliabilityCategory);
    o.emplace("count_very_feasible", s.CountVeryFeasible);
    o.emplace("count_feasible", s.CountFeasible);
    o.emplace("count_needs_revision", s.CountNeedsRevision);
    o.emplace("count_unfeasible", s.CountUnfeasible);
    return o;
}

json::object toJson(const ExamItemAnalysisResponse& r) {
    json::object o;
    o.emplace("exam_id", r.ExamID);
    o.emplace("exam_title", r.ExamTitle);
    o.emplace("bank_code", r.BankCode);
    o.emplace("summary", toJson(r.Summary));
    if (r.Questions.empty()) {
        o.emplace("questions", nullptr);
    } else {
        json::array list;
        list.reserve(r.Questions.size());
        for (const auto& q : r.Questions) list.emplace_back(toJson(q));
        o.emplace("questions", std::move(list));
    }
    return o;
}

// KeyHidden only affects toJson. itemAnalysisTable does not look at it and prints CorrectAnswer as
// it is, so the values are wiped as well as flagged. Counts, indices and verdicts stay in the
// report.
void hideKeys(ExamItemAnalysisResponse& r) {
    for (auto& q : r.Questions) {
        q.CorrectAnswer.clear();
        if (q.Distractors)
            for (auto& d : *q.Distractors) d.IsCorrect = false;
        q.KeyHidden = true;
    }
}

// ---- the pieces ------------------------------------------------------------------------

double round2(double x) {
    const double r = std::round(x * 100) / 100;
    // A small negative such as -0.001 rounds to -0.0, which compares equal to 0 and is replaced by
    // plain 0.
    return r == 0 ? 0 : r;  // no "-0"
}

double percent1(std::int64_t count, std::int64_t n) {
    if (n <= 0) return 0;
    // Scaling by 1000 and dividing by 10 keeps one decimal: 1 of 3 gives 333.3, rounded to 333,
    // then 33.3.
    return std::round(static_cast<double>(count) / static_cast<double>(n) * 1000) / 10;
}

std::int64_t groupSize(std::int64_t n) {
    if (n <= 0) return 0;
    // Adding 50 before the whole division rounds halves up: n = 50 gives 1400 / 100 = 14 for 13.5,
    // and n = 10 gives 320 / 100 = 3. For every n from 2 up the result is at most n / 2, so the
    // two groups never share a participant; with n = 1 both groups are that one participant.
    if (n > 4) return std::max<std::int64_t>(1, (27 * n + 50) / 100);
    return std::max<std::int64_t>(1, n / 2);
}

// Both sides are multiplied out, so no division takes place. With n = 10, 7 correct compares 70 >
// 70 and stays "Sedang", while 3 correct compares 30 >= 30 and is "Sedang" too. n must be above 0,
// as with n = 0 and correct = 0 the second test would hold.
std::string_view difficultyCategory(std::int64_t correct, std::int64_t n) {
    if (10 * correct > 7 * n) return "Mudah";
    if (10 * correct >= 3 * n) return "Sedang";
    return "Sukar";
}

// The difference may be negative, when the lower group did better; it then fails every test and
// ends as "Buruk". With g = 5 a difference of 1 gives 5 >= 5, exactly the 0.2 boundary, hence
// "Cukup".
std::string_view discriminationCategory(std::int64_t upperMinusLower, std::int64_t g) {
    const std::int64_t d = upperMinusLower;
    if (10 * d >= 4 * g) return "Sangat Baik";
    if (10 * d >= 3 * g) return "Baik";
    if (5 * d >= g) return "Cukup";
    return "Buruk";
}

// The order of the tests matters: low discrimination is judged first, so a very easy question that
// does not separate the groups is "Tidak Layak", not "Perlu Revisi". For n = 20 and g = 5, a
// difference of 0 is rejected here, while a difference of 1 (100 against 75) goes on to the next
// rules.
Verdict feasibility(std::int64_t correct, std::int64_t n, std::int64_t upperMinusLower,
                    std::int64_t g) {
    const std::int64_t c = correct;
    const std::int64_t d = upperMinusLower;
    if (100 * d < 15 * g)
        return {"Tidak Layak",
                "Daya pembeda rendah / jelek. Soal tidak mampu membedakan kelompok siswa pandai "
                "dan lemah, direkomendasikan direvisi total atau diganti."};
    // With n = 20, g = 5, 18 correct and a difference of 1, 1800 > 1700 and 4 < 5 both hold, so
    // the question counts as too easy. With a difference of 2 it passes this test, however easy it
    // is.
    if (100 * c > 85 * n && 4 * d < g)
        return {"Perlu Revisi",
                "Soal terlalu mudah (hampir seluruh siswa menjawab benar). Perlu penyesuaian "
                "materi agar lebih menantang."};
    if (5 * c < n && 4 * d < g)
        return {"Perlu Revisi",
                "Soal terlalu sukar (hampir seluruh siswa gagal). Periksa redaksi kalimat dan "
                "kejelasan opsi jawaban."};
    // With n = 20, g = 5, 10 correct and a difference of 2, the tests read 20 >= 15, 40 >= 20 and
    // 40 <= 60. A question that misses only one of them falls through to "Layak".
    if (10 * d >= 3 * g && 4 * c >= n && 4 * c <= 3 * n)
        return {"Sangat Layak",
                "Soal sangat bermutu (tingkat kesukaran proporsional & daya pembeda sangat baik). "
                "Direkomendasikan disimpan di bank soal master."};
    return {"Layak", "Soal memenuhi standar kelayakan asesmen dan layak digunakan kembali."};
}

// Takes k / (k - 1) * (1 - sumPQ / variance), with k the analysed items. For three items and right
// counts 3, 2, 1, 0 the variance is 1.25; shares of 0.75, 0.5 and 0.25 give sumPQ 0.625, so the
// result is 1.5 * 0.5 = 0.75, "Tinggi".
Reliability kr20(std::span<const std::int64_t> rightCounts, std::int64_t analysedItems,
                 double sumPQ) {
    Reliability out;
    const auto n = static_cast<std::int64_t>(rightCounts.size());
    // One participant, or fewer than two items, leaves nothing to correlate.
    if (analysedItems <= 1 || n <= 1) return out;
    double mean = 0;
    for (auto x : rightCounts) mean += static_cast<double>(x);
    mean /= static_cast<double>(n);
    double variance = 0;
    for (auto x : rightCounts)
        variance += (static_cast<double>(x) - mean) * (static_cast<double>(x) - mean);
    // Divides by n and not n - 1, which matches P(1 - P), itself the variance of one item over all
    // n participants.
    variance /= static_cast<double>(n);
    // Equal right counts for everybody would make the division by the variance below meaningless,
    // so KR20 stays 0 and the category names the reason.
    if (variance <= 0.0001) {
        out.Category = "Homogen (Varians 0)";
        return out;
    }
    const double k = static_cast<double>(analysedItems);
    // sumPQ can exceed the variance, which makes the raw value negative. Two items with right
    // counts 1, 1, 1, 2 and sumPQ 0.4375 give about -2.67, reported as 0.
    const double value = std::clamp(k / (k - 1) * (1 - sumPQ / variance), 0.0, 1.0);
    out.KR20 = round2(value);
    // The category is chosen from the rounded value, so that it agrees with the number shown:
    // 0.796 becomes 0.8 and is "Sangat Tinggi".
    out.Category = out.KR20 >= 0.8   ? "Sangat Tinggi"
                   : out.KR20 >= 0.6 ? "Tinggi"
                   : out.KR20 >= 0.4 ? "Cukup"
                                     : "Rendah";
    return out;
}

bool isAnalysedItem(const repository::Question& q) {
    return hasKey(q.CorrectAnswer) && !isEssayType(q.QuestionType);
}

namespace {

struct AnalysisOption {
    std::string Key;
    std::string Text;
};

// Positions past Z have no letter and use their number: 0 gives "A", 25 gives "Z", 26 gives "26".
std::string letterAt(std::size_t m) {
    return m < 26 ? std::string(1, static_cast<char>('A' + m)) : std::to_string(m);
}

// A JSON value printed as text: a string is its content, anything else its JSON form.
std::string printed(const json::value& v) {
    if (v.is_string()) return std::string(v.get_string());
    return json::serialize(v);
}

// The options of a question as the analysis counts them: records give their "key" (a letter
// by position when missing, null or empty) and "text"; plain strings are options keyed by
// position. Text that is no JSON list gives no options.
std::vector<AnalysisOption> analysisOptions(std::string_view optionsJson) {
    std::vector<AnalysisOption> out;
    if (optionsJson.empty()) return out;
    boost::system::error_code ec;
    // The error_code overload reports malformed text through ec instead of throwing, so one
    // unreadable question cannot stop the whole report.
    const json::value doc = json::parse(optionsJson, ec);
    if (ec || !doc.is_array()) return out;
    const auto& list = doc.get_array();
    for (std::size_t m = 0; m < list.size(); ++m) {
        const json::value& e = list[m];
        if (e.is_string()) {
            out.push_back({letterAt(m), std::string(e.get_string())});
        } else if (e.is_object()) {
            const auto& o = e.get_object();
            const json::value* key = o.if_contains("key");
            // Keys that are not strings are accepted in their JSON form, so a numeric 1 becomes
            // "1". An empty string counts as missing and takes the letter below.
            std::string k = key && !key->is_null() ? printed(*key) : std::string();
            if (k.empty()) k = letterAt(m);
            const json::value* text = o.if_contains("text");
            out.push_back(
                {std::move(k), text && !text->is_null() ? printed(*text) : std::string()});
        }
    }
    return out;
}

// The option position an answer starts with ("2", "-0", "3 (C)"), when it is one of the
// options; numbers too long for 64 bits are no position.
std::optional<std::size_t> leadingPosition(std::string_view answer, std::size_t options) {
    std::size_t i = 0;
    if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9') ++i;
    if (i == digits) return std::nullopt;
    std::string_view number = answer.substr(0, i);
    // from_chars accepts a leading minus but no plus, so the plus has to go first.
    if (number.front() == '+') number.remove_prefix(1);
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    // The negative test must come first: a cast of -1 to unsigned would be a huge number. Position
    // 4 of 4 options is already out of range.
    if (v < 0 || static_cast<std::uint64_t>(v) >= options) return std::nullopt;
    return static_cast<std::size_t>(v);
}

// Answers that fell on one option key: from all participants, and from the upper and lower groups.
struct Bucket {
    std::int64_t All = 0;
    std::int64_t Upper = 0;
    std::int64_t Lower = 0;
};

constexpr std::string_view kNoParticipants = "Belum ada siswa yang menyelesaikan ujian ini.";
constexpr std::string_view kTooFew =
    "Belum dapat dinilai: diperlukan minimal 2 peserta untuk membandingkan kelompok atas dan "
    "kelompok bawah.";
constexpr std::string_view kNotAnalysed =
    "Soal uraian atau soal tanpa kunci jawaban dinilai manual, tidak dianalisis secara "
    "statistik.";

// The texts must stay equal to the Status values of feasibility, since a status that matches none
// of them is counted nowhere.
void countVerdict(ExamItemAnalysisSummary& s, std::string_view status) {
    if (status == "Sangat Layak")
        ++s.CountVeryFeasible;
    else if (status == "Layak")
        ++s.CountFeasible;
    else if (status == "Perlu Revisi")
        ++s.CountNeedsRevision;
    else if (status == "Tidak Layak")
        ++s.CountUnfeasible;
}

}  // namespace

// Works on its own copy of the input, apart from the Answers and HandScores maps. Those are only
// pointed to, so the caller must keep them alive and unchanged until this returns; a null pointer
// means that nobody has any entries.
ExamItemAnalysisResponse analyseItems(ItemAnalysisInput in) {
    ExamItemAnalysisResponse out;
    out.ExamID = in.ExamID;
    out.ExamTitle = std::move(in.ExamTitle);
    out.BankCode = std::move(in.BankCode);

    auto& ranked = in.Participants;
    // std::sort does not keep the order of equal elements, so the session id settles ties. Sorting
    // has to come before the lookups below, which are stored by rank.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.Percentage != b.Percentage) return a.Percentage > b.Percentage;
        if (a.TotalScore != b.TotalScore) return a.TotalScore > b.TotalScore;
        return a.SessionID < b.SessionID;
    });
    const auto n = static_cast<std::int64_t>(ranked.size());
    const std::int64_t g = groupSize(n);

    // Each participant's answers, looked up once.
    using Answers = std::unordered_map<std::int64_t, std::string>;
    std::vector<const Answers*> answersOf(ranked.size(), nullptr);
    std::vector<const std::map<std::int64_t, double>*> handOf(ranked.size(), nullptr);
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (in.Answers) {
            auto it = in.Answers->find(ranked[i].SessionID);
            if (it != in.Answers->end()) answersOf[i] = &it->second;
        }
        if (in.HandScores) {
            auto it = in.HandScores->find(ranked[i].SessionID);
            if (it != in.HandScores->end()) handOf[i] = &it->second;
        }
    }

    ExamItemAnalysisSummary& sum = out.Summary;
    sum.TotalParticipants = n;
    sum.TotalQuestions = static_cast<std::int64_t>(in.Questions.size());
    // Right answers per participant over analysed items only, by rank; this becomes the input of
    // kr20.
    std::vector<std::int64_t> rightCounts(ranked.size(), 0);
    std::int64_t analysedItems = 0;
    double sumPQ = 0;

    std::int64_t number = 0;
    for (const auto& q : in.Questions) {
        QuestionItemAnalysis item;
        item.QuestionID = q.ID;
        item.Number = ++number;
        item.QuestionText = q.QuestionText;
        item.QuestionType = q.QuestionType;
        item.ScoreWeight = effectiveWeight(q.ScoreWeight);
        item.CorrectAnswer = q.CorrectAnswer;
        item.TotalParticipants = n;

        const bool analysed = isAnalysedItem(q);
        const bool essay = isEssayType(q.QuestionType);
        const QInfo graded{q.ID, q.QuestionType, q.CorrectAnswer, q.ScoreWeight};
        const std::vector<AnalysisOption> options = analysisOptions(q.Options);
        // Decides both whether answers are tallied per option and whether the item gets a
        // Distractors list at all.
        const bool withDistractors = isSingleAnswerType(q.QuestionType) && !options.empty();
        std::unordered_map<std::string, Bucket> buckets;
        std::int64_t upperRight = 0, lowerRight = 0;

        for (std::size_t i = 0; i < ranked.size(); ++i) {
            const auto idx = static_cast<std::int64_t>(i);
            const bool upper = idx < g;
            // With n = 10 and g = 3, indices 0 to 2 are the upper group and 7 to 9 the lower one.
            const bool lower = idx >= n - g;
            const std::string* answer = nullptr;
            if (answersOf[i]) {
                auto it = answersOf[i]->find(q.ID);
                if (it != answersOf[i]->end()) answer = &it->second;
            }
            // Somebody without an answer still counts in n, so blanks lower P just as wrong
            // answers do. Correct, incorrect and unanswered always add up to n.
            if (!answer || !isAnswered(*answer)) {
                ++item.TotalUnanswered;
                continue;
            }
            if (withDistractors) {
                // An answer may name its option by position or by key. Positions are translated to
                // the key, so with keys A, B, C the answers "1" and "B" share a bucket. Text that
                // matches no option gets a bucket of its own, which the list below does not read.
                const auto pos = leadingPosition(*answer, options.size());
                Bucket& b = buckets[pos ? options[*pos].Key : *answer];
                ++b.All;
                b.Upper += upper;
                b.Lower += lower;
            }
            const double* hand = nullptr;
            if (essay && handOf[i]) {
                auto it = handOf[i]->find(q.ID);
                if (it != handOf[i]->end()) hand = &it->second;
            }
            // Right or wrong as grading marks it.
            if (markQuestion(graded, answer, hand).IsCorrect == 1) {
                ++item.TotalCorrect;
                upperRight += upper;
                lowerRight += lower;
                // Essays and questions without a key are kept out, because kr20 compares these
                // counts with sumPQ, which covers analysed items only.
                if (analysed) ++rightCounts[i];
            } else {
                ++item.TotalIncorrect;
            }
        }

        // Tested before the kind of question, so that an exam without participants says so on
        // every item. It also keeps the division by n below away from zero.
        if (n == 0) {
            item.DifficultyCategory = item.DiscriminationCategory = "-";
            item.FeasibilityStatus = "Belum Dianalisis";
            item.Recommendation = kNoParticipants;
        } else if (!analysed) {
            item.DifficultyCategory = item.DiscriminationCategory = item.FeasibilityStatus = "-";
            item.Recommendation = kNotAnalysed;
        } else {
            ++analysedItems;
            const double p = static_cast<double>(item.TotalCorrect) / static_cast<double>(n);
            // Uses the unrounded share; rounding is left to the displayed index, so that its error
            // does not add up over the questions.
            sumPQ += p * (1 - p);
            item.DifficultyIndex = round2(p);
            item.DifficultyCategory = difficultyCategory(item.TotalCorrect, n);
            if (n < 2) {
                // One participant is both the upper and the lower group: nothing to compare.
                item.DiscriminationCategory = item.FeasibilityStatus = "-";
                item.Recommendation = kTooFew;
            } else {
                // Stays a whole number for the category and the verdict; only the displayed index
                // is divided. 6 right in the upper and 2 in the lower group with g = 8 give 4 and
                // an index of 0.5.
                const std::int64_t d = upperRight - lowerRight;
                item.DiscriminationIndex = round2(static_cast<double>(d) / static_cast<double>(g));
                item.DiscriminationCategory = discriminationCategory(d, g);
                const Verdict v = feasibility(item.TotalCorrect, n, d, g);
                item.FeasibilityStatus = v.Status;
                item.Recommendation = v.Recommendation;
                countVerdict(sum, v.Status);
            }
        }

        if (withDistractors) {
            std::vector<QuestionOptionDistractor> list;
            list.reserve(options.size());
            for (std::size_t m = 0; m < options.size(); ++m) {
                QuestionOptionDistractor d;
                d.Key = options[m].Key;
                d.Text = options[m].Text;
                if (auto it = buckets.find(d.Key); it != buckets.end()) {
                    d.Count = it->second.All;
                    d.UpperCount = it->second.Upper;
                    d.LowerCount = it->second.Lower;
                }
                // The share is taken of all participants, so with blank or unmatched answers the
                // options can add up to less than 100.
                d.Percentage = percent1(d.Count, n);
                // The stored key is compared with both the option's key and its 0-based position,
                // as answers may use either form.
                d.IsCorrect = checkAnswerMatch(d.Key, q.CorrectAnswer) ||
                              checkAnswerMatch(std::to_string(m), q.CorrectAnswer);
                list.push_back(std::move(d));
            }
            item.Distractors = std::move(list);
        }
        out.Questions.push_back(std::move(item));
    }

    // Without participants the summary keeps its zeros and an empty reliability category.
    if (n > 0) {
        // The start values are the opposite ends of a 0 to 100 scale, so the first percentage on
        // that scale replaces both or equals them.
        double mean = 0, lowest = 100, highest = 0;
        for (const auto& p : ranked) {
            mean += p.Percentage;
            lowest = std::min(lowest, p.Percentage);
            highest = std::max(highest, p.Percentage);
        }
        mean /= static_cast<double>(n);
        // Spread over all n participants, not a sample estimate: 60 and 80 have mean 70, squares
        // 100 + 100, and a deviation of 10.
        double squares = 0;
        for (const auto& p : ranked) squares += (p.Percentage - mean) * (p.Percentage - mean);
        sum.AverageScore = round2(mean);
        sum.LowestScore = round2(lowest);
        sum.HighestScore = round2(highest);
        sum.StandardDeviation = round2(std::sqrt(squares / static_cast<double>(n)));
        const Reliability r = kr20(rightCounts, analysedItems, sumPQ);
        sum.ReliabilityKR20 = r.KR20;
        sum.ReliabilityCategory = r.Category;
    }
    return out;
}

// The cells of a row follow the order of the header, so a new column has to be added at the same
// place in both. The per-option counts are not part of the table.
table::Table itemAnalysisTable(const ExamItemAnalysisResponse& report) {
    table::Table w;
    w.Header({"No Soal", "Tipe Soal", "Teks Soal", "Kunci Jawaban", "Bobot", "Total Siswa",
              "Jumlah Benar", "Jumlah Salah", "Jumlah Kosong", "Tingkat Kesukaran (P)",
              "Kategori Kesukaran", "Daya Pembeda (D)", "Kategori Daya Pembeda", "Status Kelayakan",
              "Rekomendasi"});
    for (const auto& q : report.Questions) {
        std::string text = FormulasAsText(q.QuestionText);
        // Each line break becomes a space to keep the text on one line. This happens before the
        // cut, which counts bytes: 147 at most plus three dots stay within 150.
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        // Long texts are cut on a character boundary, never inside one.
        if (text.size() > 150) text = std::string(utf8Prefix(text, 147)) + "...";
        w.Number(q.Number)
            .Text(q.QuestionType)
            .Text(text)
            .Text(FormulasAsText(q.CorrectAnswer))
            .Number(fixed2(q.ScoreWeight))
            .Number(q.TotalParticipants)
            .Number(q.TotalCorrect)
            .Number(q.TotalIncorrect)
            .Number(q.TotalUnanswered)
            .Number(fixed2(q.DifficultyIndex))
            .Plain(q.DifficultyCategory)
            .Number(fixed2(q.DiscriminationIndex))
            .Plain(q.DiscriminationCategory)
            .Plain(q.FeasibilityStatus)
            .Plain(q.Recommendation);
        w.EndRow();
    }
    return w;
}

std::string itemAnalysisCsv(const ExamItemAnalysisResponse& report) {
    return table::toCsv(itemAnalysisTable(report));
}

}  // namespace kavaro::usecase
