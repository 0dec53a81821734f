#include "usecase/answer_match.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavaro::usecase {
namespace {

struct MatchCase {
    const char* type;  // what the row stands for; the function itself never sees it
    std::string answer;
    std::string key;
    bool want;
};

// Student answers in the forms the exam room sends, against keys in their stored forms.
const std::vector<MatchCase> kMatchCases = {
    // Blank on either side never matches, not even blank against blank.
    {"any", "", "A", false},
    {"any", "  \t", "A", false},
    {"any", "A", "", false},
    {"any", "", "", false},
    {"any", " ", " ", false},

    // Single choice: same key, or letter against 0-based position digit.
    {"PG", "B", "B", true},
    {"PG", "b", "B", true},
    {"PG", " B\n", "b", true},
    {"PG", "A", "B", false},
    {"PG", "A", "0", true},
    {"PG", "A", "1", false},
    {"PG", "B", "1", true},
    {"PG", "J", "9", true},
    {"PG", "c", "2", true},
    {"PG", "2", "C", true},  // digit answer against letter key
    {"PG", "K", "10", false},
    {"PG", "K", "0", false},  // K to Z name no digit
    {"PG", "Z", "9", false},
    {"PG", "1", "2", false},
    {"multiple_choice", "D", "3", true},
    {"multiple_choice", "D", "0", false},
    {"URT", "C", "C", true},
    {"STJ", "A", "B", false},

    // Multiple choice: same set of keys, same raw count, order free.
    {"PGX", "A,C", "A,C", true},
    {"PGX", "C,A", "A,C", true},
    {"PGX", "c, a", "A,C", true},
    {"PGX", "0,2", "A,C", true},
    {"PGX", "C,A", "0,2", true},
    {"PGX", "A", "A,C", false},
    {"PGX", "A,C", "A", false},
    {"PGX", "A,C,C", "A,C", false},
    {"PGX", "A,A,C", "A,C,C", true},  // repetitions do not matter once counts agree
    {"PGX", "A,A", "A,C", false},
    {"PGX", "A,B", "A,C", false},
    {"PGX", "A,C", "A,C,D", false},
    {"PGX", "A,", "A,C", false},

    // True/false statements: object from position to Y/N, key one verdict per statement.
    {"BNR", R"({"0":"Y","1":"N","2":"Y"})", "Y,N,Y", true},
    {"BNR", R"({"0":"Y","1":"N","2":"Y"})", "B,S,B", true},
    {"BNR", R"({"0":"Y","1":"N","2":"Y"})", "1,0,1", true},
    {"BNR", R"({"0":"Y","1":"N","2":"Y"})", "true, FALSE ,True", true},
    {"BNR", R"({"2":"y","0":"y","1":" n "})", "Y,N,Y", true},
    {"BNR", R"({"0":"B","1":"S"})", "Y,N", true},
    {"BNR", R"({"0":"Y","1":"N"})", "B,S,B", false},  // one statement unanswered
    {"BNR", R"({"0":"Y","1":"N","2":"Y"})", "Y,N,N", false},
    {"BNR", R"({"0":"Y","1":"N","2":"Y","3":"N"})", "Y,N,Y", false},
    {"BNR", R"({"1":"Y","2":"N"})", "Y,N", false},  // members must be 0, 1, ...
    {"BNR", R"({"0":"Y"})", "Y", true},
    {"BNR", R"({"0":true})", "Y", false},  // values must be texts
    {"BNR", R"({"0":"Y","1":null})", "Y,Y", false},
    {"BNR", "{}", "Y", false},
    {"BNR", "{0:Y}", "Y", false},
    {"BNR", R"({"0":"Y","0":"N"})", "N", true},  // a repeated member: the last one counts

    // Matching: object from left key to right key, key the list of pairs.
    {"JDX", R"({"A1":"A2","B1":"B2"})", "A1-A2,B1-B2", true},
    {"JDX", R"({"B1":"B2","A1":"A2"})", "A1-A2,B1-B2", true},
    {"JDX", R"({"A1":"a2","B1":"b2"})", "A1-A2,B1-B2", true},
    {"JDX", R"({"A1":"A2","B1":"B2"})", " a1 - a2 , b1-b2 ", true},
    {"JDX", R"({"A1":"A2"})", "A1-A2,B1-B2", false},
    {"JDX", R"({"A1":"A2","B1":"B2","C1":"C2"})", "A1-A2,B1-B2", false},
    {"JDX", R"({"A1":"B2","B1":"A2"})", "A1-A2,B1-B2", false},
    {"JDX", R"({"a1":"A2","b1":"B2"})", "A1-A2,B1-B2", false},       // left names are exact
    {"JDX", R"({"A1":"A2","B1":"B2"})", "A1-A2,B1-B2,rusak", true},  // malformed part skipped
    {"JDX", R"({"A1":"A2","B1":"B2"})", "A1-A2,B1-B2-C2", false},
    {"JDX", R"({"A1":"B2"})", "A1-A2,A1-B2", true},  // a later pair replaces the earlier
    {"JD", R"({"A1":"A2","B1":"B2","C1":"C2"})", "A1-A2,B1-B2,C1-C2", true},
    {"JD", R"({"A1":"C2","B1":"B2","C1":"A2"})", "A1-A2,B1-B2,C1-C2", false},

    // Essays and short answers: the whole text, ignoring case and outer white space.
    {"SKT", "Jakarta", "Jakarta", true},
    {"SKT", "  jakarta\n", "JAKARTA", true},
    {"SKT", "\u00A0Jakarta\u3000", "jakarta", true},  // non-ASCII blanks are trimmed too
    {"SKT", "Jakarta", "Bandung", false},
    {"SKT", "Jakarta Pusat", "Jakarta", false},
    {"ESY", "Fotosintesis menghasilkan oksigen", " fotosintesis MENGHASILKAN oksigen ", true},
    {"ESY", "jawaban apa pun", "", false},
    {"essay", "ÉCOLE ÉTÉ", "école été", true},
    {"essay", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", true},  // final sigma
    {"essay", "\u03BF\u03B4\u03BF\u03C3", "\u03BF\u03B4\u03BF\u03C2", true},
    {"essay", "\u212A", "k", true},
    {"essay", "\u0131", "i", false},  // dotless i upper-cases to I but is not the same letter //
                                      // Kelvin sign folds to k
    {"essay", "\u0130", "i", false},  // dotted capital I folds to nothing else
    {"essay", "straße", "STRASSE", false},  // simple folding only
    {"essay", "\xff", "\xfe", false},       // stray bytes compare as bytes
};

TEST(CheckAnswerMatchTest, Table) {
    for (const auto& c : kMatchCases)
        EXPECT_EQ(checkAnswerMatch(c.answer, c.key), c.want)
            << c.type << ": answer [" << c.answer << "] key [" << c.key << "]";
}

// ---- grading ------------------------------------------------------------------------

TEST(GradeAnswersTest, Outcomes) {
    struct Case {
        const char* name;
        std::vector<QInfo> counted;
        std::unordered_map<std::int64_t, std::string> answers;
        std::vector<std::int64_t> correct;  // IsCorrect per counted question
        double total, max, percentage;
        std::int64_t passed;
    };
    const std::vector<Case> cases = {
        {"no questions", {}, {}, {}, 0, 0, 0, 0},
        {"weight 0 and below count as 1",
         {{1, "PG", "A", 0}, {2, "PG", "B", -3}},
         {{1, "A"}, {2, "C"}},
         {1, 0},
         1,
         2,
         50,
         0},
        {"exactly 75 passes",
         {{1, "PG", "A", 1}, {2, "PG", "B", 1}, {3, "PGX", "A,C", 1}, {4, "SKT", "Bogor", 1}},
         {{1, "A"}, {2, "1"}, {3, "C,A"}, {4, "Depok"}},
         {1, 1, 1, 0},
         3,
         4,
         75,
         1},
        {"74.99 does not pass",
         {{1, "PG", "A", 74.99}, {2, "PG", "B", 25.01}},
         {{1, "A"}},
         {1, 0},
         74.99,
         100,
         74.99,
         0},
        {"missing, blank and empty-key answers earn nothing but count in the maximum",
         {{1, "PG", "A", 2}, {2, "PG", "A", 2}, {3, "ESY", "", 3}, {4, "BNR", "Y,N", 1}},
         {{2, "   "}, {3, "uraian panjang"}, {4, R"({"0":"B","1":"S"})"}},
         {0, 0, 0, 1},
         1,
         8,
         12.5,
         0},
    };
    for (const auto& c : cases) {
        const auto got = gradeAnswers(c.counted, c.answers);
        ASSERT_EQ(got.Marks.size(), c.counted.size()) << c.name;
        for (std::size_t i = 0; i < got.Marks.size(); ++i) {
            EXPECT_EQ(got.Marks[i].QuestionID, c.counted[i].ID) << c.name;
            EXPECT_EQ(got.Marks[i].IsCorrect, c.correct[i]) << c.name << " #" << i;
            EXPECT_DOUBLE_EQ(got.Marks[i].Score,
                             c.correct[i] ? effectiveWeight(c.counted[i].Weight) : 0)
                << c.name << " #" << i;
        }
        EXPECT_DOUBLE_EQ(got.TotalScore, c.total) << c.name;
        EXPECT_DOUBLE_EQ(got.MaxScore, c.max) << c.name;
        EXPECT_NEAR(got.Percentage, c.percentage, 1e-9) << c.name;
        EXPECT_EQ(got.Passed, c.passed) << c.name;
    }
}

TEST(GradeAnswersTest, PassMarkBoundary) {
    EXPECT_EQ(passedFlag(75.0), 1);
    EXPECT_EQ(passedFlag(74.99), 0);
    EXPECT_EQ(passedFlag(100.0), 1);
    EXPECT_DOUBLE_EQ(scorePercentage(3, 4), 75.0);
    EXPECT_DOUBLE_EQ(scorePercentage(0, 0), 0.0);
    // Full precision, no rounding.
    EXPECT_DOUBLE_EQ(scorePercentage(1, 3), 100.0 / 3);
}

// 40 questions of weight 1.1 with 30 right: 33 / 44 * 100 is 74.99999999999999 in binary.
TEST(GradeAnswersTest, PassMarkToleratesRoundingInTheSums) {
    std::vector<QInfo> counted;
    std::map<std::int64_t, std::string> answers;
    for (std::int64_t id = 1; id <= 40; ++id) {
        counted.push_back({id, "PG", "A", 1.1});
        answers[id] = id <= 30 ? "A" : "B";
    }
    const auto got = gradeAnswers(counted, answers);
    EXPECT_LT(got.Percentage, 75.0);
    EXPECT_NEAR(got.Percentage, 75.0, 1e-9);
    EXPECT_EQ(got.Passed, 1);
}

TEST(GradeAnswersTest, AnsweredAsTheExamRoomShowsIt) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"  ", false},
        {"{}", false},
        {" [] ", false},
        {"{ }", false},
        {"A", true},
        {"{\"A1\":\"A2\"}", true},
        {"[1]", true},
        {"{broken", true},
        {"0", true},
    };
    for (const auto& [text, answered] : cases) EXPECT_EQ(isAnswered(text), answered) << text;
}

