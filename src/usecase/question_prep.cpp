/*
 * Builds the list of questions one student sees: their order, their numbers and their options,
 * reduced to key and text. prepareStudentQuestions orders the questions, then studentOptions
 * treats each one's options as its type needs. Shuffles are seeded from the session id and fixed
 * numbers, with the question id added for options, so a session gets the same seeds on every call.
 * Changing a factor or the generator would reorder sessions already under way.
 */
#include "usecase/question_prep.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <string_view>

#include "usecase/question_types.hpp"

namespace kavaro::usecase {

// The SplitMix64 generator. Its state steps by an odd constant, so it passes through all 2^64
// values before repeating; the shifts and multiplications scatter those even steps.
std::uint64_t ShuffleRng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Returns a value from 0 to bound - 1 by taking the high half of a 128-bit product: a draw of 2^63
// with bound 4 gives 2. A bound of 0 gives 0.
std::uint64_t ShuffleRng::below(std::uint64_t bound) {
    using u128 = unsigned __int128;
    u128 m = static_cast<u128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(m);
    // The threshold is 2^64 mod bound and so below bound, which lets a draw with a larger low half
    // skip the division. For bound 6 it is 4, so low halves 0 to 3 are drawn again.
    if (low < bound) {
        // Reject the few low products that would make some results more likely.
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            m = static_cast<u128>(next()) * bound;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

namespace {

// Seeds are "session id + factor × question id" with 64-bit wrap-around, so no id is out
// of range.
std::uint64_t seedOf(std::int64_t sessionID, std::uint64_t factor, std::int64_t id) {
    return static_cast<std::uint64_t>(sessionID) + factor * static_cast<std::uint64_t>(id);
}

constexpr std::uint64_t kQuestionOrderSalt = 42;
constexpr std::uint64_t kBnrFactor = 19;
// The two matching columns have different factors so they do not share a seed: session 5 with
// question 2 gives 31 for the right and 39 for the left.
constexpr std::uint64_t kRightColumnFactor = 13;
constexpr std::uint64_t kLeftColumnFactor = 17;

bool endsWith(std::string_view s, char c) {
    return !s.empty() && s.back() == c;
}

std::vector<StudentOption> asIs(std::vector<StoredOption>&& stored) {
    std::vector<StudentOption> out;
    out.reserve(stored.size());
    for (auto& o : stored) out.push_back(StudentOption{std::move(o.Key), std::move(o.Text)});
    return out;
}

// True/false statements are keyed by stored position, so the answer object names a
// statement whatever the shuffle and whatever keys the importer kept.
std::vector<StudentOption> trueFalseItems(std::vector<StoredOption>&& stored) {
    std::vector<StudentOption> out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        out.push_back(StudentOption{std::to_string(i), std::move(stored[i].Text)});
    return out;
}

// Splits matching options into the left column followed by the right column, each in
// stored order and shuffled on its own when options are randomised.
std::vector<StudentOption> matchingColumns(std::vector<StoredOption>&& stored, bool shuffle,
                                           std::int64_t sessionID, std::int64_t questionID) {
    std::vector<StudentOption> left, right;
    // An option without a key is named by its position in the whole stored list, before any
    // shuffle: five keyless options become L0, L1, L2 and R3, R4.
    const auto keyOr = [](std::string& key, char prefix, std::size_t pos) {
        return key.empty() ? prefix + std::to_string(pos) : std::move(key);
    };
    bool keyed = false;
    for (const auto& o : stored)
        if (endsWith(o.Key, '1') || endsWith(o.Key, '2')) keyed = true;

    // One key ending in 1 or 2 is enough to split by key. Just the last character counts: A1 goes
    // left, while A2, a key with another ending and an empty key go right.
    if (keyed) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            auto& o = stored[i];
            if (endsWith(o.Key, '1'))
                left.push_back(StudentOption{std::move(o.Key), std::move(o.Text)});
            else
                right.push_back(StudentOption{keyOr(o.Key, 'R', i), std::move(o.Text)});
        }
    } else {
        // Rounded up, so the left column gets the extra option of an odd count.
        const std::size_t half = (stored.size() + 1) / 2;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            auto& o = stored[i];
            if (i < half)
                left.push_back(StudentOption{keyOr(o.Key, 'L', i), std::move(o.Text)});
            else
                right.push_back(StudentOption{keyOr(o.Key, 'R', i), std::move(o.Text)});
        }
    }

    if (shuffle) {
        if (right.size() >= 2)
            seededShuffle(right, seedOf(sessionID, kRightColumnFactor, questionID));
        if (left.size() >= 2) seededShuffle(left, seedOf(sessionID, kLeftColumnFactor, questionID));
    }
    left.insert(left.end(), std::make_move_iterator(right.begin()),
                std::make_move_iterator(right.end()));
    return left;
}

std::vector<StudentOption> studentOptions(const repository::Question& q, bool shuffle,
                                          std::int64_t sessionID) {
    auto stored = parseStoredOptions(q.Options);
    if (isTrueFalseType(q.QuestionType)) {
        auto items = trueFalseItems(std::move(stored));
        if (shuffle && items.size() >= 2) seededShuffle(items, seedOf(sessionID, kBnrFactor, q.ID));
        return items;
    }
    if (isMatchingType(q.QuestionType))
        return matchingColumns(std::move(stored), shuffle, sessionID, q.ID);
    auto items = asIs(std::move(stored));
    // Types that are not true/false, matching or choice keep the stored order even when options
    // are randomised.
    if (isChoiceType(q.QuestionType) && shuffle && items.size() >= 2)
        seededShuffle(items, seedOf(sessionID, 1, q.ID));
    return items;
}

// Whole weights are written as JSON integers ("1", not "1E0"); others as reals.
boost::json::value weightJson(double w) {
    // The finite test guards the cast, since converting an infinity or NaN to an integer is
    // undefined. The limit is 2^53, up to which a double holds each whole number exactly. 2.0
    // becomes 2, and 2.5 stays real.
    if (std::isfinite(w) && w == std::trunc(w) && std::fabs(w) <= 9007199254740992.0)
        return static_cast<std::int64_t>(w);
    return w;
}

}  // namespace

