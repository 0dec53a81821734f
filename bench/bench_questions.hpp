#pragma once
// The 50-question bank the micro benchmarks work on, and the answers students give to it.
#include <string>
#include <vector>

#include "repository/models.hpp"

namespace kavaro::bench {

inline constexpr int kQuestions = 50;

// A mixed bank in the stored forms: mostly single choice, with multiple choice, true/false
// statements, matching and essays among them.
inline std::vector<repository::Question> mixedQuestions() {
    const std::string choices =
        R"([{"key":"A","text":"Pilihan A"},{"key":"B","text":"Pilihan B"},{"key":"C","text":"Pilihan C"},{"key":"D","text":"Pilihan D"},{"key":"E","text":"Pilihan E"}])";
    const std::string statements =
        R"([{"key":"0","text":"Pernyataan 1"},{"key":"1","text":"Pernyataan 2"},{"key":"2","text":"Pernyataan 3"},{"key":"3","text":"Pernyataan 4"}])";
    const std::string pairs =
        R"([{"key":"A1","text":"Kiri A"},{"key":"B1","text":"Kiri B"},{"key":"C1","text":"Kiri C"},{"key":"A2","text":"Kanan A"},{"key":"B2","text":"Kanan B"},{"key":"C2","text":"Kanan C"}])";
    std::vector<repository::Question> out;
    for (int i = 0; i < kQuestions; ++i) {
        repository::Question q;
        q.ID = 1000 + i;
        q.QuestionText =
            "<p>Soal nomor " + std::to_string(i + 1) + " dengan teks yang cukup panjang.</p>";
        q.ScoreWeight = 1;
        switch (i % 10) {
            case 7:
                q.QuestionType = "PGX", q.Options = choices, q.CorrectAnswer = "A,C";
                break;
            case 8:
                q.QuestionType = "BNR", q.Options = statements, q.CorrectAnswer = "Y,N,Y,N";
                break;
            case 9:
                q.QuestionType = i % 20 == 9 ? "JDX" : "ESY";
                q.Options = i % 20 == 9 ? pairs : "";
                q.CorrectAnswer = i % 20 == 9 ? "A1-A2,B1-B2,C1-C2" : "fotosintesis";
                break;
            default:
                q.QuestionType = "PG", q.Options = choices, q.CorrectAnswer = "B";
        }
        out.push_back(std::move(q));
    }
    return out;
}

// The answer a student would send for a question, right or wrong.
inline std::string answerFor(const repository::Question& q, bool right) {
    if (q.QuestionType == "PGX") return right ? "C,A" : "A,B";
    if (q.QuestionType == "BNR")
        return right ? R"({"0":"Y","1":"N","2":"Y","3":"N"})" : R"({"0":"N"})";
    if (q.QuestionType == "JDX")
        return right ? R"({"A1":"A2","B1":"B2","C1":"C2"})" : R"({"A1":"B2"})";
    if (q.QuestionType == "ESY") return right ? "Fotosintesis" : "respirasi";
    return right ? "B" : "D";
}

// Right for even positions.
inline std::string answerFor(const repository::Question& q, int i) {
    return answerFor(q, i % 2 == 0);
}

}  // namespace kavaro::bench
