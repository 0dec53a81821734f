// The question parsers: numbered paragraphs, question tables, the tagged template, and the
// choice between them.
#include "docxparser/question_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavaro::docxparser {
namespace {

using Strings = std::vector<std::string>;

// The parser is built on the first call and kept in a function-local static, so the returned
// reference stays valid for the whole run and the tests that call this share one instance.
const QuestionParser& parser() {
    static const auto p = NewDefaultQuestionParser();
    return *p;
}

// The fields that decide what is stored, in one comparable line.
std::string brief(const ParsedQuestion& q) {
    // Options become "[index key text]" groups with nothing between them, so a question without
    // options shows as two adjacent bars, as in "1|Soal||essay|...". OptionsJSON, KD and Randomize
    // are left out of the line; tests that care about them check those fields directly.
    std::string opts;
    for (const auto& o : q.Options)
        opts += "[" + std::to_string(o.Index) + " " + o.Key + " " + o.Text + "]";
    return std::to_string(q.Number) + "|" + q.QuestionText + "|" + opts + "|" + q.QuestionType +
           "|key=" + q.CorrectKey + "|idx=" + std::to_string(q.CorrectIndex) +
           "|ans=" + q.CorrectAnswer;
}

// Keeps the order of the questions, so comparing the result with a list also checks how many there
// are and in what sequence.
Strings briefs(const std::vector<ParsedQuestion>& qs) {
    Strings out;
    for (const auto& q : qs) out.push_back(brief(q));
    return out;
}

// Letters A to E map to 0 to 4 in either case, while F already gives -1. Digits are the index
// itself, with an optional sign, so "-2" gives -2 and a negative result is not limited to -1. A
// leading blank, two letters, empty text or a number too big for 64 bits gives -1.
TEST(QuestionParser, KeysAndIndexes) {
    struct Case {
        std::string key;
        std::int64_t index;
    } cases[] = {{"A", 0},   {"b", 1},
                 {"0", 0},   {"4", 4},
                 {"E", 4},   {"F", -1},
                 {"7", 7},   {"12", 12},
                 {"+3", 3},  {"-2", -2},
                 {"AB", -1}, {"", -1},
                 {" 1", -1}, {"99999999999999999999", -1}};
    for (const auto& c : cases) EXPECT_EQ(keyToIndex(c.key), c.index) << c.key;
    EXPECT_EQ(indexToKey(0), "A");
    EXPECT_EQ(indexToKey(6), "G");
    // Past G the name is "OPT" plus index + 1, so 7 gives OPT8 and -1 gives OPT0. The two
    // functions are not inverses: 6 becomes "G", but "F", one letter earlier, is already refused
    // by keyToIndex.
    EXPECT_EQ(indexToKey(7), "OPT8");
    EXPECT_EQ(indexToKey(-1), "OPT0");
}

// Each case feeds whole paragraphs to ParseParagraphs and expects one brief() line per question.
// The answer is the key's index as text: "Kunci: 2" over options A, B, C gives idx=2, key=C and
// ans=2. A question that has options but no key shows idx=-1 with ans=0, so ans=0 alone does not
// mean that A was keyed; idx tells the two apart. An essay without a key has an empty answer.
TEST(QuestionParser, NumberedParagraphs) {
    struct Case {
        std::string name;
        Strings paragraphs;
        Strings want;
    } cases[] = {
        {"question, options and key",
         {"1. Ibu kota Indonesia adalah", "A. Jakarta", "B. Bandung", "Kunci: A"},
         {"1|Ibu kota Indonesia adalah|[0 A Jakarta][1 B "
          "Bandung]|multiple_choice|key=A|idx=0|ans=0"}},
        {"inline options need a blank after each marker",
         {"1. Hitung", "A. 3  B. 4  C. 5", "2. Lagi", "A.3 B.4"},
         {"1|Hitung|[0 A 3][1 B 4][2 C 5]|multiple_choice|key=|idx=-1|ans=0",
          "2|Lagi|[0 A 3 B.4]|multiple_choice|key=|idx=-1|ans=0"}},
        {"a key digit is the index itself",
         {"1. Soal", "A. a", "B. b", "C. c", "Kunci: 2"},
         {"1|Soal|[0 A a][1 B b][2 C c]|multiple_choice|key=C|idx=2|ans=2"}},
        {"a key of 10 or more is read as a key",
         {"1. Soal", "A. a", "Kunci: 12"},
         {"1|Soal|[0 A a]|multiple_choice|key=12|idx=12|ans=12"}},
        {"key words and case",
         {"1. Soal", "(a) x", "[b] y", "kunci jawaban = b"},
         {"1|Soal|[0 A x][1 B y]|multiple_choice|key=B|idx=1|ans=1"}},
        {"a key letter past E is no key line",
         {"1. Soal", "A. x", "Kunci: F"},
         {"1|Soal|[0 A x Kunci: F]|multiple_choice|key=|idx=-1|ans=0"}},
        {"essay keeps the key line's answer, continuation lines join",
         {"1. Jelaskan", "dengan singkat", "Kunci: A"},
         {"1|Jelaskan\ndengan singkat||essay|key=A|idx=0|ans=0"}},
        {"option F continues the previous option",
         {"1. Soal", "A. x", "F. lanjut"},
         {"1|Soal|[0 A x F. lanjut]|multiple_choice|key=|idx=-1|ans=0"}},
        {"capital Soal does not start a question, soal does",
         {"soal 1. Pertama", "Soal 2. bukan awal"},
         {"1|Pertama\nSoal 2. bukan awal||essay|key=|idx=-1|ans="}},
        {"a number and period always starts a question",
         {"1. Berat beras", "2. 5 kg ditambah 3 kg"},
         {"1|Berat beras||essay|key=|idx=-1|ans=", "2|5 kg ditambah 3 kg||essay|key=|idx=-1|ans="}},
        {"a line break or picture inside a question or option line stays in it",
         {"1. Pertama", "2. Kedua\n<img>", "A. satu\n<img>", "B. dua", "Kunci: A"},
         {"1|Pertama||essay|key=|idx=-1|ans=",
          "2|Kedua\n<img>|[0 A satu\n<img>][1 B dua]|multiple_choice|key=A|idx=0|ans=0"}},
        {"automatic labels read like typed ones",
         {"1.\tSoal", "A.\tx", "B.\ty", "Kunci: B"},
         {"1|Soal|[0 A x][1 B y]|multiple_choice|key=B|idx=1|ans=1"}},
        {"lines before the first question and keys without a question are ignored",
         {"Kunci: A", "Petunjuk umum", "1. Soal"},
         {"1|Soal||essay|key=|idx=-1|ans="}},
    };
    // The case name is printed on a mismatch, and EXPECT lets the remaining cases run.
    for (const auto& c : cases)
        EXPECT_EQ(briefs(parser().ParseParagraphs(c.paragraphs)), c.want) << c.name;
}

// When no paragraph starts a question, each one becomes an essay numbered by its position from 1.
// Option and key lines get no special reading here: "Kunci: A" is stored as question text and sets
// no key.
TEST(QuestionParser, WithoutNumberedQuestionsEveryParagraphIsAnEssay) {
    auto qs = parser().ParseParagraphs({"Petunjuk", "A. pilihan", "Kunci: A"});
    EXPECT_EQ(briefs(qs),
              (Strings{"1|Petunjuk||essay|key=|idx=-1|ans=", "2|A. pilihan||essay|key=|idx=-1|ans=",
                       "3|Kunci: A||essay|key=|idx=-1|ans="}));
    // A question without options stores an empty JSON list rather than empty text.
    EXPECT_EQ(qs[0].OptionsJSON, "[]");
    EXPECT_TRUE(parser().ParseParagraphs({}).empty());
}

// The last cell of a row is the key and the cells between the question text and the key are
// options. A first cell such as "1" or "2." is the number; otherwise it is the question text and
// the number is 0, as with "Tanpa nomor". The heading row, the row with blank question text and
// the three-cell row give no question.
TEST(QuestionParser, TableRows) {
    std::vector<Table> tables = {
        {{"No", "Soal", "A", "B", "Kunci"},
         {"1", " Dua tambah dua ", "3", "4", "b"},
         {"2.", "Auto-numbered", "x", "y", "A"},
         {"Tanpa nomor", "p", "q", "r", "F"},
         {"3", "", "x", "y", "A"},
         {"pendek", "x", "y"}},
        {{"Ekonomi", "a", "b", "c"}},
        {{"Nilai", "a", "b", "c"}},
    };
    // The type is empty for table rows, hence the "||" before key=. The key is not limited to the
    // options present: "Nilai" has options 0 and 1, yet its key "c" is kept as C with index 2. Key
    // F has no index, so it gives idx=-1 and ans=0 while the key text stays.
    EXPECT_EQ(briefs(parser().ParseTableRows(tables)),
              (Strings{"1|Dua tambah dua|[0 A 3][1 B 4]||key=B|idx=1|ans=1",
                       "2|Auto-numbered|[0 A x][1 B y]||key=A|idx=0|ans=0",
                       "0|Tanpa nomor|[0 A p][1 B q][2 C r]||key=F|idx=-1|ans=0",
                       "0|Nilai|[0 A a][1 B b]||key=C|idx=2|ans=2"}));
}

// The stored text is compared exactly, so the member order index, key, text is part of the
// expectation. Markup in an option is kept as it is; only the quotes are escaped for JSON.
TEST(QuestionParser, OptionsAreStoredAsJson) {
    auto qs = parser().ParseParagraphs({"1. Soal", "A. <b>\"x\"</b>", "B. y"});
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].OptionsJSON,
              R"([{"index":0,"key":"A","text":"<b>\"x\"</b>"},{"index":1,"key":"B","text":"y"}])");
}

