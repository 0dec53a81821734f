#include "usecase/answer_match.hpp"

#include <locale.h>
#include <wctype.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace kavaro::usecase {

namespace {

// ---- UTF-8 and Unicode case -------------------------------------------------------------

struct Rune {
    char32_t cp = 0;
    std::size_t len = 1;
    bool valid = false;  // false: a stray byte, compared and copied as it is
};

Rune decodeRune(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {b0, 1, false};
    }
    if (i + len > s.size()) return {b0, 1, false};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {b0, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {b0, 1, false};
    return {cp, len, true};
}

void appendRune(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The C library's Unicode case tables, independent of the process locale. The C.UTF-8
// locale ships with the C library on our platform; without it only ASCII changes case.
locale_t unicodeCtype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

char32_t upperRune(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    const locale_t loc = unicodeCtype();
    if (loc == static_cast<locale_t>(0)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

// Simple case folding is the lower-case mapping except for these: letters whose fold is
// not their lower case (long s, final sigma, Greek symbol variants) and dotted capital I,
// which folds to nothing else.
constexpr std::pair<char32_t, char32_t> kFoldExceptions[] = {
    {0x0130, 0x0130}, {0x017F, U's'},   {0x0345, 0x03B9}, {0x03C2, 0x03C3}, {0x03D0, 0x03B2},
    {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA}, {0x03F1, 0x03C1},
    {0x03F5, 0x03B5}, {0x1E9B, 0x1E61}, {0x1FBE, 0x03B9},
};

char32_t foldRune(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    for (const auto& [from, to] : kFoldExceptions)
        if (c == from) return to;
    const locale_t loc = unicodeCtype();
    if (loc == static_cast<locale_t>(0)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

// White space as Unicode defines it: ASCII blanks, NEL, NBSP and the space separators.
constexpr char32_t kSpaces[] = {'\t',   '\n',   '\v',   '\f',   '\r',   ' ',    0x0085,
                                0x00A0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool isSpaceRune(char32_t c) {
    if (c >= 0x2000 && c <= 0x200A) return true;
    for (char32_t s : kSpaces)
        if (c == s) return true;
    return false;
}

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

std::string_view trimSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Rune r = decodeRune(s, begin);
        if (!r.valid || !isSpaceRune(r.cp)) break;
        begin += r.len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const Rune r = decodeRune(s, start);
        if (!r.valid || start + r.len != end || !isSpaceRune(r.cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string toUpperText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Rune r = decodeRune(s, i);
        if (r.valid)
            appendRune(out, upperRune(r.cp));
        else
            out += s[i];
        i += r.len;
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Rune ra = decodeRune(a, i);
        const Rune rb = decodeRune(b, j);
        if (ra.valid != rb.valid) return false;
        if (!ra.valid) {
            if (a[i] != b[j]) return false;
        } else if (ra.cp != rb.cp && foldRune(ra.cp) != foldRune(rb.cp)) {
            return false;
        }
        i += ra.len;
        j += rb.len;
    }
    return i == a.size() && j == b.size();
}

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
        const auto up = [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        };
        const char a = up(answer[0]);
        const char k = up(key[0]);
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

double effectiveWeight(double weight) {
    return weight <= 0 ? 1.0 : weight;
}

QuestionMark markQuestion(const QInfo& q, const std::string* answer) {
    QuestionMark mark;
    mark.QuestionID = q.ID;
    if (answer != nullptr && !trimSpace(*answer).empty() && checkAnswerMatch(*answer, q.Correct)) {
        mark.IsCorrect = 1;
        mark.Score = effectiveWeight(q.Weight);
    }
    return mark;
}

double scorePercentage(double total, double max) {
    return max > 0 ? total / max * 100 : 0;
}

std::int64_t passedFlag(double percentage) {
    return percentage >= kPassPercentage ? 1 : 0;
}

}  // namespace kavaro::usecase
