// The tagged two-column template: each question a block of rows, tag on the left, value on
// the right (TS type, number + text, option letters, KJ key, KD, ABS).
#include "docxparser/question_parser.hpp"
#include "docxparser/text.hpp"

namespace kavaro::docxparser {
namespace {

// Plain range tests do not depend on the locale, and bytes of non-ASCII characters are never taken
// for letters.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// "1", "1.", "2)", "SOAL 3", "No. 4": group 1 the number.
const RE2& numberTag() {
    // Compiled on the first call and kept for the life of the program; initialisation of a local
    // static is thread-safe.
    static const RE2 re(R"((?i)^(?:soal\s+|no\.?\s*)?(\d+)[\.\)]?$)");
    return re;
}

// The first two cells of a "|tag|value|..." line: a line of bars is not split into a
// million empty cells only to read two.
std::vector<std::string> splitBars(std::string_view s) {
    // Empty pieces are skipped only until a first cell is found, so the opening bar adds none:
    // "|TS|PG|" gives "TS" and "PG", and "|KJ||" gives "KJ" and an empty value.
    std::vector<std::string> parts;
    while (parts.size() < 2) {
        auto bar = s.find('|');
        std::string part = trimmed(s.substr(0, bar));
        if (!part.empty() || !parts.empty()) parts.push_back(std::move(part));
        // Must come before the prefix is removed: npos + 1 wraps to 0, and the loop would read the
        // same text again.
        if (bar == std::string_view::npos) break;
        s.remove_prefix(bar + 1);
    }
    return parts;
}

// Closes a template block and turns the KJ text into the stored answer according to the question
// type. Types not named here keep the KJ text as it was written. As in the numbered parser, the
// optional is emptied first.
void finishTemplate(std::optional<ParsedQuestion>& cur, std::vector<ParsedQuestion>& out) {
    if (!cur) return;
    ParsedQuestion q = std::move(*cur);
    cur.reset();
    q.QuestionText = trimmed(q.QuestionText);
    // Refers into q, so it must not be used after q is moved into out.
    const std::string& t = q.QuestionType;
    if (t == "PG") {
        if (q.CorrectIndex == -1 && !q.CorrectKey.empty())
            q.CorrectIndex = keyToIndex(q.CorrectKey);
        // Key "B" gives index 1 and answer "1"; with no readable key the answer is "0" and the
        // index stays negative.
        q.CorrectAnswer = q.CorrectIndex < 0 ? "0" : std::to_string(q.CorrectIndex);
    } else if (t == "PGX") {
        // Several keys separated by commas: "A, C" becomes "0,2". Parts that name no index are
        // left out, and if none does, the key text itself is kept. CorrectIndex stays -1, since it
        // can hold only one.
        std::string joined;
        std::string_view rest = q.CorrectKey;
        while (true) {
            auto comma = rest.find(',');
            const std::int64_t idx = keyToIndex(trimmed(rest.substr(0, comma)));
            if (idx >= 0) {
                if (!joined.empty()) joined += ',';
                joined += std::to_string(idx);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        q.CorrectAnswer = joined.empty() ? q.CorrectKey : joined;
    } else if (t == "BNR") {
        // With no KJ value the option tags are themselves the answer: rows tagged Y, N, Y give
        // "Y,N,Y".
        if (q.CorrectAnswer.empty())
            for (std::size_t i = 0; i < q.Options.size(); ++i)
                q.CorrectAnswer.append(i ? "," : "").append(q.Options[i].Key);
    } else if (t == "JD" || t == "JDX" || t == "STJ" || t == "URT" || t == "SKT" || t == "ESY") {
        if (q.CorrectAnswer.empty()) q.CorrectAnswer = q.CorrectKey;
    }
    q.OptionsJSON = q.Options.empty() ? "[]" : optionsJson(q.Options);
    // A block without question text is dropped together with its options.
    if (!q.QuestionText.empty()) out.push_back(std::move(q));
}

}  // namespace

// Trims outside and inside the brackets, so "[ kj ]" gives "KJ". Either bracket may be missing.
// The upper case is what the tag comparisons in this parser rely on.
std::string cleanTag(std::string_view cell) {
    std::string t = trimmed(cell);
    if (t.starts_with('[')) t.erase(0, 1);
    if (t.ends_with(']')) t.pop_back();
    return toUpperText(trimmed(t));
}

std::vector<TableRow> extractAllRows(const DocxContent& content) {
    std::vector<TableRow> rows;
    for (const auto& table : content.Tables)
        for (const auto& row : table) {
            // Cells after the second are ignored. A row of one cell becomes a value with an empty
            // tag, which ParseExtraordinaryCBT treats as untagged text.
            if (row.size() >= 2)
                rows.push_back({trimmed(row[0]), trimmed(row[1])});
            else if (row.size() == 1)
                rows.push_back({"", trimmed(row[0])});
        }
    // Paragraphs are read only when the tables gave no row at all; blank table rows count as rows.
    if (!rows.empty()) return rows;
    for (const auto& p : content.Paragraphs) {
        const std::string t = trimmed(p);
        if (t.starts_with('|') && t.ends_with('|')) {
            auto parts = splitBars(t);
            // A line made of bars alone gives fewer than two cells and is skipped.
            if (parts.size() >= 2) rows.push_back({parts[0], parts[1]});
        } else if (auto tab = t.find('\t'); tab != std::string::npos) {
            // Only the first tab separates; further tabs stay in the value.
            rows.push_back({trimmed(std::string_view(t).substr(0, tab)),
                            trimmed(std::string_view(t).substr(tab + 1))});
        }
    }
    return rows;
}

bool IsExtraordinaryCBT(const DocxContent& content) {
    // Uses the same row extraction as the parser, so a document accepted here has at least one row
    // and one block there.
    for (const auto& row : extractAllRows(content))
        if (cleanTag(row.Col0) == "TS") return true;
    return false;
}

// Walks the rows with one open block in cur. A TS row closes the block before it and opens the
// next, and the rows between them fill it in. The specific tags are tested before the general
// branches, which would otherwise add their values to the text.
Result<std::vector<ParsedQuestion>> ParseExtraordinaryCBT(const DocxContent& content) {
    const auto rows = extractAllRows(content);
    if (rows.empty()) return fail("dokumen tidak memuat baris tabel yang dapat dibaca");
    std::vector<ParsedQuestion> out;
    std::optional<ParsedQuestion> cur;
    std::string number;
    for (const auto& row : rows) {
        const std::string tag = cleanTag(row.Col0);
        const std::string value = trimmed(row.Col1);
        if (tag == "TS") {
            finishTemplate(cur, out);
            cur.emplace();
            // A blank type cell means "PG".
            cur->QuestionType = value.empty() ? "PG" : toUpperText(value);
            continue;
        }
        // Rows above the first TS row belong to no question.
        if (!cur) continue;
        auto& q = *cur;
        // Position of the next option, taken before anything is added; used where the tag does not
        // give an index.
        const auto nextIndex = static_cast<std::int64_t>(q.Options.size());
        if (tag == "KD") {
            q.KD = value;
        } else if (tag == "KJ") {
            // Stored in both fields; finishTemplate later rewrites the answer for types that need
            // indices.
            q.CorrectKey = value;
            q.CorrectAnswer = value;
        } else if (tag == "ABS") {
            q.Randomize = toUpperText(value);
        } else if (RE2::FullMatch(tag, numberTag(), &number)) {
            q.Number = atoi64(number).value_or(0);
            // Replaces any text gathered so far instead of adding to it.
            q.QuestionText = value;
        } else if (tag.size() == 1 && isAsciiLetter(tag[0]) && tag != "N" && tag != "Y") {
            // The index follows the letter, so "C" gets 2 even if B is absent. Y and N are kept
            // out because they mark statements of a BNR question.
            q.Options.push_back(Option{keyToIndex(tag), tag, value});
        } else if ((tag == "Y" || tag == "N") && q.QuestionType == "BNR") {
            // These tags repeat within a question, so the index is the position. In other types
            // such a row falls through to the unknown-tag branch.
            q.Options.push_back(Option{nextIndex, tag, value});
        } else if ((tag.size() == 2 || tag.size() == 3) && isAsciiLetter(tag[0]) &&
                   isAsciiDigit(tag[1])) {
            // Tags such as "A1" or "B12" are kept whole as the option key, with the position as
            // index.
            q.Options.push_back(Option{nextIndex, tag, value});
        } else if (!tag.empty()) {
            // An unknown tag is discarded but its value continues the latest option or the
            // question text. Before either exists, the value is dropped too.
            if (value.empty()) continue;
            if (!q.Options.empty())
                q.Options.back().Text += " " + value;
            else if (!q.QuestionText.empty())
                q.QuestionText += "\n" + value;
        } else if (!value.empty()) {
            // Untagged text after the options starts another option with an empty key; before them
            // it is a further line of the question.
            if (!q.Options.empty()) {
                q.Options.push_back(Option{nextIndex, "", value});
            } else {
                if (!q.QuestionText.empty()) q.QuestionText += '\n';
                q.QuestionText += value;
            }
        }
    }
    finishTemplate(cur, out);
    // Reached when no block had any question text.
    if (out.empty())
        return fail("tidak ada soal yang berhasil diekstraksi dari template Extraordinary CBT");
    return out;
}

}  // namespace kavaro::docxparser
