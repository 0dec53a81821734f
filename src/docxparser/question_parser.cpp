// Numbered paragraphs and question tables.
#include "docxparser/question_parser.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "docxparser/text.hpp"

namespace kavaro::docxparser {
namespace {

// Both type constants are file-local; table rows leave ParseTableRows without either of them set.
constexpr std::string_view kMultipleChoice = "multiple_choice";
constexpr std::string_view kEssay = "essay";

boost::json::object optionJson(const Option& o) {
    boost::json::object out;
    out["index"] = o.Index;
    out["key"] = o.Key;
    out["text"] = o.Text;
    return out;
}

// Closes the question being built. ParseNumbered calls it when the next number appears and once
// more after the last paragraph. The optional is emptied at once, so a repeated call adds nothing.
// Whether options were collected decides the type.
void finishNumbered(std::optional<ParsedQuestion>& cur, std::vector<ParsedQuestion>& out) {
    if (!cur) return;
    ParsedQuestion q = std::move(*cur);
    cur.reset();
    q.QuestionText = trimmed(q.QuestionText);
    if (!q.Options.empty()) {
        q.QuestionType = kMultipleChoice;
        if (q.CorrectIndex == -1 && !q.CorrectKey.empty())
            q.CorrectIndex = keyToIndex(q.CorrectKey);
        // Without a readable key the stored answer is "0" while CorrectIndex stays negative, so
        // the index, not the answer, tells a missing key from a key naming the first option.
        q.CorrectAnswer = q.CorrectIndex < 0 ? "0" : std::to_string(q.CorrectIndex);
        q.OptionsJSON = optionsJson(q.Options);
    } else {
        q.QuestionType = kEssay;
        q.OptionsJSON = "[]";
    }
    // A number followed by no question text yields no question, whatever options or key were
    // collected for it.
    if (!q.QuestionText.empty()) out.push_back(std::move(q));
}

// The index comes from the letter, not from the position: "c" gives key "C" and index 2 even when
// it is the first option found.
Option letterOption(std::string_view letter, std::string text) {
    std::string key = toUpperText(letter);
    const std::int64_t index = keyToIndex(key);
    return Option{index, std::move(key), std::move(text)};
}

// A question number cell: a decimal integer, optionally followed by "." or ")" as typed or
// as drawn by automatic numbering.
std::optional<std::int64_t> numberCell(std::string_view cell) {
    // At most one mark is dropped, and never the only character: "12." and "12)" give 12, while
    // "1.)" leaves "1.", which is no number.
    if (cell.size() > 1 && (cell.back() == '.' || cell.back() == ')')) cell.remove_suffix(1);
    return atoi64(cell);
}

}  // namespace

std::string optionsJson(const std::vector<Option>& options) {
    boost::json::array arr;
    arr.reserve(options.size());
    for (const auto& o : options) arr.emplace_back(optionJson(o));
    return boost::json::serialize(arr);
}

boost::json::object toJson(const ParsedQuestion& q) {
    boost::json::object out;
    out["number"] = q.Number;
    out["question_text"] = q.QuestionText;
    boost::json::array opts;
    for (const auto& o : q.Options) opts.emplace_back(optionJson(o));
    out["options"] = std::move(opts);
    out["options_json"] = q.OptionsJSON;
    out["correct_answer"] = q.CorrectAnswer;
    out["correct_key"] = q.CorrectKey;
    out["correct_index"] = q.CorrectIndex;
    out["question_type"] = q.QuestionType;
    // These two keys are written only when filled. parsedQuestionFromJson reads an absent key as
    // an empty string, so the record still comes back the same.
    if (!q.KD.empty()) out["kd"] = q.KD;
    if (!q.Randomize.empty()) out["randomize"] = q.Randomize;
    out["score_weight"] = q.ScoreWeight;
    return out;
}

namespace {

std::string textField(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Only a value held as a signed 64-bit integer counts; a string, a null or a floating number such
// as 3.0 gives the fallback.
std::int64_t intField(const boost::json::object& o, std::string_view key, std::int64_t fallback) {
    const auto* v = o.if_contains(key);
    return v && v->is_int64() ? v->get_int64() : fallback;
}

}  // namespace

ParsedQuestion parsedQuestionFromJson(const boost::json::object& o) {
    ParsedQuestion q;
    q.Number = intField(o, "number", 0);
    q.QuestionText = textField(o, "question_text");
    // Entries that are not objects are skipped, and an object lacking a field still becomes an
    // option, with index 0 or empty text in its place.
    if (const auto* opts = o.if_contains("options"); opts && opts->is_array())
        for (const auto& v : opts->get_array())
            if (v.is_object())
                q.Options.push_back(Option{intField(v.get_object(), "index", 0),
                                           textField(v.get_object(), "key"),
                                           textField(v.get_object(), "text")});
    q.OptionsJSON = textField(o, "options_json");
    q.CorrectAnswer = textField(o, "correct_answer");
    q.CorrectKey = textField(o, "correct_key");
    q.CorrectIndex = intField(o, "correct_index", -1);
    q.QuestionType = textField(o, "question_type");
    q.KD = textField(o, "kd");
    q.Randomize = textField(o, "randomize");
    // Integers are accepted as well as floating numbers, so a weight written as 2 reads like 2.0.
    if (const auto* w = o.if_contains("score_weight"); w && w->is_number())
        q.ScoreWeight = w->to_number<double>();
    return q;
}

// Maps a typed key to a zero-based option index for the numbered, table and template parsers
// alike. "b" and "1" both give 1. Text outside the switch must be a whole decimal number: "12"
// gives 12, "AB" gives -1. A signed key such as "-3" comes back negative too, so callers test for
// below zero.
std::int64_t keyToIndex(std::string_view key) {
    const std::string up = toUpperText(key);
    if (up.size() == 1) {
        switch (up[0]) {
            case 'A':
            case '0':
                return 0;
            case 'B':
            case '1':
                return 1;
            case 'C':
            case '2':
                return 2;
            case 'D':
            case '3':
                return 3;
            case 'E':
            case '4':
                return 4;
            default:
                break;
        }
    }
    return atoi64(key).value_or(-1);
}

std::string indexToKey(std::int64_t index) {
    // Index 2 gives "C"; index 7 is past the letters and gives "OPT8", counted from one.
    if (index >= 0 && index <= 6) return std::string(1, static_cast<char>('A' + index));
    return "OPT" + std::to_string(index + 1);
}

// A question or option line may hold line breaks of its own (a manual break, a picture on
// its own line): (?s) lets its text run on past them.
QuestionParser::QuestionParser()
    : QuestionNumberRegex(R"((?s)^(?:soal\s+|no\.?\s*)?(\d+)[\.\)]\s*(.*)$)"),
      OptionLineRegex(R"((?s)^[\(\[]?([A-Ea-e])[\.\)\]]\s*(.*)$)"),
      OptionMarkerRegex(R"((?:^|\s+)[\(\[]?([A-Ea-e])[\.\)\]]\s+)"),
      AnswerKeyRegex(
          R"((?i)^(?:kunci(?:\s+jawaban)?|jawaban|answer|ans|key)\s*[:=]\s*([A-Ea-e0-9]+)\s*$)") {}

// The constructor is private and this function is its friend, so the object is made with a plain
// new: std::make_shared could not reach the constructor.
std::shared_ptr<const QuestionParser> NewDefaultQuestionParser() {
    return std::shared_ptr<const QuestionParser>(new QuestionParser());
}

// Walks the paragraphs once, holding the open question in cur. Each non-blank line is tried as a
// key line, a question number, several options, one option, and last as a continuation; the first
// that fits takes the whole line. A line that begins with a question number therefore stays
// question text even if option markers follow in it.
std::vector<ParsedQuestion> QuestionParser::ParseNumbered(
    const std::vector<std::string>& paragraphs) const {
    std::vector<ParsedQuestion> out;
    std::optional<ParsedQuestion> cur;
    std::string a, b;
    for (const auto& raw : paragraphs) {
        const std::string line = trimmed(raw);
        if (line.empty()) continue;

        if (RE2::PartialMatch(line, AnswerKeyRegex, &a)) {
            // A key line before the first question belongs to nothing and is dropped. Within a
            // question, a later key line replaces an earlier one.
            if (!cur) continue;
            const std::string key = trimmed(a);
            // A single digit is a zero-based index: "jawaban = 2" gives index 2, key "C" and
            // answer "2". The pattern admits no sign, so no lower bound is needed. Letters and
            // larger numbers go through keyToIndex below.
            if (auto n = atoi64(key); n && *n < 10) {
                cur->CorrectIndex = *n;
                cur->CorrectKey = indexToKey(*n);
                cur->CorrectAnswer = std::to_string(*n);
            } else {
                cur->CorrectKey = toUpperText(key);
                cur->CorrectIndex = keyToIndex(cur->CorrectKey);
                cur->CorrectAnswer = std::to_string(cur->CorrectIndex);
            }
            continue;
        }
        if (RE2::PartialMatch(line, QuestionNumberRegex, &a, &b)) {
            // The previous question must be closed first, because emplace would destroy it.
            finishNumbered(cur, out);
            cur.emplace();
            // The pattern guarantees digits, so the fallback 0 is met only when the number does
            // not fit 64 bits.
            cur->Number = atoi64(a).value_or(0);
            cur->QuestionText = b;
            continue;
        }
        // Titles and instructions ahead of the first number are left out.
        if (!cur) continue;

        // Several options on one line: "A. 3  B. 4  C. 5".
        const std::string_view text(line);
        // Byte offsets into line. For "A. 3  B. 4  C. 5" they are (0,3), (4,9) and (10,15), since
        // a marker includes the blanks around it. The views in letters also point into line, which
        // outlives them.
        std::vector<std::pair<std::size_t, std::size_t>> spans;  // marker start, end
        std::vector<std::string_view> letters;
        re2::StringPiece m[2];
        for (std::size_t pos = 0;
             pos <= text.size() &&
             OptionMarkerRegex.Match(text, pos, text.size(), RE2::UNANCHORED, m, 2);) {
            const std::size_t start = static_cast<std::size_t>(m[0].data() - text.data());
            const std::size_t end = start + m[0].size();
            spans.emplace_back(start, end);
            letters.emplace_back(m[1].data(), m[1].size());
            // The next search starts where the option text begins. The other arm would keep the
            // loop advancing on an empty match.
            pos = end > start ? end : end + 1;
        }
        // One marker alone may be part of a sentence, so it takes two to split a line. Each text
        // runs from the end of its marker to the start of the next: in the example above, "A" gets
        // bytes 3 to 4, which is "3", and the last option runs to the end of the line.
        if (spans.size() >= 2) {
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const std::size_t until = i + 1 < spans.size() ? spans[i + 1].first : text.size();
                cur->Options.push_back(letterOption(
                    letters[i], trimmed(text.substr(spans[i].second, until - spans[i].second))));
            }
            continue;
        }
        // Here the letter must open the line, and a blank after its mark is not required, so "A.3"
        // is an option as well.
        if (RE2::PartialMatch(line, OptionLineRegex, &a, &b)) {
            cur->Options.push_back(letterOption(a, trimmed(b)));
            continue;
        }
        // An unmarked line continues whatever came last: the latest option, joined by a space, or
        // else the question text, on a new line. A bare "1." followed by its text gets no leading
        // line break.
        if (!cur->Options.empty()) {
            cur->Options.back().Text += " " + line;
        } else {
            if (!cur->QuestionText.empty()) cur->QuestionText += '\n';
            cur->QuestionText += line;
        }
    }
    // No further number follows the last question, so it is closed here.
    finishNumbered(cur, out);
    return out;
}

std::vector<ParsedQuestion> QuestionParser::ParseParagraphs(
    const std::vector<std::string>& paragraphs) const {
    auto out = ParseNumbered(paragraphs);
    if (!out.empty()) return out;
    // Nothing numbered: every paragraph becomes an essay, so the teacher still gets the text.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // Paragraphs are copied as they are, blank ones included, so the numbers match their
        // positions and the result is empty only when the input is.
        ParsedQuestion q;
        q.Number = static_cast<std::int64_t>(i + 1);
        q.QuestionText = paragraphs[i];
        q.OptionsJSON = "[]";
        q.QuestionType = kEssay;
        out.push_back(std::move(q));
    }
    return out;
}