boost::json::object toJson(const StudentOption& o) {
    boost::json::object out;
    out["key"] = o.Key;
    out["text"] = o.Text;
    return out;
}

boost::json::object toJson(const StudentQuestion& q) {
    boost::json::object out;
    out.reserve(6);
    out["id"] = q.ID;
    out["number"] = q.Number;
    out["question_text"] = q.QuestionText;
    out["question_type"] = q.QuestionType;
    boost::json::array opts;
    opts.reserve(q.Options.size());
    for (const auto& o : q.Options) opts.emplace_back(toJson(o));
    out["options"] = std::move(opts);
    out["score_weight"] = weightJson(q.ScoreWeight);
    return out;
}

std::vector<StudentQuestion> prepareStudentQuestions(
    std::int64_t sessionID, const repository::Exam& exam,
    const std::vector<repository::Question>& questions) {
    // Pointers keep the shuffle cheap; the bank's order is the unshuffled order.
    std::vector<const repository::Question*> order;
    order.reserve(questions.size());
    for (const auto& q : questions) order.push_back(&q);
    if (exam.RandomizeQuestions == 1)
        seededShuffle(order, static_cast<std::uint64_t>(sessionID) + kQuestionOrderSalt);

    const bool shuffleOptions = exam.RandomizeOptions == 1;
    std::vector<StudentQuestion> out;
    out.reserve(order.size());
    std::int64_t number = 0;
    for (const auto* q : order) {
        StudentQuestion sq;
        sq.ID = q->ID;
        // Numbered after the shuffle, so the student counts 1, 2, 3 while ID still names the
        // bank's question.
        sq.Number = ++number;
        sq.QuestionText = q->QuestionText;
        sq.QuestionType = q->QuestionType;
        // Seeded by question id and not by position, so shuffling the questions does not change
        // the order of a question's options.
        sq.Options = studentOptions(*q, shuffleOptions, sessionID);
        sq.ScoreWeight = q->ScoreWeight;
        out.push_back(std::move(sq));
    }
    return out;
}

}  // namespace kavaro::usecase
