/*
 * Checks how a bank's stored questions become the list one student sees: question order, option
 * order, option keys and the JSON that is sent. Small builders make questions and exams,
 * prepareStudentQuestions turns them into the student form, and the results are compared either
 * with seededShuffle run on the same seed or with pinned values. The generator is therefore tested
 * first, since the later expectations depend on it. Orders follow only from the session id, the
 * question id and fixed constants, so a session gets the same list each time it is prepared.
 */
#include "usecase/question_prep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "usecase/question_types.hpp"

namespace kavaro::usecase {
namespace {

using repository::Exam;
using repository::Question;

// The options are passed as stored JSON text, so a test can also hand in broken text. The id does
// more than identify the question: it goes into the option seeds and into the text "Soal <id>",
// which the exact JSON comparison for question 15 relies on.
Question makeQuestion(std::int64_t id, std::string type, std::string options,
                      std::string correct = "KUNCI-RAHASIA", double weight = 1) {
    Question q;
    q.ID = id;
    q.BankID = 1;
    q.QuestionText = "Soal " + std::to_string(id);
    q.QuestionType = std::move(type);
    q.Options = std::move(options);
    q.CorrectAnswer = std::move(correct);
    q.ScoreWeight = weight;
    return q;
}

// The switches are integers rather than booleans, which lets a test pass 2 and show that it does
// not count as on.
Exam makeExam(int randomizeQuestions, int randomizeOptions) {
    Exam e;
    e.RandomizeQuestions = randomizeQuestions;
    e.RandomizeOptions = randomizeOptions;
    return e;
}

// Writes the stored form by hand, with the position as index. Keys and texts are inserted without
// escaping, so they must not contain quotes or backslashes. An empty list gives "[]".
std::string optionsJson(const std::vector<std::pair<std::string, std::string>>& opts) {
    std::string out = "[";
    for (std::size_t i = 0; i < opts.size(); ++i) {
        if (i) out += ",";
        out += R"({"index":)" + std::to_string(i) + R"(,"key":")" + opts[i].first +
               R"(","text":")" + opts[i].second + R"("})";
    }
    return out + "]";
}

const std::string kFiveChoices =
    optionsJson({{"A", "satu"}, {"B", "dua"}, {"C", "tiga"}, {"D", "empat"}, {"E", "lima"}});
// Two statements share the key Y, so a key alone cannot say which statement is meant. The keys in
// stored order also spell out the correct answer, Y,N,Y.
const std::string kTrueFalse =
    optionsJson({{"Y", "Air mendidih pada 100 C"}, {"N", "Bumi datar"}, {"Y", "Es itu dingin"}});
// Keys ending in 1 form the left column and keys ending in 2 the right. Each text ends in the
// lower-case letter of its key, which MatchingColumns uses to check that texts and keys stay
// together.
const std::string kMatchingKeyed = optionsJson({{"A1", "kiri-a"},
                                                {"B1", "kiri-b"},
                                                {"C1", "kiri-c"},
                                                {"A2", "kanan-a"},
                                                {"B2", "kanan-b"},
                                                {"C2", "kanan-c"}});

// A mixed bank of every kind of question.
std::vector<Question> mixedBank() {
    // The ids and their order feed the seeds and the pinned orders in GoldenSession; changing,
    // adding or moving an entry changes those results. URT and multiple_choice carry five options
    // as well, so the bank also covers types whose options must stay in place.
    return {
        makeQuestion(11, "PG", kFiveChoices, "B"),
        makeQuestion(12, "PGX", kFiveChoices, "A,C"),
        makeQuestion(13, "BNR", kTrueFalse, "Y,N,Y"),
        makeQuestion(14, "JDX", kMatchingKeyed, "A1-A2,B1-B2,C1-C2"),
        makeQuestion(15, "ESY", "", "panduan"),
        makeQuestion(16, "URT", kFiveChoices, "C"),
        makeQuestion(17, "SKT", "[]", "Jakarta"),
        makeQuestion(18, "multiple_choice", kFiveChoices, "2"),
    };
}

// One string for the whole list, so a single comparison covers the order and each field that
// toJson writes.
std::string serialize(const std::vector<StudentQuestion>& qs) {
    boost::json::array arr;
    for (const auto& q : qs) arr.emplace_back(toJson(q));
    return boost::json::serialize(arr);
}

std::vector<std::int64_t> idsOf(const std::vector<StudentQuestion>& qs) {
    std::vector<std::int64_t> ids;
    for (const auto& q : qs) ids.push_back(q.ID);
    return ids;
}

