/*
 * Checks the helpers that turn what is typed for an exam into stored values: token, target
 * classes, stages and time bounds. The tests are independent of each other and call free functions
 * directly, with no database or clock. Most walk a table of cases, so a new rule is usually
 * covered by adding a row. The random generator is tested by its length and by the set of
 * characters it yields, since its output cannot be predicted.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "domain/timeutil.hpp"
#include "usecase/exam_usecase.hpp"

namespace kavaro::usecase {
namespace {

TEST(GenerateRandomToken, LengthAndAlphabet) {
    for (std::size_t n : {0u, 1u, 6u, 40u}) {
        const std::string t = generateRandomToken(n);
        EXPECT_EQ(t.size(), n);
        for (char ch : t)
            EXPECT_NE(kTokenAlphabet.find(ch), std::string_view::npos) << "'" << ch << "' in " << t;
    }
}

TEST(GenerateRandomToken, DrawsTheWholeAlphabetAndNothingElse) {
    // 4000 draws leave a given one of 32 characters out with probability ~1e-55.
    std::set<char> seen;
    // 1000 tokens of 4 characters make the 4000 draws; the set equality then fails on a missing
    // character as well as on a foreign one.
    for (int i = 0; i < 1000; ++i)
        for (char ch : generateRandomToken(4)) seen.insert(ch);
    EXPECT_EQ(seen, std::set<char>(kTokenAlphabet.begin(), kTokenAlphabet.end()));
    // The equality above would still hold if these characters were added to kTokenAlphabet itself;
    // this line pins their absence.
    for (char misread : {'I', 'O', '0', '1'}) EXPECT_EQ(seen.count(misread), 0u) << misread;
    EXPECT_TRUE(isValidExamToken(generateRandomToken(6)));
}

TEST(ExamToken, NormaliseAndValidate) {
    struct Case {
        std::string typed;
        std::string normalized;
        bool valid;
    };
    // Trimming touches only the ends: "ab c12" keeps its inner space and is refused for it,
    // although it is six characters long.
    const std::vector<Case> cases = {
        {"abc123", "ABC123", true},
        {"  xk9p2q \t", "XK9P2Q", true},
        {"ABCDEF", "ABCDEF", true},
        {"IO0101", "IO0101", true},  // typed tokens may use every letter and digit
        {"abc12", "ABC12", false},
        {"abc1234", "ABC1234", false},
        {"abc-12", "ABC-12", false},
        {"ab c12", "AB C12", false},
        {"", "", false},
        {"   ", "", false},
        {"abcde\xC3\xA9", "ABCDE\xC3\x89", false},  // é upper-cases to É: still no token
        {"\u00A0abc123\u3000", "ABC123", true},     // no-break and ideographic spaces
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeToken(c.typed), c.normalized) << c.typed;
        // The validator gets the expected normalised text, not the output of normalizeToken, so a
        // fault in one function does not hide in the other.
        EXPECT_EQ(isValidExamToken(c.normalized), c.valid) << c.typed;
    }
}

TEST(TargetClasses, TrimDropEmptyKeepOrderAndDuplicates) {
    struct Case {
        std::vector<std::string> given;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"", "  "}, ""},
        {{"  XII IPA 1 ", "", "XII IPA 2"}, "XII IPA 1,XII IPA 2"},
        {{"B", "A", "B"}, "B,A,B"},
        {{"\tX\n"}, "X"},
        {{"\u00A0XII IPA 1\u00A0", "\u3000"}, "XII IPA 1"},
    };
    // The kept names are joined by a bare comma; a list of blanks gives the same empty text as an
    // empty list.
    for (const auto& c : cases) EXPECT_EQ(normalizeTargetClasses(c.given), c.want);
}

ExamStageInput stage(std::string type, std::string name, std::int64_t bank,
                     std::int64_t duration = 0) {
    ExamStageInput in;
    in.StageType = std::move(type);
    in.StageName = std::move(name);
    in.BankID = bank;
    in.DurationMinutes = duration;
    return in;
}

// A blank type becomes practice at position 1, survey at 3 and main elsewhere. A blank name
// follows the resulting type, not the position, so the fourth stage is still called "Tahap 2: Soal
// Pokok Ujian". A duration of zero or below becomes 30, while 1 is kept.
TEST(BuildExamStages, DefaultsByPosition) {
    struct Case {
        ExamStageInput in;
        std::int64_t order;
        std::string type;
        std::string name;
        std::int64_t duration;
    };
    // Each row is the stage at position (index + 1).
    const std::vector<Case> cases = {
        {stage("", "", 11), 1, "practice", "Tahap 1: Latihan / Simulasi", 30},
        {stage("", "", 12, 90), 2, "main", "Tahap 2: Soal Pokok Ujian", 90},
        {stage("", "", 13, -5), 3, "survey", "Tahap 3: Survei Karakter", 30},
        {stage("", "", 14), 4, "main", "Tahap 2: Soal Pokok Ujian", 30},
        {stage("bonus", "", 15), 5, "bonus", "Tahap 5", 30},
        {stage("main", "Remedial", 16), 6, "main", "Remedial", 30},
        {stage("survey", "", 17), 7, "survey", "Tahap 3: Survei Karakter", 30},
        {stage("", "Pemanasan", 18), 8, "main", "Pemanasan", 30},
        {stage("practice", "", 19, 1), 9, "practice", "Tahap 1: Latihan / Simulasi", 1},
    };
    std::vector<ExamStageInput> inputs;
    for (const auto& c : cases) inputs.push_back(c.in);
    inputs[0].StageOrder = 9;  // ignored: position decides
    inputs[0].MinDurationMinutes = 5;
    inputs[0].BreakDurationMinutes = 2;

    const auto stages = buildExamStages(inputs);
    ASSERT_EQ(stages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("position " + std::to_string(i + 1));
        EXPECT_EQ(stages[i].StageOrder, cases[i].order);
        EXPECT_EQ(stages[i].StageType, cases[i].type);
        EXPECT_EQ(stages[i].StageName, cases[i].name);
        EXPECT_EQ(stages[i].DurationMinutes, cases[i].duration);
        // Bank ids run from 11 to 19, a different one per row, so swapped stages would show here.
        EXPECT_EQ(stages[i].BankID, cases[i].in.BankID);
    }
    EXPECT_EQ(stages[0].MinDurationMinutes, 5);
    EXPECT_EQ(stages[0].BreakDurationMinutes, 2);
    EXPECT_EQ(stages[1].MinDurationMinutes, 0);  // zero stays zero
    EXPECT_EQ(stages[1].BreakDurationMinutes, 0);
}

// All four stages share bank 1: a repeated bank is not merged away.
TEST(BuildExamStages, OtherTypeNamedByItsPosition) {
    const auto stages = buildExamStages(
        {stage("", "", 1), stage("", "", 1), stage("", "", 1), stage("remedial", "", 1)});
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[3].StageName, "Tahap 4");
    EXPECT_TRUE(buildExamStages({}).empty());
}

TEST(ParseExamBound, BlankIsNoBoundOtherwiseLocalTime) {
    EXPECT_FALSE(parseExamBound("").has_value());
    EXPECT_FALSE(parseExamBound(" \t ").has_value());
    auto t = parseExamBound(" 2025-03-01T07:30 ");
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, timeutil::ParseFlexibleTime("2025-03-01 07:30:00"));
    // Formatting gives back the typed 07:30, so parsing and formatting agree on the time zone.
    EXPECT_EQ(timeutil::formatDayMonthYearTime(*t), "01-03-2025 07:30");
}

}  // namespace
}  // namespace kavaro::usecase