// Builds a document whose only content is one two-column table, a tag and its value per row.
// Paragraphs and InTable stay empty, so the template has to be read from Tables.
DocxContent rows(std::vector<std::pair<std::string, std::string>> pairs) {
    Table t;
    for (auto& [a, b] : pairs) t.push_back({a, b});
    return DocxContent{{}, {}, {t}};
}

// A TS row sets the type for the questions after it, a numbered row opens a question, and KJ gives
// the key. For PGX each key part is turned into an index, so "A, C" gives ans=0,2 with idx=-1,
// because one index cannot hold two answers. BNR without KJ takes its answer from the option keys,
// upper-cased: Y, N, y gives Y,N,Y. JDX keeps its pairs as written, and an empty type becomes PG.
TEST(TemplateParser, Blocks) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> rows;
        Strings want;
    } cases[] = {
        {"PG",
         {{"TS", "PG"}, {"1", "Ibu kota?"}, {"A", "Jakarta"}, {"B", "Bandung"}, {"KJ", "A"}},
         {"1|Ibu kota?|[0 A Jakarta][1 B Bandung]|PG|key=A|idx=0|ans=0"}},
        {"PGX",
         {{"TS", "PGX"}, {"1", "Prima?"}, {"A", "2"}, {"B", "4"}, {"C", "5"}, {"KJ", "A, C"}},
         {"1|Prima?|[0 A 2][1 B 4][2 C 5]|PGX|key=A, C|idx=-1|ans=0,2"}},
        {"PGX with no key part naming an option keeps the key",
         {{"TS", "pgx"}, {"1", "?"}, {"A", "x"}, {"KJ", "F,G"}},
         {"1|?|[0 A x]|PGX|key=F,G|idx=-1|ans=F,G"}},
        {"BNR without a key row",
         {{"[ts]", "BNR"}, {"1", "Benar atau salah"}, {"Y", "satu"}, {"N", "dua"}, {"y", "tiga"}},
         {"1|Benar atau salah|[0 Y satu][1 N dua][2 Y tiga]|BNR|key=|idx=-1|ans=Y,N,Y"}},
        {"JDX",
         {{"TS", "JDX"},
          {"SOAL 4", "Pasangkan"},
          {"A1", "a"},
          {"B1", "b"},
          {"A2", "c"},
          {"B2", "d"},
          {"KJ", "A1-A2,B1-B2"}},
         {"4|Pasangkan|[0 A1 a][1 B1 b][2 A2 c][3 B2 "
          "d]|JDX|key=A1-A2,B1-B2|idx=-1|ans=A1-A2,B1-B2"}},
        {"ESY and an empty type",
         {{"TS", "ESY"}, {"No. 5", "Jelaskan"}, {"TS", ""}, {"6)", "Pilih"}, {"A", "x"}},
         {"5|Jelaskan||ESY|key=|idx=-1|ans=", "6|Pilih|[0 A x]|PG|key=|idx=-1|ans=0"}},
        {"continuations and unkeyed options",
         {{"TS", "PG"},
          {"1", "Baris satu"},
          {"", "baris dua"},
          {"catatan", "tambahan"},
          {"A", "x"},
          {"N", "lanjutan"},
          {"", "tanpa kunci"},
          {"F", "huruf F"},
          {"KD", "3.1"},
          {"ABS", "ya"}},
         {"1|Baris satu\nbaris dua\ntambahan|[0 A x lanjutan][1  tanpa kunci][-1 F huruf F]|PG|"
          "key=|idx=-1|ans=0"}},
        {"rows before the first TS are ignored; unknown codes pass through",
         {{"1", "lepas"}, {"TS", "mcq"}, {"1", "Soal"}},
         {"1|Soal||MCQ|key=|idx=-1|ans="}},
    };
    for (const auto& c : cases) {
        // The result holds either the questions or an error, so it must be checked before it is
        // dereferenced. ASSERT leaves the whole test at the first case that fails to parse.
        auto qs = ParseExtraordinaryCBT(rows(c.rows));
        ASSERT_TRUE(qs.has_value()) << c.name;
        EXPECT_EQ(briefs(*qs), c.want) << c.name;
    }
    // KD and ABS are not part of brief(), so they are read from the question itself. KD is kept as
    // written, while the ABS value is upper-cased.
    auto q = ParseExtraordinaryCBT(rows({{"TS", "PG"}, {"1", "x"}, {"KD", "3.1"}, {"ABS", "ya"}}));
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ((*q)[0].KD, "3.1");
    EXPECT_EQ((*q)[0].Randomize, "YA");
}

