// The item analysis: its pieces at their boundaries, and a small class worked by hand.
#include "usecase/item_analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavaro::usecase {
namespace {

TEST(ItemAnalysis, GroupSize) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}, {10, 3}, {50, 14}, {100, 27}};
    for (auto [n, g] : cases) EXPECT_EQ(groupSize(n), g) << n;
}

TEST(ItemAnalysis, CategoriesAndVerdictsAtTheirBoundaries) {
    struct Difficulty {
        std::int64_t correct, n;
        const char* want;
    } difficulty[] = {{71, 100, "Mudah"}, {7, 10, "Sedang"}, {3, 10, "Sedang"}, {29, 100, "Sukar"}};
    for (const auto& c : difficulty)
        EXPECT_EQ(difficultyCategory(c.correct, c.n), c.want) << c.correct << "/" << c.n;

    // D = (upper - lower) / g from counts: 7 of 10 against 5 of 10 is exactly 0.2 ("Cukup"),
    // where 0.7 - 0.5 in floating point is 0.19999999999999996.
    struct Discrimination {
        std::int64_t d, g;
        const char* want;
    } discrimination[] = {{4, 10, "Sangat Baik"}, {3, 10, "Baik"},  {2, 10, "Cukup"},
                          {1, 5, "Cukup"},        {1, 10, "Buruk"}, {-3, 10, "Buruk"}};
    for (const auto& c : discrimination)
        EXPECT_EQ(discriminationCategory(c.d, c.g), c.want) << c.d << "/" << c.g;

    struct Case {
        std::int64_t correct, n, d, g;
        const char* want;
    } verdicts[] = {
        {10, 20, 7, 20, "Sangat Layak"},  // P 0.5, D 0.35
        {8, 10, 2, 10, "Layak"},          // P 0.8, D 0.2
        {9, 10, 2, 10, "Perlu Revisi"},   // P 0.9, D 0.2: too easy
        {1, 10, 2, 10, "Perlu Revisi"},   // P 0.1, D 0.2: too hard
        {5, 10, 7, 50, "Tidak Layak"},    // D 0.14
        {5, 10, 3, 20, "Layak"},          // D exactly 0.15 is not below it
        {10, 10, 0, 3, "Tidak Layak"},    // everyone right: D 0
        {1, 4, 3, 10, "Sangat Layak"},    // P exactly 0.25, D exactly 0.3
        {3, 4, 3, 10, "Sangat Layak"},    // P exactly 0.75
        {76, 100, 3, 10, "Layak"},        // P just above 0.75
    };
    for (const auto& c : verdicts)
        EXPECT_EQ(feasibility(c.correct, c.n, c.d, c.g).Status, c.want)
            << c.correct << "/" << c.n << " d " << c.d << "/" << c.g;
    EXPECT_EQ(feasibility(9, 10, 2, 10).Recommendation,
              "Soal terlalu mudah (hampir seluruh siswa menjawab benar). Perlu penyesuaian materi "
              "agar lebih menantang.");
}

TEST(ItemAnalysis, Reliability) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> right;
        std::int64_t items;
        double sumPQ;
        double kr20;
        const char* category;
    } cases[] = {
        {"one item", {1, 0, 1}, 1, 0.22, 0, ""},
        {"one participant", {3}, 3, 0, 0, ""},
        {"everyone alike", {2, 2, 2}, 3, 0.5, 0, "Homogen (Varians 0)"},
        // right 3,2,1,0 of 3 items: mean 1.5, variance 1.25; K/(K-1) (1 - 0.5/1.25) = 0.9
        {"spread", {3, 2, 1, 0}, 3, 0.5, 0.9, "Sangat Tinggi"},
        // 1.5 (1 - 0.75/1.25) = 0.6
        {"tinggi", {3, 2, 1, 0}, 3, 0.75, 0.6, "Tinggi"},
        // a sum of item variances above the test's variance would give a negative value
        {"clamped", {1, 2}, 2, 0.5, 0, "Rendah"},
    };
    for (const auto& c : cases) {
        const Reliability r = kr20(c.right, c.items, c.sumPQ);
        EXPECT_DOUBLE_EQ(r.KR20, c.kr20) << c.name;
        EXPECT_EQ(r.Category, c.category) << c.name;
    }
}

