#pragma once
// The student-facing form of questions: no answer key, and question and option orders
// shuffled with seeds taken from the session id, so a session always sees the same orders
// (reload, resume, later stage) while two sessions see different ones.
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "repository/models.hpp"

namespace kavaro::usecase {

struct StudentOption {
    std::string Key;
    std::string Text;
    friend bool operator==(const StudentOption&, const StudentOption&) = default;
};

struct StudentQuestion {
    std::int64_t ID = 0;
    std::int64_t Number = 0;  // position in the delivered list, from 1
    std::string QuestionText;
    std::string QuestionType;
    std::vector<StudentOption> Options;  // always a JSON list, empty when there are none
    double ScoreWeight = 0;
};

boost::json::object toJson(const StudentOption& o);
// Keys in order: id, number, question_text, question_type, options, score_weight.
boost::json::object toJson(const StudentQuestion& q);

// Orders the questions of the current stage's bank for one session and strips their keys.
// Only exam.RandomizeQuestions and exam.RandomizeOptions are read (on when equal to 1).
std::vector<StudentQuestion> prepareStudentQuestions(
    std::int64_t sessionID, const repository::Exam& exam,
    const std::vector<repository::Question>& questions);

// The generator behind every shuffle: splitmix64 (state advanced by 0x9E3779B97F4A7C15,
// output mixed by the standard finaliser), with Lemire's multiply-and-reject method for
// bounded draws. Both are written out here rather than taken from the standard library,
// whose distributions may differ between library versions: stored answers are only
// meaningful if a session's orders never change.
class ShuffleRng {
  public:
    explicit ShuffleRng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, bound); bound must be above 0.
    std::uint64_t below(std::uint64_t bound);

  private:
    std::uint64_t state_;
};

// Fisher-Yates with a fresh generator: from the last position down to the second, swap
// each position with one drawn uniformly from the positions up to and including it.
template <class T>
void seededShuffle(std::vector<T>& items, std::uint64_t seed) {
    ShuffleRng rng(seed);
    for (std::size_t i = items.size(); i-- > 1;) {
        const auto j = static_cast<std::size_t>(rng.below(static_cast<std::uint64_t>(i) + 1));
        using std::swap;
        swap(items[i], items[j]);
    }
}

}  // namespace kavaro::usecase
