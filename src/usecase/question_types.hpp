#pragma once
// Question type codes and the stored form of a question's options. This is the one place
// that knows the codes; everything else asks the helpers below.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::usecase {

namespace qtype {
inline constexpr std::string_view kPG = "PG";    // single-answer choice
inline constexpr std::string_view kPGX = "PGX";  // multiple-answer choice
inline constexpr std::string_view kBNR = "BNR";  // true/false statements
inline constexpr std::string_view kJDX = "JDX";  // matching
inline constexpr std::string_view kJD = "JD";    // matching, same as JDX
inline constexpr std::string_view kSKT = "SKT";  // short answer
inline constexpr std::string_view kESY = "ESY";  // essay
inline constexpr std::string_view kURT = "URT";  // template code, shown as single choice
inline constexpr std::string_view kSTJ = "STJ";  // template code, shown as single choice
inline constexpr std::string_view kMultipleChoice = "multiple_choice";  // importers, batch default
inline constexpr std::string_view kEssay = "essay";
inline constexpr std::string_view kTrueFalse = "true_false";

// Every code the questions table accepts.
inline constexpr std::array<std::string_view, 12> kAll = {
    kPG, kPGX, kBNR, kJDX, kJD, kSKT, kESY, kURT, kSTJ, kMultipleChoice, kEssay, kTrueFalse};
}  // namespace qtype

// The name teachers know a type by ("Pilihan Ganda" for PG and multiple_choice); an
// unknown code as it is.
std::string_view QuestionTypeName(std::string_view type);
// Codes are compared exactly, letter case included.
bool isKnownQuestionType(std::string_view type);
// PG and PGX: choice questions whose option order may be shuffled per student.
bool isChoiceType(std::string_view type);
// BNR: one true/false verdict per stored option.
bool isTrueFalseType(std::string_view type);
// JD and JDX: left items paired with right items.
bool isMatchingType(std::string_view type);
// ESY, SKT and essay: answered with typed text.
bool isTextAnswerType(std::string_view type);
// ESY and essay: free text marked by hand.
bool isEssayType(std::string_view type);
// PG, multiple_choice, true_false, URT and STJ: the answer is one option.
bool isSingleAnswerType(std::string_view type);

// A question's weight: a stored weight of 0 or less counts as 1. Writers store it so, and
// grading reads it so.
double effectiveWeight(double weight);
// Whether a question has a key: a correct answer that is not blank (white space of any kind
// is blank). Grading and the item analysis leave key-less questions out by this one rule.
bool hasKey(std::string_view correctAnswer);

// One option as stored in a question's `options` JSON text. The importers' extra "index"
// member is not read.
struct StoredOption {
    std::string Key;
    std::string Text;
    friend bool operator==(const StoredOption&, const StoredOption&) = default;
};

// Reads the stored `options` text. Empty text, "[]", JSON null and anything that does not
// decode as a list of records with text `key` and `text` give no options; a missing or null
// member reads as empty text.
std::vector<StoredOption> parseStoredOptions(std::string_view optionsJson);

}  // namespace kavaro::usecase