TEST(GradeAnswersTest, AcceptsOrderedMaps) {
    const std::map<std::int64_t, std::string> answers{{7, "B"}};
    const auto got = gradeAnswers({{7, "PG", "1", 4}}, answers);
    EXPECT_EQ(got.Passed, 1);
    EXPECT_DOUBLE_EQ(got.TotalScore, 4);
}

// An essay scored by hand takes that score, correct only at its full weight; a hand score
// never changes a question that is not an essay, and an essay without one is matched as
// before.
TEST(GradeAnswersTest, HandScores) {
    struct Case {
        const char* name;
        QInfo q;
        const char* answer;  // nullptr: none saved
        std::optional<double> hand;
        std::int64_t correct;
        double score;
    };
    const std::vector<Case> cases = {
        {"part of the weight", {1, "ESY", "", 4}, "uraian", 2.5, 0, 2.5},
        {"the full weight", {1, "essay", "", 4}, "uraian", 4, 1, 4},
        {"weight 0 counts as 1", {1, "ESY", "", 0}, "uraian", 1, 1, 1},
        {"a hair below a weight summed in binary", {1, "ESY", "", 0.1 * 3}, "x", 0.3, 1, 0.3},
        {"0 beats a matching key", {1, "ESY", "kunci", 2}, "kunci", 0, 0, 0},
        {"scored without an answer", {1, "ESY", "", 2}, nullptr, 1.5, 0, 1.5},
        {"not an essay: matching decides", {1, "PG", "A", 2}, "B", 2, 0, 0},
        {"no hand score: matching decides", {1, "ESY", "kunci", 2}, "Kunci", std::nullopt, 1, 2},
    };
    for (const auto& c : cases) {
        std::map<std::int64_t, std::string> answers;
        if (c.answer) answers.emplace(1, c.answer);
        HandScores hand;
        if (c.hand) hand.emplace(1, *c.hand);
        const auto got = gradeAnswers({c.q}, answers, hand);
        ASSERT_EQ(got.Marks.size(), 1u);
        EXPECT_EQ(got.Marks[0].IsCorrect, c.correct) << c.name;
        EXPECT_DOUBLE_EQ(got.Marks[0].Score, c.score) << c.name;
        EXPECT_DOUBLE_EQ(got.TotalScore, c.score) << c.name;
        EXPECT_DOUBLE_EQ(got.MaxScore, effectiveWeight(c.q.Weight)) << c.name;
    }
}

}  // namespace
}  // namespace kavaro::usecase
