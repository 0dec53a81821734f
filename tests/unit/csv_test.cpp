/*
 * Checks the CSV reader and writer against tables of exact results and against each other, then a
 * fixed list of district names and its merging. Reading turns bytes into records, with the
 * separator found from the first non-empty line, and reports errors by line and column. Writing
 * goes the other way, and the sheet writer adds a guard to text that would start a formula. The
 * reader drops leading blanks and empty lines, which the writer must therefore protect with
 * quotes, so a change to one side has to be matched by the other.
 */
#include "common/csv.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "domain/districts.hpp"

namespace kavaro {
namespace {

using Records = std::vector<csv::Record>;

// An empty wantError selects the success path in the test, so a row that expects an error leaves
// want empty.
struct ReadCase {
    const char* name;
    std::string input;
    Records want;           // when wantError is empty
    std::string wantError;  // expected error message (exact)
};

TEST(CsvReader, Cases) {
    const std::vector<ReadCase> cases = {
        {"plain with trailing newline", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, ""},
        {"no trailing newline", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, ""},
        {"CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, ""},
        {"mixed line endings", "a,b\r\n1,2\n3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, ""},
        {"CR at end of input dropped", "a,b\r", {{"a", "b"}}, ""},
        {"lone CR inside a field kept", "a\rb,c\n", {{"a\rb", "c"}}, ""},
        {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, ""},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}, ""},
        {"only a doubled quote", "\"\"\"\",x", {{"\"", "x"}}, ""},
        {"LF inside quotes", "\"line1\nline2\",x\ny,z\n", {{"line1\nline2", "x"}, {"y", "z"}}, ""},
        {"CRLF inside quotes reads as LF", "\"a\r\nb\",c\r\n", {{"a\nb", "c"}}, ""},
        {"empty line inside quotes kept", "\"a\n\nb\"\n", {{"a\n\nb"}}, ""},
        {"empty quoted field", "\"\",x", {{"", "x"}}, ""},
        {"empty fields", ",,\n", {{"", "", ""}}, ""},
        {"trailing comma gives empty last field", "a,\nb,", {{"a", ""}, {"b", ""}}, ""},
        {"leading white space dropped", "  a,\tb,  \"c\"\n", {{"a", "b", "c"}}, ""},
        {"leading no-break space dropped",
         "\xC2\xA0"
         "a,b",
         {{"a", "b"}},
         ""},
        {"trailing white space kept", "a  ,b \n", {{"a  ", "b "}}, ""},
        {"spaces inside quotes kept", "\" a \",b", {{" a ", "b"}}, ""},
        {"empty lines skipped", "\n\na,b\n\r\n\n1,2\n\n", {{"a", "b"}, {"1", "2"}}, ""},
        {"blank line of spaces is one empty field", "a\n   \nb\n", {{"a"}, {""}, {"b"}}, ""},
        {"byte-order mark stripped",
         "\xEF\xBB\xBFnis,nama\n1,Ani\n",
         {{"nis", "nama"}, {"1", "Ani"}},
         ""},
        {"byte-order mark only", "\xEF\xBB\xBF", {}, ""},
        {"byte-order mark later is data",
         "a\n\xEF\xBB\xBF"
         "b",
         {{"a"},
          {"\xEF\xBB\xBF"
           "b"}},
         ""},
        {"empty input", "", {}, ""},
        {"only line breaks", "\n\r\n\n", {}, ""},
        {"header only", "username,full_name\n", {{"username", "full_name"}}, ""},
        {"UTF-8 kept byte for byte",
         "Siti Nur\xE2\x80\x99"
         "aini,Kab. Kudus\n",
         {{"Siti Nur\xE2\x80\x99"
           "aini",
           "Kab. Kudus"}},
         ""},

        {"fewer fields than the first record",
         "a,b,c\n1,2\n",
         {},
         "record on line 2: wrong number of fields (2, expected 3)"},
        {"more fields than the first record",
         "a\n1,2",
         {},
         "record on line 2: wrong number of fields (2, expected 1)"},
        {"line numbers count skipped empty lines",
         "a,b\n\n\n1\n",
         {},
         "record on line 4: wrong number of fields (1, expected 2)"},
        {"line numbers count lines inside quotes",
         "\"x\ny\",b\nc\n",
         {},
         "record on line 3: wrong number of fields (1, expected 2)"},
        {"bare quote in unquoted field",
         "a,b\"c\n",
         {},
         "parse error on line 1, column 4: bare quote (\") in unquoted field"},
        {"bare quote on a later line",
         "a,b\nx\"y,z",
         {},
         "parse error on line 2, column 2: bare quote (\") in unquoted field"},
        {"text after closing quote",
         "\"a\"b,c",
         {},
         "parse error on line 1, column 4: unexpected text after closing quote (\")"},
        {"space after closing quote",
         "\"a\" ,c",
         {},
         "parse error on line 1, column 4: unexpected text after closing quote (\")"},
        {"error in a record spanning lines",
         "\"a\nb\"x,c",
         {},
         "record on line 1; parse error on line 2, column 3: unexpected text after closing "
         "quote (\")"},
        {"columns count characters, not bytes",
         "\xC3\xA9,\"x\"y",
         {},
         "parse error on line 1, column 6: unexpected text after closing quote (\")"},
        {"unclosed quote",
         "a,\"bc\nd\n",
         {},
         "parse error on line 1, column 3: quoted field is not closed before the end of the "
         "input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = csv::ReadAll(c.input);
        if (c.wantError.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.wantError);
        }
    }
}

TEST(CsvReader, SemicolonSeparatedFiles) {
    struct Case {
        const char* name;
        std::string input;
        char separator;  // what the first line shows
        Records want;
    };
    // Semicolons must outnumber commas outside quotes: "1;Budi, S.Pd;7A" has two against one.
    // "a;b,c" has one of each and stays with the comma, so its first field is "a;b".
    const std::vector<Case> cases = {
        {"semicolons", "nis;nama\n1;Ani\n", ';', {{"nis", "nama"}, {"1", "Ani"}}},
        {"commas stay data", "nis;nama\n1;Ani, S.Pd\n", ';', {{"nis", "nama"}, {"1", "Ani, S.Pd"}}},
        {"quoted semicolon", "nis;nama\n1;\"A;B\"\n", ';', {{"nis", "nama"}, {"1", "A;B"}}},
        {"more semicolons than commas", "1;Budi, S.Pd;7A\n", ';', {{"1", "Budi, S.Pd", "7A"}}},
        {"separators inside quotes do not count", "\"a;b;c\",x\n", ',', {{"a;b;c", "x"}}},
        {"first non-empty line decides", "\r\n\nnis;nama\n", ';', {{"nis", "nama"}}},
        {"a quoted line break stays in the first record",
         "\"a\nb\";c;d\n",
         ';',
         {{"a\nb", "c", "d"}}},
        {"a tie keeps the comma", "a;b,c\n", ',', {{"a;b", "c"}}},
        {"one column", "12345\n", ',', {{"12345"}}},
        {"empty", "", ',', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv::DetectSeparator(c.input), c.separator);
        // The text is read with the separator from the table, not the detected one, so the two
        // checks do not depend on each other.
        auto got = csv::ReadAll(c.input, c.separator);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(*got, c.want);
    }
    // Format errors read the same with either separator.
    auto bad = csv::ReadAll("a;b\n1\n", ';');
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "record on line 2: wrong number of fields (1, expected 2)");
    bad = csv::ReadAll("a;\"b\"c\n", ';');
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message,
              "parse error on line 1, column 6: unexpected text after closing quote (\")");
}