// Reads each row by position. The row "1.", "2+2?", "3", "4", "B" gives number 1, options A "3"
// and B "4", and correct index 1.
std::vector<ParsedQuestion> QuestionParser::ParseTableRows(const std::vector<Table>& tables) const {
    std::vector<ParsedQuestion> out;
    for (const auto& table : tables) {
        for (std::size_t r = 0; r < table.size(); ++r) {
            const Row& row = table[r];
            // Only the first row of each table is tested as a header.
            if (r == 0 && row.size() > 1) {
                const std::string first = lowerAscii(row[0]);
                if (first.find("no") != std::string::npos ||
                    first.find("soal") != std::string::npos)
                    continue;  // header row
            }
            // Four cells are the least that hold a number, a question, an option and a key, or a
            // question, two options and a key.
            if (row.size() < 4) continue;
            ParsedQuestion q;
            std::size_t firstOption = 1;
            // A number in the first cell shifts the question and the options one column right;
            // otherwise Number stays 0.
            if (auto n = numberCell(trimmed(row[0]))) {
                q.Number = *n;
                q.QuestionText = row[1];
                firstOption = 2;
            } else {
                q.QuestionText = row[0];
            }
            q.QuestionText = trimmed(q.QuestionText);
            // The last cell is the key and is left out. Blank option cells are kept, so the later
            // ones do not change their letters.
            for (std::size_t c = firstOption; c + 1 < row.size(); ++c) {
                const auto k = static_cast<std::int64_t>(c - firstOption);
                q.Options.push_back(Option{k, indexToKey(k), trimmed(row[c])});
            }
            // The key stays as typed, upper-cased: "2" remains "2" here, with index 2, whereas
            // ParseNumbered would turn it into "C".
            q.CorrectKey = toUpperText(trimmed(row.back()));
            q.CorrectIndex = keyToIndex(q.CorrectKey);
            q.CorrectAnswer = q.CorrectIndex < 0 ? "0" : std::to_string(q.CorrectIndex);
            q.OptionsJSON = optionsJson(q.Options);
            if (!q.QuestionText.empty()) out.push_back(std::move(q));
        }
    }
    return out;
}