std::vector<std::string> keysOf(const std::vector<StudentOption>& opts) {
    std::vector<std::string> keys;
    for (const auto& o : opts) keys.push_back(o.Key);
    return keys;
}

// The reference points into the list passed in, so that list must outlive it: keep the prepared
// questions in a variable instead of passing a temporary. The id must be in the list.
const StudentQuestion& byID(const std::vector<StudentQuestion>& qs, std::int64_t id) {
    auto it = std::ranges::find(qs, id, &StudentQuestion::ID);
    EXPECT_NE(it, qs.end());
    return *it;
}

// ---- the generator ------------------------------------------------------------------

// Pinned outputs: any change of generator, seeding or bounded draw breaks every stored
// answer's meaning for sessions that are running, so it must show up here.
TEST(ShuffleRngTest, GoldenValues) {
    // Seed 0 is an ordinary seed and must not give a run of zeros.
    ShuffleRng zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ULL);
    ShuffleRng r(1234567);
    EXPECT_EQ(r.next(), 6457827717110365317ULL);
    EXPECT_EQ(r.next(), 3203168211198807973ULL);
    EXPECT_EQ(r.next(), 9817491932198370423ULL);

    // Bounded draws are pinned separately, because the way a raw value is brought into the range
    // can change while next() stays the same. With bound 6 the results lie between 0 and 5.
    ShuffleRng draws(7);
    std::vector<std::uint64_t> got;
    for (int i = 0; i < 8; ++i) got.push_back(draws.below(6));
    EXPECT_EQ(got, (std::vector<std::uint64_t>{2, 0, 5, 3, 2, 1, 2, 1}));

    // The shuffle has its own pin, since the direction of its loop also decides the result. Seed
    // 1042 is the one that orders the questions of session 1000, 1000 + 42.
    std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    seededShuffle(v, 1042);
    EXPECT_EQ(v, (std::vector<int>{7, 4, 9, 0, 2, 6, 8, 1, 3, 5}));
}

TEST(ShuffleRngTest, BoundedDrawsStayInRange) {
    // The bounds cover the smallest, where only 0 is allowed, a power of two, small odd values,
    // one just above half of the 64-bit range, and the largest 64-bit value. Each bound also
    // serves as the seed.
    for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 7ULL, (1ULL << 63) + 1, ~0ULL}) {
        ShuffleRng r(bound);
        for (int i = 0; i < 200; ++i) EXPECT_LT(r.below(bound), bound) << bound;
    }
}

// Fisher-Yates must reach every permutation; the classic off-by-one (drawing below i
// instead of up to i) never leaves an item in place and misses most of them.
TEST(ShuffleRngTest, ShuffleReachesEveryPermutationOfThree) {
    // Three items have 3! = 6 orders, and the set keeps each order once. The off-by-one version
    // would reach only the 2 orders that move every item. The seeds are fixed, so the outcome is
    // the same on each run.
    std::set<std::vector<int>> seen;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        std::vector<int> v{0, 1, 2};
        seededShuffle(v, seed);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);
}

// ---- stored options -------------------------------------------------------------------

TEST(QuestionTypesTest, ParseStoredOptions) {
    // The expected pairs hold key and text; the stored index is not among them. A key of the wrong
    // type empties the whole list, while a missing or null key or text becomes empty text. A null
    // entry still takes a place as a blank option, so the options after it keep their positions,
    // which matters where keys are made from positions.
    struct Case {
        const char* text;
        std::vector<StoredOption> want;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"[]", {}},
        {"null", {}},
        {"bukan json", {}},
        {R"({"key":"A","text":"x"})", {}},  // a record, not a list
        {R"(["A","B"])", {}},               // strings are not records
        {R"([{"key":1,"text":"x"}])", {}},  // a key that is not text
        {R"([{"index":0,"key":"A","text":"satu"},{"index":1,"key":"B","text":"dua"}])",
         {{"A", "satu"}, {"B", "dua"}}},
        {R"([{"key":"A"},{"text":"t"},{"key":null,"text":null}])",
         {{"A", ""}, {"", "t"}, {"", ""}}},
        {R"([null,{"key":"B","text":"<img src=\"/uploads/x.png\">"}])",
         {{"", ""}, {"B", R"(<img src="/uploads/x.png">)"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStoredOptions(c.text), c.want) << c.text;
}

