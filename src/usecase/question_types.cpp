/*
 * Sorts question type codes into groups by exact comparison with the qtype constants, and decodes
 * a question's stored options text into StoredOption records. The groups overlap: ESY is both a
 * text answer and an essay, while an unknown code is in none. parseStoredOptions reads each record
 * through textMember and gives up the whole list when one is malformed. Nothing here keeps state,
 * so calls may come in any order.
 */
#include "usecase/question_types.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <optional>

#include "common/text.hpp"

namespace kavaro::usecase {

// Weights of 0 and -2 both give 1.0, while 0.5 stays 0.5.
double effectiveWeight(double weight) {
    return weight <= 0 ? 1.0 : weight;
}

bool hasKey(std::string_view correctAnswer) {
    return !isBlank(correctAnswer);
}

bool isKnownQuestionType(std::string_view type) {
    return std::ranges::find(qtype::kAll, type) != qtype::kAll.end();
}

bool isChoiceType(std::string_view type) {
    return type == qtype::kPG || type == qtype::kPGX;
}

bool isTrueFalseType(std::string_view type) {
    return type == qtype::kBNR;
}

bool isMatchingType(std::string_view type) {
    return type == qtype::kJD || type == qtype::kJDX;
}

bool isTextAnswerType(std::string_view type) {
    return type == qtype::kESY || type == qtype::kSKT || type == qtype::kEssay;
}

bool isEssayType(std::string_view type) {
    return type == qtype::kESY || type == qtype::kEssay;
}

// An unknown code comes back as the caller's own view, so its characters must outlive the result;
// the known names are literals.
std::string_view QuestionTypeName(std::string_view type) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {qtype::kPG, "Pilihan Ganda"},    {qtype::kPGX, "Pilihan Ganda Kompleks"},
        {qtype::kBNR, "Benar / Salah"},   {qtype::kJDX, "Menjodohkan"},
        {qtype::kJD, "Menjodohkan"},      {qtype::kSKT, "Isian Singkat"},
        {qtype::kESY, "Esai / Uraian"},   {qtype::kURT, "Pilihan Ganda"},
        {qtype::kSTJ, "Pilihan Ganda"},   {qtype::kMultipleChoice, "Pilihan Ganda"},
        {qtype::kEssay, "Esai / Uraian"}, {qtype::kTrueFalse, "Benar / Salah"}};
    for (auto [code, name] : kNames)
        if (code == type) return name;
    return type;
}

// Not the same group as isChoiceType: PGX is a choice type but takes several answers, and
// true_false is single-answer while BNR is not.
bool isSingleAnswerType(std::string_view type) {
    return type == qtype::kPG || type == qtype::kMultipleChoice || type == qtype::kTrueFalse ||
           type == qtype::kURT || type == qtype::kSTJ;
}

namespace {

// A text member of an option record: missing or null is empty; any other kind of value
// means the record is not in the stored form.
std::optional<std::string> textMember(const boost::json::object& rec, std::string_view name) {
    const auto* v = rec.if_contains(name);
    if (v == nullptr || v->is_null()) return std::string();
    if (const auto* s = v->if_string()) return std::string(s->data(), s->size());
    return std::nullopt;
}

}  // namespace

std::vector<StoredOption> parseStoredOptions(std::string_view optionsJson) {
    if (optionsJson.empty() || optionsJson == "[]") return {};
    boost::system::error_code ec;
    const boost::json::value doc = boost::json::parse(optionsJson, ec);
    if (ec) return {};
    const auto* list = doc.if_array();
    if (list == nullptr) return {};

    std::vector<StoredOption> out;
    out.reserve(list->size());
    for (const auto& item : *list) {
        // A null item keeps its place as an option with empty key and text, so a list of null and
        // one record gives two options.
        if (item.is_null()) {
            out.emplace_back();
            continue;
        }
        const auto* rec = item.if_object();
        // Returning an empty list also drops the options already read: callers get the full list
        // or nothing, not a shortened one.
        if (rec == nullptr) return {};
        auto key = textMember(*rec, "key");
        auto text = textMember(*rec, "text");
        if (!key || !text) return {};
        out.push_back(StoredOption{std::move(*key), std::move(*text)});
    }
    return out;
}

}  // namespace kavaro::usecase