Result<ParseChoice> ParseDocument(const QuestionParser& parser, const DocxContent& content) {
    using P = ParseChoice::Parser;
    // Tested first: once a TS row is found, the other parsers are not tried, even if the template
    // parser fails.
    if (IsExtraordinaryCBT(content)) {
        auto qs = ParseExtraordinaryCBT(content);
        if (!qs) return std::unexpected(qs.error());
        return ParseChoice{P::Template, std::move(*qs)};
    }

    // A question table wins over the paragraphs only when no numbered question starts
    // outside a table (so a numbered document with a data table inside a question reads
    // as before) and some row names its key among its own options.
    if (!content.Tables.empty()) {
        std::vector<std::string> outside;
        // InTable runs parallel to Paragraphs; a paragraph past its end counts as outside.
        for (std::size_t i = 0; i < content.Paragraphs.size(); ++i)
            if (i >= content.InTable.size() || !content.InTable[i])
                outside.push_back(content.Paragraphs[i]);
        // ParseNumbered is used because the essay fallback of ParseParagraphs would make any
        // paragraph look like a question.
        if (parser.ParseNumbered(outside).empty()) {
            auto rows = parser.ParseTableRows(content.Tables);
            // One row with a usable key is enough, and then all the rows are returned, including
            // those without one.
            for (const auto& q : rows)
                if (q.CorrectIndex >= 0 &&
                    q.CorrectIndex < static_cast<std::int64_t>(q.Options.size()))
                    return ParseChoice{P::Tables, std::move(rows)};
        }
    }

    auto qs = parser.ParseParagraphs(content.Paragraphs);
    // Because of the essay fallback, this is reached only when the document has no paragraphs.
    if (qs.empty() && !content.Tables.empty())
        return ParseChoice{P::Tables, parser.ParseTableRows(content.Tables)};
    return ParseChoice{P::Paragraphs, std::move(qs)};
}

}  // namespace kavaro::docxparser