TEST(QuestionTypesTest, TypeGroups) {
    for (auto t : qtype::kAll) EXPECT_TRUE(isKnownQuestionType(t)) << t;
    EXPECT_FALSE(isKnownQuestionType("pg"));  // codes are case-sensitive
    EXPECT_FALSE(isKnownQuestionType(""));
    EXPECT_TRUE(isChoiceType("PG") && isChoiceType("PGX"));
    // The alternatives are joined before the negation, so the line holds only if none of the three
    // is a choice type. Both multiple_choice and URT have options, but they are outside the group
    // whose options get shuffled.
    EXPECT_FALSE(isChoiceType("multiple_choice") || isChoiceType("URT") || isChoiceType("pg"));
    EXPECT_TRUE(isMatchingType("JD") && isMatchingType("JDX") && !isMatchingType("jd"));
    EXPECT_TRUE(isTrueFalseType("BNR") && !isTrueFalseType("true_false"));
    EXPECT_TRUE(isTextAnswerType("ESY") && isTextAnswerType("SKT") && isTextAnswerType("essay"));
}

// ---- preparation ----------------------------------------------------------------------

TEST(PrepareStudentQuestionsTest, EmptyBankGivesEmptyList) {
    // Both shuffles are on, so an empty list has to pass through them too.
    EXPECT_TRUE(prepareStudentQuestions(5, makeExam(1, 1), {}).empty());
}

TEST(PrepareStudentQuestionsTest, SameSessionSameOrdersEveryCallAndThread) {
    // Both switches are on, so question and option orders are both under test, and the mixed bank
    // brings in each way of ordering options.
    const auto bank = mixedBank();
    const auto exam = makeExam(1, 1);
    const std::string first = serialize(prepareStudentQuestions(777, exam, bank));
    EXPECT_EQ(serialize(prepareStudentQuestions(777, exam, bank)), first);

    std::string fromThread;
    // A new thread would show any order that depended on per-thread state. The lambda writes to a
    // local string, which is read only after join(), so the two threads never touch it at the same
    // time.
    std::thread t([&] { fromThread = serialize(prepareStudentQuestions(777, exam, bank)); });
    t.join();
    EXPECT_EQ(fromThread, first);
}

TEST(PrepareStudentQuestionsTest, NeighbouringSessionsGetDifferentOrders) {
    std::vector<Question> bank;
    // The questions differ only in id and text, so the option orders can differ only through the
    // seeds. For question 5 these are 100 + 5 = 105 and 101 + 5 = 106.
    for (int id = 1; id <= 12; ++id) bank.push_back(makeQuestion(id, "PG", kFiveChoices));
    const auto a = prepareStudentQuestions(100, makeExam(1, 1), bank);
    const auto b = prepareStudentQuestions(101, makeExam(1, 1), bank);
    EXPECT_NE(idsOf(a), idsOf(b));
    EXPECT_NE(keysOf(byID(a, 5).Options), keysOf(byID(b, 5).Options));
}

TEST(PrepareStudentQuestionsTest, QuestionOrderAndNumbering) {
    const auto bank = mixedBank();
    std::vector<std::int64_t> bankOrder;
    for (const auto& q : bank) bankOrder.push_back(q.ID);

    const auto plain = prepareStudentQuestions(9, makeExam(0, 0), bank);
    EXPECT_EQ(idsOf(plain), bankOrder);

    // The order is the session's own shuffle with seed session id + 42.
    auto expected = bankOrder;
    // The shuffle depends on the seed and the number of items, not on their values, so shuffling
    // the bare ids gives the same order as shuffling the questions. Here the seed is 51.
    seededShuffle(expected, 9 + 42);
    const auto shuffled = prepareStudentQuestions(9, makeExam(1, 0), bank);
    EXPECT_EQ(idsOf(shuffled), expected);
    // Makes sure this seed really moves something; otherwise the comparison above would also pass
    // with shuffling switched off.
    EXPECT_NE(idsOf(shuffled), bankOrder);

    // Numbers run from 1 in the order shown, so they are given after the shuffle and do not follow
    // a question's place in the bank.
    for (const auto* list : {&plain, &shuffled})
        for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].Number, i + 1);

    // Only the value 1 switches shuffling on.
    EXPECT_EQ(idsOf(prepareStudentQuestions(9, makeExam(2, 2), bank)), bankOrder);
}