// Rows can also come from plain paragraphs, with the cells separated by bars or by a tab. The line
// without a separator adds nothing to the question before it.
TEST(TemplateParser, RowsDetectionAndFailures) {
    DocxContent paragraphs{
        {"|TS|PG|", "| 1 | Soal |", "A\tJakarta", "KJ\tA", "tanpa pemisah"}, {}, {}};
    ASSERT_TRUE(IsExtraordinaryCBT(paragraphs));
    auto qs = ParseExtraordinaryCBT(paragraphs);
    ASSERT_TRUE(qs.has_value());
    EXPECT_EQ(briefs(*qs), Strings{"1|Soal|[0 A Jakarta]|PG|key=A|idx=0|ans=0"});

    // Blanks and square brackets are stripped, inside and outside, and the rest is upper-cased,
    // which is how "[ts]" opens a block like "TS".
    EXPECT_EQ(cleanTag("  [ ts ] "), "TS");
    // The whole tag must match; starting with TS is not enough.
    EXPECT_FALSE(IsExtraordinaryCBT(rows({{"TSX", "PG"}})));
    // The two failures have different messages: no readable rows at all, or rows that hold no
    // question. In the second, the option row has no numbered row before it to belong to.
    EXPECT_EQ(ParseExtraordinaryCBT(DocxContent{}).error().message,
              "dokumen tidak memuat baris tabel yang dapat dibaca");
    EXPECT_EQ(ParseExtraordinaryCBT(rows({{"TS", "PG"}, {"A", "tanpa soal"}})).error().message,
              "tidak ada soal yang berhasil diekstraksi dari template Extraordinary CBT");
}