repository::Question question(std::int64_t id, std::string type, std::string options,
                              std::string key) {
    repository::Question q;
    q.ID = id;
    q.QuestionText = "Soal " + std::to_string(id);
    q.QuestionType = std::move(type);
    q.Options = std::move(options);
    q.CorrectAnswer = std::move(key);
    q.ScoreWeight = 0;  // shown as 1
    return q;
}

repository::AnalysisParticipant participant(std::int64_t session, double right, double max) {
    return {session, session + 100, true, right, max, right / max * 100};
}

// Six students, four questions of weight 1, worked out by hand:
//
//   session  Q1 (PG, B)  Q2 (PG, key 1 = B)      Q3 (PGX, A,C)  Q4 (essay)      %   rank
//   11       B  right    B  right                A    wrong      Fotosintesis    75  1
//   12       B  right    1  right                A,C  right      (blank)         75  2
//   13       B  right    C  wrong                A,C  right      respirasi       50  3
//   14       A  wrong    B  right                A,C  right      -               50  4
//   16       B  right    99999999999999999999 w  C,A  right      -               50  5
//   15       {} blank    2  wrong (C)            []   blank      -                0  6
//
// Ties go by session id. N = 6, groups of 2: upper 11, 12; lower 16, 15.
//   Q1: right 4, wrong 1, blank 1; P 4/6 = 0.67 Sedang; upper 2, lower 1: D 0.5 Sangat Baik,
//       Sangat Layak. A: 1 (16.7 %), B: 4 (66.7 %, upper 2, lower 1).
//   Q2: right 3, wrong 3; P 0.5 Sedang; upper 2, lower 0: D 1 Sangat Baik, Sangat Layak.
//       B: 3 (50 %, upper 2) from B, B and position 1; C: 2 (33.3 %, lower 1) from C and
//       position 2; the 20-digit answer is no position and no option.
//   Q3: right 4, wrong 1, blank 1; P 0.67 Sedang; upper 1, lower 1: D 0 Buruk, Tidak Layak.
//       Multiple choice: no distractors.
//   Q4: essay, no verdict: right 1, wrong 1, blank 4.
// Summary: mean 50, lowest 0, highest 75, SD sqrt((625 + 625 + 2500) / 6) = 25.
// KR-20 over Q1-Q3: right counts 2, 3, 2, 2, 2, 0 (mean 11/6, variance 0.80556);
// sum P(1-P) = 2/9 + 1/4 + 2/9 = 0.69444; 3/2 (1 - 0.69444 / 0.80556) = 0.2069 -> 0.21 Rendah.
TEST(ItemAnalysis, SmallClassWorkedByHand) {
    const std::string choices =
        R"([{"key":"A","text":"satu"},{"key":"B","text":"dua"},{"key":"C","text":"tiga"},{"key":"D","text":"empat"}])";
    std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, std::string>> answers = {
        {11, {{1, "B"}, {2, "B"}, {3, "A"}, {4, "Fotosintesis"}}},
        {12, {{1, "B"}, {2, "1"}, {3, "A,C"}, {4, ""}}},
        {13, {{1, "B"}, {2, "C"}, {3, "A,C"}, {4, "respirasi"}}},
        {14, {{1, "A"}, {2, "B"}, {3, "A,C"}}},
        {16, {{1, "B"}, {2, "99999999999999999999"}, {3, "C,A"}}},
        {15, {{1, "{}"}, {2, "2"}, {3, "[]"}}},
    };
    ItemAnalysisInput in;
    in.ExamID = 7;
    in.ExamTitle = "Ujian Kecil";
    in.BankCode = "BK";
    in.Questions = {question(1, "PG", choices, "B"), question(2, "PG", choices, "1"),
                    question(3, "PGX", choices, "A,C"), question(4, "ESY", "", "fotosintesis")};
    // Given in no particular order: the analysis ranks them.
    in.Participants = {participant(15, 0, 4), participant(16, 2, 4), participant(13, 2, 4),
                       participant(12, 3, 4), participant(11, 3, 4), participant(14, 2, 4)};
    in.Answers = &answers;
    const ExamItemAnalysisResponse r = analyseItems(in);

    EXPECT_EQ(r.Summary.TotalParticipants, 6);
    EXPECT_EQ(r.Summary.TotalQuestions, 4);
    EXPECT_DOUBLE_EQ(r.Summary.AverageScore, 50);
    EXPECT_DOUBLE_EQ(r.Summary.LowestScore, 0);
    EXPECT_DOUBLE_EQ(r.Summary.HighestScore, 75);
    EXPECT_DOUBLE_EQ(r.Summary.StandardDeviation, 25);
    EXPECT_DOUBLE_EQ(r.Summary.ReliabilityKR20, 0.21);
    EXPECT_EQ(r.Summary.ReliabilityCategory, "Rendah");
    EXPECT_EQ(r.Summary.CountVeryFeasible, 2);
    EXPECT_EQ(r.Summary.CountFeasible, 0);
    EXPECT_EQ(r.Summary.CountNeedsRevision, 0);
    EXPECT_EQ(r.Summary.CountUnfeasible, 1);

    struct Want {
        std::int64_t right, wrong, blank;
        double p;
        const char* pCategory;
        double d;
        const char* dCategory;
        const char* status;
    } want[] = {
        {4, 1, 1, 0.67, "Sedang", 0.5, "Sangat Baik", "Sangat Layak"},
        {3, 3, 0, 0.5, "Sedang", 1, "Sangat Baik", "Sangat Layak"},
        {4, 1, 1, 0.67, "Sedang", 0, "Buruk", "Tidak Layak"},
        {1, 1, 4, 0, "-", 0, "-", "-"},
    };
    ASSERT_EQ(r.Questions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& q = r.Questions[i];
        const auto& w = want[i];
        EXPECT_EQ(q.Number, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(q.TotalParticipants, 6);
        EXPECT_DOUBLE_EQ(q.ScoreWeight, 1);
        EXPECT_EQ(q.TotalCorrect, w.right) << i;
        EXPECT_EQ(q.TotalIncorrect, w.wrong) << i;
        EXPECT_EQ(q.TotalUnanswered, w.blank) << i;
        EXPECT_DOUBLE_EQ(q.DifficultyIndex, w.p) << i;
        EXPECT_EQ(q.DifficultyCategory, w.pCategory) << i;
        EXPECT_DOUBLE_EQ(q.DiscriminationIndex, w.d) << i;
        EXPECT_EQ(q.DiscriminationCategory, w.dCategory) << i;
        EXPECT_EQ(q.FeasibilityStatus, w.status) << i;
    }
    EXPECT_EQ(r.Questions[3].Recommendation,
              "Soal uraian atau soal tanpa kunci jawaban dinilai manual, tidak dianalisis secara "
              "statistik.");

    struct Option {
        const char* key;
        std::int64_t count;
        double percent;
        std::int64_t upper, lower;
        bool correct;
    };
    auto check = [](const QuestionItemAnalysis& q, std::vector<Option> options) {
        ASSERT_TRUE(q.Distractors.has_value()) << q.QuestionID;
        ASSERT_EQ(q.Distractors->size(), options.size());
        for (std::size_t m = 0; m < options.size(); ++m) {
            const auto& d = (*q.Distractors)[m];
            EXPECT_EQ(d.Key, options[m].key);
            EXPECT_EQ(d.Count, options[m].count) << q.QuestionID << " " << d.Key;
            EXPECT_DOUBLE_EQ(d.Percentage, options[m].percent) << q.QuestionID << " " << d.Key;
            EXPECT_EQ(d.UpperCount, options[m].upper) << q.QuestionID << " " << d.Key;
            EXPECT_EQ(d.LowerCount, options[m].lower) << q.QuestionID << " " << d.Key;
            EXPECT_EQ(d.IsCorrect, options[m].correct) << q.QuestionID << " " << d.Key;
        }
    };
    check(r.Questions[0], {{"A", 1, 16.7, 0, 0, false},
                           {"B", 4, 66.7, 2, 1, true},
                           {"C", 0, 0, 0, 0, false},
                           {"D", 0, 0, 0, 0, false}});
    check(r.Questions[1], {{"A", 0, 0, 0, 0, false},
                           {"B", 3, 50, 2, 0, true},
                           {"C", 2, 33.3, 0, 1, false},
                           {"D", 0, 0, 0, 0, false}});
    EXPECT_FALSE(r.Questions[2].Distractors.has_value());  // several answers at once
    EXPECT_FALSE(r.Questions[3].Distractors.has_value());

    // The same report whatever order the participants come in.
    std::reverse(in.Participants.begin(), in.Participants.end());
    EXPECT_EQ(toJson(analyseItems(in)), toJson(r));
}

TEST(ItemAnalysis, NoParticipantsAndAClassOfOne) {
    const std::string choices = R"(["satu","dua"])";
    ItemAnalysisInput in;
    in.Questions = {question(1, "PG", choices, "A"), question(2, "PG", choices, "")};
    auto none = analyseItems(in);
    ASSERT_EQ(none.Questions.size(), 2u);
    for (const auto& q : none.Questions) {
        EXPECT_EQ(q.FeasibilityStatus, "Belum Dianalisis");
        EXPECT_EQ(q.Recommendation, "Belum ada siswa yang menyelesaikan ujian ini.");
        EXPECT_EQ(q.DifficultyCategory, "-");
        EXPECT_EQ(q.DiscriminationCategory, "-");
    }
    EXPECT_EQ(none.Questions[0].Distractors->at(1).Key, "B");  // plain strings keyed by position
    EXPECT_DOUBLE_EQ(none.Questions[0].Distractors->at(1).Percentage, 0);
    EXPECT_EQ(none.Summary.ReliabilityCategory, "");

    // One student is both the upper and the lower group: no verdict, nothing counted.
    std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, std::string>> answers = {
        {5, {{1, "A"}}}};
    in.Participants = {participant(5, 1, 2)};
    in.Answers = &answers;
    auto one = analyseItems(in);
    EXPECT_EQ(one.Questions[0].TotalCorrect, 1);
    EXPECT_EQ(one.Questions[0].FeasibilityStatus, "-");
    EXPECT_EQ(one.Questions[0].DiscriminationCategory, "-");
    EXPECT_EQ(one.Questions[1].FeasibilityStatus, "-");  // no key: never analysed
    EXPECT_EQ(one.Summary.CountUnfeasible + one.Summary.CountFeasible +
                  one.Summary.CountVeryFeasible + one.Summary.CountNeedsRevision,
              0);
    EXPECT_EQ(one.Summary.ReliabilityCategory, "");
}

TEST(ItemAnalysis, CsvCutsLongTextsOnACharacterBoundary) {
    ExamItemAnalysisResponse r;
    QuestionItemAnalysis q;
    q.Number = 1;
    q.QuestionType = "PG";
    // 146 ASCII bytes, then "é" (2 bytes) across the 147-byte cut, then more, with breaks.
    q.QuestionText = std::string(70, 'a') + "\n" + std::string(75, 'b') + "\xC3\xA9" +
                     std::string(60, 'c') + "\r\n";
    q.CorrectAnswer = "-5";
    q.ScoreWeight = 1.5;
    q.DiscriminationIndex = -0.25;
    q.DifficultyCategory = q.DiscriminationCategory = q.FeasibilityStatus = "-";
    q.Recommendation = "Catatan, dengan koma";
    r.Questions.push_back(q);
    const std::string text = std::string(70, 'a') + " " + std::string(75, 'b') + "...";
    EXPECT_EQ(itemAnalysisCsv(r),
              "\xEF\xBB\xBFNo Soal,Tipe Soal,Teks Soal,Kunci Jawaban,Bobot,Total Siswa,Jumlah "
              "Benar,Jumlah Salah,Jumlah Kosong,Tingkat Kesukaran (P),Kategori Kesukaran,Daya "
              "Pembeda (D),Kategori Daya Pembeda,Status Kelayakan,Rekomendasi\n"
              "1,PG," +
                  text + ",'-5,1.50,0,0,0,0,0.00,-,-0.25,-,-,\"Catatan, dengan koma\"\n");
}

// The analysis download shows a formula as it reads, in the text and in an essay's key.
TEST(ItemAnalysis, CsvShowsFormulasAsText) {
    ExamItemAnalysisResponse r;
    QuestionItemAnalysis q;
    q.Number = 1;
    q.QuestionType = "ESY";
    q.QuestionText =
        "Hitung\n<math display=\"block\"><msqrt><mi>x</mi></msqrt><mo>=</mo><mn>4</mn></math>";
    q.CorrectAnswer = "<math><msup><mi>x</mi><mn>2</mn></msup></math>";
    q.DifficultyCategory = q.DiscriminationCategory = q.FeasibilityStatus = "-";
    r.Questions.push_back(q);
    const std::string csv = itemAnalysisCsv(r);
    EXPECT_NE(csv.find("\n1,ESY,Hitung \u221Ax=4,x^2,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("<m"), std::string::npos) << csv;
}

}  // namespace
}  // namespace kavaro::usecase