TEST(PrepareStudentQuestionsTest, ChoiceOptionsShuffledWithQuestionSeed) {
    const auto bank = mixedBank();
    const std::vector<std::string> stored{"A", "B", "C", "D", "E"};
    for (std::int64_t session : {1, 250, 9001}) {
        const auto out = prepareStudentQuestions(session, makeExam(0, 1), bank);
        for (std::int64_t id : {11, 12}) {
            auto expected = stored;
            // The seed is session id plus question id, for instance 250 + 11 = 261. Only the
            // option switch is on, which shows that it works without the question switch.
            seededShuffle(expected, static_cast<std::uint64_t>(session + id));
            const auto& q = byID(out, id);
            EXPECT_EQ(keysOf(q.Options), expected) << session << "/" << id;
            for (const auto& o : q.Options) {  // texts travel with their keys
                // The position of the key in the stored order picks the text it must still carry.
                const auto pos = std::ranges::find(stored, o.Key) - stored.begin();
                const std::vector<std::string> texts{"satu", "dua", "tiga", "empat", "lima"};
                EXPECT_EQ(o.Text, texts[pos]);
            }
        }
    }
    // Shuffling the questions alone leaves the options in stored order.
    const auto plain = prepareStudentQuestions(250, makeExam(1, 0), bank);
    EXPECT_EQ(keysOf(byID(plain, 11).Options), stored);
}

TEST(PrepareStudentQuestionsTest, OtherTypesNeverShuffleOptions) {
    const std::vector<std::string> stored{"A", "B", "C", "D", "E"};
    // The list includes "pg" and "Pg" because type codes are case-sensitive: only the exact "PG"
    // has its options shuffled.
    for (const char* type :
         {"URT", "STJ", "multiple_choice", "ESY", "SKT", "essay", "true_false", "pg", "Pg"}) {
        // Five options have 120 orders, and a shuffled one could by chance equal the stored order.
        // Twenty sessions make it very unlikely that a wrongly shuffled type goes unnoticed.
        for (std::int64_t session = 1; session <= 20; ++session) {
            const auto out = prepareStudentQuestions(session, makeExam(1, 1),
                                                     {makeQuestion(3, type, kFiveChoices)});
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(keysOf(out[0].Options), stored) << type << " session " << session;
        }
    }
}