TEST(ParseDocument, ChoosesTheParser) {
    using P = ParseChoice::Parser;
    // In the first table the key B names the second option, "4", so the row counts as a question.
    // The second has the same outline, but "Budi" would be left with the single option "80", and
    // its last cell B would point at index 1, which does not exist.
    const Table questionTable = {{"No", "Soal", "A", "B", "Kunci"}, {"1", "2+2?", "3", "4", "B"}};
    const Table dataTable = {{"No", "Nama", "Nilai", "Predikat"}, {"1", "Budi", "80", "B"}};
    // Flattens the table row by row, so with five columns index 5 is the first cell of the second
    // row.
    auto cellParagraphs = [](const Table& t) {
        Strings out;
        for (const auto& r : t)
            for (const auto& c : r) out.push_back(c);
        return out;
    };
    // Builds a document where the cell texts appear among the paragraphs as well as in Tables.
    // Paragraphs and InTable run in parallel, one flag per paragraph, so both are pushed together.
    auto doc = [&](Strings outside, const Table& t, bool numberedCells = false) {
        DocxContent c;
        for (auto& p : outside) {
            c.Paragraphs.push_back(p);
            c.InTable.push_back(false);
        }
        Strings cells = cellParagraphs(t);
        // Index 5 is the number cell only for the five-column questionTable. The same cell is
        // changed in the stored table below, so both views of the document agree.
        if (numberedCells) cells[5] = "1.";
        for (auto& p : cells) {
            c.Paragraphs.push_back(p);
            c.InTable.push_back(true);
        }
        c.Tables.push_back(t);
        if (numberedCells) c.Tables[0][1][0] = "1.";
        return c;
    };
    // The count tells the outcomes apart as well as the parser does: dataTable after "Catatan"
    // falls back to one essay per paragraph, 1 + 8 cells = 9. The table with key "Z" names no
    // option either, but with no paragraphs to fall back on it is still read as a table.
    struct Case {
        std::string name;
        DocxContent content;
        P parser;
        std::size_t count;
    } cases[] = {
        {"a question table beats the essay fallback", doc({"Ulangan", "Petunjuk"}, questionTable),
         P::Tables, 1},
        {"also when its number cells read as numbered paragraphs",
         doc({"Ulangan"}, questionTable, true), P::Tables, 1},
        {"numbered questions outside keep the paragraphs (data table inside a question)",
         doc({"1. Perhatikan tabel", "A. Budi", "Kunci: A"}, questionTable), P::Paragraphs, 1},
        {"a table whose keys name no option is no question table", doc({"Catatan"}, dataTable),
         P::Paragraphs, 9},
        {"template first", rows({{"TS", "PG"}, {"1", "x"}}), P::Template, 1},
        {"no paragraph text at all reaches the tables",
         DocxContent{{}, {}, {{{"1", "Soal", "a", "b", "Z"}}}}, P::Tables, 1},
        {"nothing at all", DocxContent{}, P::Paragraphs, 0},
    };
    for (const auto& c : cases) {
        auto choice = ParseDocument(parser(), c.content);
        ASSERT_TRUE(choice.has_value()) << c.name;
        EXPECT_EQ(choice->parser, c.parser) << c.name;
        EXPECT_EQ(choice->questions.size(), c.count) << c.name;
    }
    // Once a TS row marks the document as a template, a template without questions is an error;
    // the other parsers are not tried.
    EXPECT_FALSE(ParseDocument(parser(), rows({{"TS", "PG"}})).has_value());
}

}  // namespace
}  // namespace kavaro::docxparser
