#pragma once
// The question parsers of the Word import: numbered paragraphs, question tables (one
// question per row) and the tagged two-column template. Each turns extracted text into
// question drafts whose options and answer are already in their stored form. Pure: no
// archive, no database, no clock. A QuestionParser is built once and shared read-only by
// every import, from any thread.
#include <re2/re2.h>

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "docxparser/docx.hpp"

namespace kavaro::docxparser {

struct Option {
    std::int64_t Index = 0;
    std::string Key;
    std::string Text;
    friend bool operator==(const Option&, const Option&) = default;
};

struct ParsedQuestion {
    std::int64_t Number = 0;
    std::string QuestionText;
    std::vector<Option> Options;
    std::string OptionsJSON;
    std::string CorrectAnswer;
    std::string CorrectKey;
    std::int64_t CorrectIndex = -1;
    std::string QuestionType;
    std::string KD;          // competence code (template only)
    std::string Randomize;   // shuffle marker (template only)
    double ScoreWeight = 1;  // no layout carries a weight: every imported question counts 1
};

boost::json::object toJson(const ParsedQuestion& q);
// The record back from its toJson form (a held import preview read again); absent or
// mistyped fields keep their defaults.
ParsedQuestion parsedQuestionFromJson(const boost::json::object& o);
// The stored options text: [{"index":..,"key":..,"text":..},...], "[]" when empty.
std::string optionsJson(const std::vector<Option>& options);

// "A"/"0" -> 0 ... "E"/"4" -> 4; any other key read as a signed decimal; -1 otherwise.
std::int64_t keyToIndex(std::string_view key);
// 0..6 -> "A".."G"; others "OPT" + (index + 1).
std::string indexToKey(std::int64_t index);

class QuestionParser {
  public:
    QuestionParser(const QuestionParser&) = delete;
    QuestionParser& operator=(const QuestionParser&) = delete;

    // "1. text" / "soal 1. text" / "no. 1) text": group 1 the number, group 2 the text.
    const RE2 QuestionNumberRegex;
    // "A. text" / "(b) text": group 1 the letter, group 2 the text.
    const RE2 OptionLineRegex;
    // Option markers within one line: group 1 the letter.
    const RE2 OptionMarkerRegex;
    // "Kunci: A" / "jawaban = 2": group 1 the key.
    const RE2 AnswerKeyRegex;

    // Numbered questions, lettered options and key lines, one per paragraph; when no
    // question is found, one essay per paragraph. Never fails.
    std::vector<ParsedQuestion> ParseParagraphs(const std::vector<std::string>& paragraphs) const;
    // The numbered walk alone, without the essay fallback.
    std::vector<ParsedQuestion> ParseNumbered(const std::vector<std::string>& paragraphs) const;
    // One question per table row: [number,] question, options..., key.
    std::vector<ParsedQuestion> ParseTableRows(const std::vector<Table>& tables) const;

  private:
    QuestionParser();
    friend std::shared_ptr<const QuestionParser> NewDefaultQuestionParser();
};

// Compiles the four patterns; call once at start.
std::shared_ptr<const QuestionParser> NewDefaultQuestionParser();

// ---- the tagged two-column template ----

struct TableRow {
    std::string Col0;  // the tag cell
    std::string Col1;  // the value cell
};

// Two-column rows of the tables, or (when the tables give none) of paragraphs written as
// "|tag|value|" or "tag<TAB>value".
std::vector<TableRow> extractAllRows(const DocxContent& content);
// "[ts] " -> "TS".
std::string cleanTag(std::string_view cell);
// The two functions carry the name under which teachers know this template ("Extraordinary
// CBT"): its refusal messages name it so too.
// True when some row is tagged TS.
bool IsExtraordinaryCBT(const DocxContent& content);
// Every question of a template document; fails with an Indonesian message when none.
Result<std::vector<ParsedQuestion>> ParseExtraordinaryCBT(const DocxContent& content);

// ---- choosing a parser ----

// Which parser a document is read with, and the questions it gave.
struct ParseChoice {
    enum class Parser { Template, Paragraphs, Tables } parser;
    std::vector<ParsedQuestion> questions;
};
// Template documents go to the template parser (its failures are passed on). Otherwise a
// document whose numbered questions do not start outside tables, and whose tables hold at
// least one row that names a key among its option cells, is read as a question table;
// every other document through the numbered paragraphs (with their essay fallback, and
// the tables when there is no paragraph text at all).
Result<ParseChoice> ParseDocument(const QuestionParser& parser, const DocxContent& content);

}  // namespace kavaro::docxparser
