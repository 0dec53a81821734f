#include "usecase/answer_match.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/text.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {

namespace {

// ---- comparison steps ---------------------------------------------------------------

std::vector<std::string_view> splitComma(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = s.find(',', start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string normalised(std::string_view s) {
    return std::string(trimSpace(toUpperText(s)));
}

// B/1/TRUE and S/0/FALSE are the other spellings of Y and N.
std::string truthValue(std::string v) {
    if (v == "B" || v == "1" || v == "TRUE") return "Y";
    if (v == "S" || v == "0" || v == "FALSE") return "N";
    return v;
}

// Matching: every stored pair "LEFT-RIGHT" must appear in the answer object, and nothing
// more.
bool pairsMatch(const boost::json::object& obj, std::string_view key) {
    if (key.find('-') == std::string_view::npos) return false;
    std::map<std::string, std::string> pairs;
    for (auto part : splitComma(key)) {
        part = trimSpace(part);
        const auto dash = part.find('-');
        if (dash == std::string_view::npos || part.find('-', dash + 1) != std::string_view::npos)
            continue;
        pairs[normalised(part.substr(0, dash))] = normalised(part.substr(dash + 1));
    }
    if (pairs.empty() || pairs.size() != obj.size()) return false;
    for (const auto& [left, right] : pairs) {
        const auto* v = obj.if_contains(left);
        if (v == nullptr) return false;
        const auto& s = v->get_string();
        if (!equalFold(std::string_view(s.data(), s.size()), right)) return false;
    }
    return true;
}

// True/false: the i-th verdict of the key against the answer object's member "i".
bool verdictsMatch(const boost::json::object& obj, std::string_view key) {
    const auto parts = splitComma(key);
    if (parts.size() != obj.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto* v = obj.if_contains(std::to_string(i));
        if (v == nullptr) return false;
        const auto& s = v->get_string();
        if (truthValue(normalised(parts[i])) !=
            truthValue(normalised(std::string_view(s.data(), s.size()))))
            return false;
    }
    return true;
}

// The answer as a non-empty JSON object of strings, or null when it is not one.
std::optional<boost::json::object> answerObject(std::string_view answer) {
    if (answer.front() != '{' || answer.back() != '}') return std::nullopt;
    boost::system::error_code ec;
    auto doc = boost::json::parse(answer, ec);
    if (ec || !doc.is_object()) return std::nullopt;
    auto& obj = doc.get_object();
    if (obj.empty()) return std::nullopt;
    for (const auto& m : obj)
        if (!m.value().is_string()) return std::nullopt;
    return std::move(obj);
}

std::string listMember(std::string_view part) {
    std::string p = normalised(part);
    if (p.size() == 1 && p[0] >= '0' && p[0] <= '9') p[0] = static_cast<char>('A' + (p[0] - '0'));
    return p;
}

}  // namespace

bool checkAnswerMatch(std::string_view answer, std::string_view key) {
    answer = trimSpace(answer);
    key = trimSpace(key);
    if (answer.empty() || key.empty()) return false;

    if (equalFold(answer, key)) return true;

    if (const auto obj = answerObject(answer)) {
        if (pairsMatch(*obj, key)) return true;
        if (verdictsMatch(*obj, key)) return true;
    }

    // A letter names the option at its 0-based alphabet position: A is 0, J is 9.
    if (answer.size() == 1 && key.size() == 1) {
        const char a = upperAsciiChar(answer[0]);
        const char k = upperAsciiChar(key[0]);
        const auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (isLetter(a) && isDigit(k)) return a - 'A' == k - '0';
        if (isDigit(a) && isLetter(k)) return k - 'A' == a - '0';
    }

    // Lists compare as sets, but only lists with the same raw number of parts.
    const auto answerParts = splitComma(answer);
    const auto keyParts = splitComma(key);
    if (answerParts.size() != keyParts.size() || answerParts.size() < 2) return false;
    std::set<std::string> answerSet, keySet;
    for (auto p : answerParts) answerSet.insert(listMember(p));
    for (auto p : keyParts) keySet.insert(listMember(p));
    if (answerSet.size() != keySet.size()) return false;
    for (const auto& m : answerSet)
        if (!keySet.contains(m)) return false;
    return true;
}

bool isAnswered(std::string_view answer) {
    answer = trimSpace(answer);
    if (answer.empty() || answer == "{}" || answer == "[]") return false;
    if (answer.front() != '{' && answer.front() != '[') return true;
    boost::system::error_code ec;
    const auto doc = boost::json::parse(answer, ec);
    if (ec) return true;
    if (doc.is_object()) return !doc.get_object().empty();
    if (doc.is_array()) return !doc.get_array().empty();
    return true;
}

bool handScoreIsFull(double score, double weight) {
    // Weights like 2.2 entered as text round-trip through binary; the same hair of tolerance
    // as the pass mark.
    return score >= effectiveWeight(weight) - 1e-9;
}

QuestionMark markQuestion(const QInfo& q, const std::string* answer, const double* hand) {
    QuestionMark mark;
    mark.QuestionID = q.ID;
    if (hand != nullptr && isEssayType(q.Type)) {
        mark.Score = *hand;
        mark.IsCorrect = handScoreIsFull(*hand, q.Weight) ? 1 : 0;
        return mark;
    }
    if (answer != nullptr && !isBlank(*answer) && checkAnswerMatch(*answer, q.Correct)) {
        mark.IsCorrect = 1;
        mark.Score = effectiveWeight(q.Weight);
    }
    return mark;
}

double scorePercentage(double total, double max) {
    return max > 0 ? total / max * 100 : 0;
}

std::int64_t passedFlag(double percentage) {
    // Sums of weights such as 1.1 are not exact in binary: 30 of 40 such questions come out
    // as 74.99999999999999. Far below any difference a weight can make.
    constexpr double kTolerance = 1e-9;
    return percentage >= kPassPercentage - kTolerance ? 1 : 0;
}

}  // namespace kavaro::usecase