TEST(PrepareStudentQuestionsTest, TrueFalseKeyedByStoredPosition) {
    const std::vector<std::string> texts{"Air mendidih pada 100 C", "Bumi datar", "Es itu dingin"};
    for (std::int64_t session = 1; session <= 30; ++session) {
        const auto out =
            prepareStudentQuestions(session, makeExam(0, 1), {makeQuestion(13, "BNR", kTrueFalse)});
        const auto& opts = out[0].Options;
        ASSERT_EQ(opts.size(), 3u);
        // The keys become stored positions before the shuffle, so after it "0" still means the
        // first stored statement. Sending the stored Y and N instead would hand the student the
        // answers. The seed is session + 19 * 13, so session 1 uses 248.
        std::vector<StudentOption> expected;
        for (std::size_t i = 0; i < texts.size(); ++i)
            expected.push_back({std::to_string(i), texts[i]});
        seededShuffle(expected, static_cast<std::uint64_t>(session + 19 * 13));
        EXPECT_EQ(opts, expected) << session;
    }
    // Position keys are used even when options are not shuffled.
    const auto plain =
        prepareStudentQuestions(4, makeExam(1, 0), {makeQuestion(13, "BNR", kTrueFalse)});
    EXPECT_EQ(keysOf(plain[0].Options), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(PrepareStudentQuestionsTest, MatchingColumns) {
    struct Case {
        const char* name;
        std::string options;
        // Without keys ending in 1 or 2 the list is cut in half, with the extra item on the left:
        // five items give three and two. A blank key becomes L or R plus the position in the whole
        // stored list, so the right column starts at R3, not R0. Keys that exist are kept, as P
        // and Q show.
        std::vector<std::string> left, right;  // in stored order
    };
    const std::vector<Case> cases = {
        {"keyed", kMatchingKeyed, {"A1", "B1", "C1"}, {"A2", "B2", "C2"}},
        {"five unkeyed",
         optionsJson({{"", "a"}, {"", "b"}, {"", "c"}, {"", "d"}, {"", "e"}}),
         {"L0", "L1", "L2"},
         {"R3", "R4"}},
        // Once any key ends in 1 or 2, everything not ending in 1 is right-hand.
        {"keyed with gaps",
         optionsJson({{"A1", "a"}, {"", "b"}, {"B1", "c"}, {"X", "d"}, {"B2", "e"}}),
         {"A1", "B1"},
         {"R1", "X", "B2"}},
        {"unkeyed with letters",
         optionsJson({{"P", "a"}, {"", "b"}, {"Q", "c"}, {"", "d"}}),
         {"P", "L1"},
         {"Q", "R3"}},
    };
    for (const auto& c : cases) {
        for (const char* type : {"JD", "JDX"}) {
            const auto plain =
                prepareStudentQuestions(8, makeExam(0, 0), {makeQuestion(40, type, c.options)});
            // The left column comes first as a block, then the right one, also when the stored
            // list mixes them.
            auto want = c.left;
            want.insert(want.end(), c.right.begin(), c.right.end());
            EXPECT_EQ(keysOf(plain[0].Options), want) << c.name << " " << type;

            // Shuffled: each column on its own seed, left column still first.
            auto left = c.left, right = c.right;
            // For question 40 in session 8 the right column uses seed 8 + 520 = 528 and the left
            // one 8 + 680 = 688. Separate seeds keep two columns of equal length from being forced
            // into the same order.
            seededShuffle(right, 8 + 13 * 40);
            seededShuffle(left, 8 + 17 * 40);
            left.insert(left.end(), right.begin(), right.end());
            const auto mixed =
                prepareStudentQuestions(8, makeExam(0, 1), {makeQuestion(40, type, c.options)});
            EXPECT_EQ(keysOf(mixed[0].Options), left) << c.name << " " << type;
        }
    }
    // Texts stay with their items through the shuffle.
    const auto out =
        prepareStudentQuestions(3, makeExam(0, 1), {makeQuestion(14, "JDX", kMatchingKeyed)});
    // Adding 32 turns an ASCII capital into its small letter, so key A1 must carry "kiri-a" and B2
    // "kanan-b".
    for (const auto& o : out[0].Options)
        EXPECT_EQ(o.Text, (o.Key.back() == '1' ? "kiri-" : "kanan-") +
                              std::string(1, static_cast<char>(o.Key[0] + 32)));
}

TEST(PrepareStudentQuestionsTest, StudentFormHasNoKeyAndFixedShape) {
    auto bank = mixedBank();
    // Question 19 has options that are not valid JSON and a weight that is not whole, the two
    // cases the other questions do not cover.
    bank.push_back(makeQuestion(19, "PG", "{rusak", "A", 2.5));
    const auto out = prepareStudentQuestions(55, makeExam(1, 1), bank);
    for (const auto& q : out) {
        // A Boost.JSON object is walked in insertion order, so comparing the collected names also
        // pins the order of the fields.
        const auto obj = toJson(q);
        std::vector<std::string> keys;
        for (const auto& m : obj) keys.emplace_back(m.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "number", "question_text", "question_type",
                                                  "options", "score_weight"}));
        EXPECT_TRUE(obj.at("options").is_array());
        const std::string text = boost::json::serialize(obj);
        EXPECT_EQ(text.find("KUNCI-RAHASIA"), std::string::npos) << text;
        // Stored options carry an index that would show their original place, so it must not reach
        // the student. The search covers the whole text, so no question or option text used here
        // may contain that word.
        EXPECT_EQ(text.find("index"), std::string::npos) << text;
    }
    // The number depends on where the shuffle put question 15, so it is read from the result; the
    // rest is literal. Missing options still give an empty list, and a whole weight is written as
    // 1.
    EXPECT_EQ(
        boost::json::serialize(toJson(byID(out, 15))),
        R"({"id":15,"number":)" + std::to_string(byID(out, 15).Number) +
            R"(,"question_text":"Soal 15","question_type":"ESY","options":[],"score_weight":1})");
    // Unreadable options leave the question in the list with no options instead of dropping it.
    // Its weight of 2.5 must be held as a double, since as_double does not convert other kinds of
    // number.
    const auto& broken = byID(out, 19);
    EXPECT_TRUE(broken.Options.empty());
    EXPECT_DOUBLE_EQ(toJson(broken).at("score_weight").as_double(), 2.5);
}

// One fixed session pinned end to end: question order and every option order.
TEST(PrepareStudentQuestionsTest, GoldenSession) {
    // The seeds behind these orders are 1042 for the questions, 1011 and 1012 for the options of
    // 11 and 12, and 1247 for the statements of 13. Question 14 uses 1238 for its left column and
    // 1182 for its right, which happens to come out in stored order.
    const auto out = prepareStudentQuestions(1000, makeExam(1, 1), mixedBank());
    EXPECT_EQ(idsOf(out), (std::vector<std::int64_t>{14, 16, 12, 18, 17, 11, 13, 15}));
    EXPECT_EQ(keysOf(byID(out, 11).Options), (std::vector<std::string>{"D", "E", "A", "B", "C"}));
    EXPECT_EQ(keysOf(byID(out, 12).Options), (std::vector<std::string>{"C", "D", "E", "B", "A"}));
    EXPECT_EQ(keysOf(byID(out, 13).Options), (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(keysOf(byID(out, 14).Options),
              (std::vector<std::string>{"A1", "C1", "B1", "A2", "B2", "C2"}));
}

}  // namespace
}  // namespace kavaro::usecase