// What one reading keeps is bounded: fields per record refuse, records stop the reading.
TEST(CsvReader, Limits) {
    const csv::ReadLimits limits{.maxFields = 3, .maxRecords = 2};
    // Reaching maxRecords is no error: g,h,i is left out and the result looks like a complete
    // reading.
    auto ok = csv::ReadAll("a,b,c\nd,e,f\ng,h,i\n", ',', limits);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(*ok, (Records{{"a", "b", "c"}, {"d", "e", "f"}}));
    struct Case {
        std::string text, error;
    } cases[] = {
        {"a,b,c,d\n", "record on line 1: more than 3 fields"},
        {"a,b,c\n\n\"x\ny\",b,c,\n", "record on line 3: more than 3 fields"},
        {std::string(1u << 20, ','), "record on line 1: more than 3 fields"},
    };
    for (const auto& c : cases) {
        auto r = csv::ReadAll(c.text, ',', limits);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message, c.error);
    }
}

struct WriteCase {
    const char* name;
    std::vector<std::string> fields;
    std::string want;
};

TEST(CsvWriter, QuotesOnlyWhereNeeded) {
    // Besides commas, quotes and line breaks, a leading blank needs quotes because the reader
    // drops it; a trailing one is kept and needs none. A single empty field would leave an empty
    // line, which the reader skips, so it is written as a pair of quotes.
    const std::vector<WriteCase> cases = {
        {"plain", {"No", "NIS / Username", "75.00"}, "No,NIS / Username,75.00\n"},
        {"comma", {"a,b", "c"}, "\"a,b\",c\n"},
        {"quote doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {"line feed", {"a\nb", "c"}, "\"a\nb\",c\n"},
        {"carriage return", {"a\rb"}, "\"a\rb\"\n"},
        {"leading space", {" a", "b"}, "\" a\",b\n"},
        {"leading tab", {"\ta"}, "\"\ta\"\n"},
        {"leading no-break space",
         {"\xC2\xA0"
          "a"},
         "\"\xC2\xA0"
         "a\"\n"},
        {"trailing space not quoted", {"a ", "b"}, "a ,b\n"},
        {"empty fields not quoted", {"", "x", ""}, ",x,\n"},
        {"single empty field quoted so the line is not empty", {""}, "\"\"\n"},
        {"no fields", {}, "\n"},
        // Readers that split on ";" or tabs keep such a field whole only in quotes.
        {"semicolon", {"a;b", "c"}, "\"a;b\",c\n"},
        {"inner tab", {"a\tb"}, "\"a\tb\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        csv::Writer w;
        w.WriteRecord(c.fields);
        EXPECT_EQ(w.str(), c.want);
    }
}

TEST(CsvWriter, ByteOrderMarkAndLineEndings) {
    csv::Writer lf;
    lf.WriteRaw(csv::kUtf8Bom);
    lf.WriteRecord({"No", "Teks Soal"});
    lf.WriteRecord({"1", "a\r\nb"});
    EXPECT_EQ(lf.Take(), "\xEF\xBB\xBFNo,Teks Soal\n1,\"a\r\nb\"\n");

    csv::Writer crlf(csv::LineEnding::CRLF);
    crlf.WriteRecord({"a", "b"});
    crlf.WriteRecord(std::vector<std::string_view>{"c", "d e"});
    EXPECT_EQ(crlf.str(), "a,b\r\nc,d e\r\n");
}

// Free text that a spreadsheet would run as a formula is written to show as text; what the
// system writes itself (numbers, "-", dates) stays as it is.
TEST(CsvWriter, SpreadsheetTextGuardsFormulas) {
    // The guard is an apostrophe before the piece, even before its leading blanks: " -1" becomes
    // "' -1". Spaces and quotes are skipped in looking for = + - @, tab or CR. A sign further
    // inside, as in "Budi = Andi", is left alone.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+62 812", "'+62 812"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"Budi = Andi", "Budi = Andi"},
        {"'quoted", "'quoted"},
        {"", ""},
        // Spreadsheets that split on ";" start a cell after each one, quotes or not.
        {"Budi;=HYPERLINK(\"http://x\");x", "Budi;'=HYPERLINK(\"http://x\");x"},
        {"a; -1;b;+2", "a;' -1;b;'+2"},
        {"a;\"=1+1\"", "a;'\"=1+1\""},
        {" @x", "' @x"},
        {"a;b; c;", "a;b; c;"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(csv::SpreadsheetText(in), want) << in;

    csv::SheetWriter w;
    w.Header({"Nama", "Nilai"});
    // Text puts its value through the guard and Plain does not, so a negative number keeps its
    // bare minus sign.
    w.Text("=1+1").Plain("-1.50");
    w.EndRecord();
    w.Text("\rA").Plain("-");
    w.EndRecord();
    // Header puts the byte-order mark first. In the last record the guard is added first, and the
    // quotes that the CR calls for go around the result.
    EXPECT_EQ(w.Take(), "\xEF\xBB\xBFNama,Nilai\n'=1+1,-1.50\n\"'\rA\",-\n");
}

// However a spreadsheet splits the download (on "," with quotes, or on ";" ignoring them), no
// piece of a text cell it sees starts a formula, and the "," reading gives the text back.
TEST(CsvWriter, NoReaderSeesAFormula) {
    // No name holds a line feed, so one record is one line for the loop that splits on semicolons.
    const std::vector<std::string> names = {"Budi;=HYPERLINK(\"http://x\");x",
                                            "=1+1",
                                            "A;\t=2",
                                            "\"q\";  \"@SUM(A1)\"",
                                            "-3;-4",
                                            "tab\there",
                                            "semi;colon"};
    csv::SheetWriter w;
    w.Header({"No", "Nama", "Nilai"});
    for (const auto& n : names) {
        w.Plain("1").Text(n).Plain("-2.50");
        w.EndRecord();
    }
    const std::string out = w.Take();

    auto back = csv::ReadAll(out);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& cell = (*back)[i + 1][1];
        EXPECT_EQ(cell, csv::SpreadsheetText(names[i]));
        // Written in quotes: a cell of its own for readers that split on ";" or tabs with them.
        std::string quoted = "\"";
        // Builds the cell as it must stand in the file, with inner quotes doubled; the closing
        // quote is added in the search.
        for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        if (names[i].find_first_of(";\t\"") != std::string::npos) {
            // The search includes the neighbouring cells 1 and -2.50, so it finds the whole record
            // and not a chance match inside other text.
            EXPECT_NE(out.find("\n1," + quoted + "\",-2.50\n"), std::string::npos) << names[i];
        }
    }

    // A ";" reader: a quote counts only at the start of a piece.
    std::size_t lineStart = out.find('\n') + 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t end = out.find('\n', lineStart);
        const std::string line = out.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        std::size_t from = 0;
        // The loop ends at the break once no semicolon is left. The first piece is passed over,
        // since it starts with the number column's "1,".
        for (bool first = true;; first = false) {
            const std::size_t semi = line.find(';', from);
            // With no semicolon left, semi is npos and the count is huge; substr then stops at the
            // end of the line.
            std::string piece = line.substr(from, semi - from);
            if (!first) {
                const auto at = piece.find_first_not_of(" \"");
                // A piece of nothing but spaces and quotes gives npos, and that is tested first so
                // piece[at] is not read. For the name "-3;-4" the second piece starts with the
                // apostrophe and passes.
                EXPECT_TRUE(at == std::string::npos ||
                            std::string_view("=+-@\t\r").find(piece[at]) == std::string::npos)
                    << names[i] << ": " << piece;
            }
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
    }
}

// Whatever the writer produces, the reader must give back unchanged.
TEST(CsvWriter, ReadsBackUnchanged) {
    // Three fields in each record, as the reader refuses differing counts. None of the texts
    // contains CR LF, which the reader would turn into LF inside quotes.
    const Records records = {
        {"No", "Nama", "Catatan"},
        {"1", " leading space", "trailing space "},
        {"2", "quote \" inside", "\"quoted\""},
        {"3", "multi\nline\n", "comma, inside"},
        {"4", "", "\t"},
        {"5", "\xC2\xA0nbsp", "Kab. Banyumas"},
    };
    for (auto ending : {csv::LineEnding::LF, csv::LineEnding::CRLF}) {
        csv::Writer w(ending);
        w.WriteRaw(csv::kUtf8Bom);
        for (const auto& r : records) w.WriteRecord(r);
        auto back = csv::ReadAll(w.str());
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, records);
    }

    // One column is the hard case: the empty second record must be written as a quoted empty
    // field, or the reader would skip its line and return one record.
    csv::Writer single;
    single.WriteRecord({"x"});
    single.WriteRecord({""});
    auto back = csv::ReadAll(single.str());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, (Records{{"x"}, {""}}));
}

// Changes ASCII letters alone and leaves other bytes as they are, whatever the locale.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

TEST(Districts, FixedListHas35DistinctNames) {
    ASSERT_EQ(domain::kFixedDistricts.size(), 35u);
    std::set<std::string> seen;
    for (auto d : domain::kFixedDistricts) {
        EXPECT_FALSE(d.empty());
        // insert reports false for a name already in the set. Names are compared in lower case
        // because MergeDistricts also treats spellings that differ in letter case as one.
        EXPECT_TRUE(seen.insert(lower(std::string(d))).second) << "duplicate: " << d;
    }
    EXPECT_EQ(domain::kFixedDistricts.front(), "Kab. Banjarnegara");
    EXPECT_EQ(domain::kFixedDistricts[28], "Kab. Wonosobo");
    EXPECT_EQ(domain::kFixedDistricts[29], "Kota Magelang");
    EXPECT_EQ(domain::kFixedDistricts.back(), "Kota Tegal");
}

TEST(Districts, MergeKeepsFixedOrderAndAddsNewNamesOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> fromStudents;
        std::vector<std::string> wantAppended;
    };
    // The result is the 35 fixed names plus the new ones. "Kab. X", "kab. x" and "KAB. X" add one
    // name, for 36. Two blanks in "Kota  Tegal" make it differ from the fixed "Kota Tegal", so it
    // is added.
    const std::vector<Case> cases = {
        {"no students", {}, {}},
        {"fixed names in another letter case are not added",
         {"KOTA SEMARANG", "kab. pati", "Kota Tegal"},
         {}},
        {"new names appended in the given order",
         {"Kab. Luar", "Pusat / Wilayah", "Umum"},
         {"Kab. Luar", "Pusat / Wilayah", "Umum"}},
        {"first spelling of a new name wins", {"Kab. X", "kab. x", "KAB. X"}, {"Kab. X"}},
        {"empty values skipped", {"", "Kab. Y"}, {"Kab. Y"}},
        {"differences other than letter case count",
         {"Kota Semarang ", "Kota  Tegal"},
         {"Kota Semarang ", "Kota  Tegal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = domain::MergeDistricts(c.fromStudents);
        ASSERT_EQ(got.size(), 35u + c.wantAppended.size());
        // A student's "KOTA SEMARANG" must not replace the fixed spelling, so the first 35 names
        // are compared exactly.
        for (std::size_t i = 0; i < 35; ++i) EXPECT_EQ(got[i], domain::kFixedDistricts[i]);
        EXPECT_EQ(std::vector<std::string>(got.begin() + 35, got.end()), c.wantAppended);
    }
}

}  // namespace
}  // namespace kavaro
