/*
 * Checks the workbook reader on real files, on small packages built in memory and on files made to
 * exhaust it, then the writer by reading its output back. ReadFirstSheet is the common path: it
 * follows the workbook to its first sheet, resolves shared strings and returns rows of text.
 * rowsOf wraps it where reading should succeed and errorOf where it should fail. The refusals are
 * compared as whole messages, so rewording an error in the reader means changing the tables here.
 */
#include "ooxml/xlsx.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/csv.hpp"
#include "common/table.hpp"
#include "ooxml/xlsx_writer.hpp"
#include "zip_writer.hpp"

namespace kavaro::ooxml {
namespace {

using testing::sharedStringsXml;
using testing::sheetXml;
using testing::xlsxOf;
using testing::xlsxPackage;
using testing::ZipWriter;
using Rows = std::vector<SheetRow>;

// KAVARO_FIXTURES has to be defined by the build. A missing fixture comes back as an empty string,
// so it shows up as a failed read and not as a file error.
std::string fixture(const std::string& name) {
    std::ifstream f(std::string(KAVARO_FIXTURES) + "/xlsx/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Rows rowsOf(const std::string& xlsx) {
    auto r = ReadFirstSheet(xlsx);
    // gtest evaluates the streamed part only when the check fails, so error() is not touched on a
    // result that holds a value. The caller then gets empty rows and its comparison fails too.
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return r.value_or(Rows{});
}

// A workbook whose one sheet is xl/worksheets/sheet1.xml, without that part.
ZipWriter bareBook() {
    // The sheet's r:id leads to the relationship with that Id, whose target is relative to the
    // workbook's folder, xl. There is no _rels/.rels, so the reader has to look for the workbook
    // at its usual place.
    return ZipWriter()
        .add("xl/workbook.xml", "<workbook " + std::string(testing::kSheetNs) +
                                    R"(><sheets><sheet r:id="rId1"/></sheets></workbook>)")
        .add(
            "xl/_rels/workbook.xml.rels",
            R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)");
}

// A read that succeeds gives a text in angle brackets that matches none of the expected errors, so
// the failed comparison shows how many rows got through.
std::string errorOf(const std::string& xlsx, const SheetLimits& limits = {}) {
    auto r = ReadFirstSheet(xlsx, limits);
    return r ? "<read " + std::to_string(r->size()) + " rows>" : r.error().message;
}

TEST(XlsxReader, SpreadsheetFilesReadAsTheCsvTheyWereMadeFrom) {
    auto csvRows = csv::ReadAll(fixture("roster.csv"));
    // ASSERT, because the comparisons below dereference csvRows.
    ASSERT_TRUE(csvRows.has_value());
    // Calc writes shared strings and leaves empty cells out; openpyxl writes inline strings
    // and the whole numbers it was given as floats.
    for (const char* name : {"roster_calc.xlsx", "roster_openpyxl.xlsx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rowsOf(fixture(name)), *csvRows);
    }
    // Calc's CSV with ';' between fields reads the same once the separator is found.
    const std::string semicolons = fixture("roster_semicolon.csv");
    // Parsing with ';' proves little if detection is wrong, so the test stops here in that case.
    ASSERT_EQ(csv::DetectSeparator(semicolons), ';');
    EXPECT_EQ(csv::ReadAll(semicolons, ';').value_or(Rows{}), *csvRows);
}

TEST(XlsxReader, CellsReadAsText) {
    // Index 0 is Ani. Index 1 joins its two runs to Budi and drops the phonetic x. Index 2 keeps
    // the blanks around its text.
    const std::string shared =
        "<sst " + std::string(testing::kSheetNs) +
        "><si><t>Ani</t></si><si><r><t>Bu</t></r><r><t>di</t></r><rPh><t>x</t></rPh></si>"
        "<si><t xml:space=\"preserve\"> spasi </t></si></sst>";
    // rows is the XML placed inside the sheet and want the text expected from it. In the row of
    // escapes, _x005F_ stands for an underscore, and the _x0041_ it yields must not be decoded a
    // second time into A.
    struct Case {
        const char* name;
        std::string rows;
        Rows want;
    } cases[] = {
        {"shared strings, rich text without phonetic runs",
         R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)",
         {{"Ani", "Budi", " spasi "}}},
        {"numbers without a trailing fraction",
         R"(<row r="1"><c r="A1"><v>2024001</v></c><c r="B1" t="n"><v>2024001.0</v></c><c r="C1"><v>1.5</v></c><c r="D1"><v>1E3</v></c></row>)",
         {{"2024001", "2024001", "1.5", "1000"}}},
        {"empty cells by their column reference",
         R"(<row r="1"><c r="B1" t="s"><v>0</v></c><c r="E1"><v>7</v></c></row>)",
         {{"", "Ani", "", "", "7"}}},
        {"cells without a reference follow the one before",
         R"(<row><c r="C1"><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>)",
         {{"", "", "1", "2", "3"}}},
        {"rows padded to the widest, rows without text left out",
         R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"/><row r="3"><c r="A3" s="1"/><c r="B3" t="inlineStr"><is><t></t></is></c></row>)"
         R"(<row r="9"><c r="A9"><v>9</v></c><c r="C9"><v>3</v></c></row>)",
         {{"1", "", ""}, {"9", "", "3"}}},
        {"inline strings, formula results, booleans, errors",
         R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>Si</t></r><r><t>ti</t></r></is></c>)"
         R"(<c r="B1" t="str"><f>A1&amp;"!"</f><v>Siti!</v></c><c r="C1" t="b"><v>1</v></c>)"
         R"(<c r="D1" t="b"><v>0</v></c><c r="E1" t="e"><v>#N/A</v></c></row>)",
         {{"Siti", "Siti!", "TRUE", "FALSE", "#N/A"}}},
        {"escaped characters",
         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a_x000D_b_x005F_x0041_</t></is></c><c r="B1" t="str"><v>_x00e9_</v></c></row>)",
         {{"a\rb_x0041_", "\xC3\xA9"}}},
        {"columns past the 64th are not read",
         R"(<row r="1"><c r="BL1"><v>64</v></c><c r="BM1"><v>65</v></c><c r="XFD1"><v>1</v></c></row>)",
         {Rows::value_type(64)}},
        {"lower-case references", R"(<row r="1"><c r="b1"><v>2</v></c></row>)", {{"", "2"}}},
    };
    // The expected row starts as 64 empty cells, and its last one, BL (2 * 26 + 12 = 64), holds
    // the text. The index counts the cases above, so a case inserted before that one shifts it.
    cases[7].want[0][63] = "64";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(xlsxOf(c.rows, shared)), c.want);
    }
}

TEST(XlsxReader, NumberText) {
    // 3.1400000000000001 and 3.14 are the same double, so the short form is expected. A text is
    // converted only if the whole of it is a number: 12abc stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"2024001", "2024001"},
        {"2024001.0", "2024001"},
        {"-3", "-3"},
        {"-0", "0"},
        {"1E3", "1000"},
        {"0.1", "0.1"},
        {"3.1400000000000001", "3.14"},
        {"123456789012345", "123456789012345"},
        {"1e20", "1e+20"},
        {"1.5e-7", "1.5e-07"},
        {"abc", "abc"},
        {"12abc", "12abc"},
        {"", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(NumberText(in), want) << in;
}

TEST(XlsxReader, TheFirstSheetIsFoundThroughTheWorkbook) {
    const std::string relsNs =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // Ends inside the Type attribute on purpose. The places that use it add the last word of the
    // type, the closing quote and the other attributes.
    const std::string rel =
        R"(<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)";
    // The first sheet listed has the higher sheetId and the higher relationship number, so a
    // reader that went by either would pick the other one.
    const std::string workbook =
        "<workbook " + std::string(testing::kSheetNs) +
        R"(><sheets><sheet name="Siswa" sheetId="2" r:id="rId7"/><sheet name="Lain" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // The two sheets hold different texts, so reading the wrong one gives lain instead of pertama.
    const std::string one = sheetXml(R"(<row><c t="inlineStr"><is><t>lain</t></is></c></row>)");
    const std::string two = sheetXml(R"(<row><c t="s"><v>0</v></c></row>)");

    // The first sheet in the workbook's order is the one read, wherever its part lies,
    // with the shared strings its relationships name.
    auto moved =
        ZipWriter()
            .add("_rels/.rels", relsNs + rel +
                                    R"(officeDocument" Id="a" Target="/data/book.xml"/>)" +
                                    "</Relationships>")
            .add("data/book.xml", workbook)
            .add("data/_rels/book.xml.rels",
                 relsNs + rel + R"(worksheet" Id="rId1" Target="sheets/one.xml"/>)" + rel +
                     R"(worksheet" Id="rId7" Target="/data/sheets/../sheets/two.xml"/>)" + rel +
                     R"(sharedStrings" Id="rId9" Target="text.xml"/>)" + "</Relationships>")
            .add("data/sheets/one.xml", one)
            .add("data/sheets/two.xml", two)
            .add("data/text.xml", sharedStringsXml({"pertama"}))
            .bytes();
    // The target /data/sheets/../sheets/two.xml is absolute and has to be normalised before it
    // matches an entry name. The parentheses around Rows keep the preprocessor from splitting a
    // braced list at its commas.
    EXPECT_EQ(rowsOf(moved), (Rows{{"pertama"}}));

    // Without package relationships the workbook is read at its usual place, and without a
    // relationship to them the shared strings too.
    auto bare =
        bareBook()
            .add("xl/worksheets/sheet1.xml", sheetXml(R"(<row><c t="s"><v>0</v></c></row>)"))
            .add("xl/sharedStrings.xml", sharedStringsXml({"x"}))
            .bytes();
    EXPECT_EQ(rowsOf(bare), (Rows{{"x"}}));
}

TEST(XlsxReader, HostileFilesAreRefusedWithinBounds) {
    // Fully expanded, b would be only 80 characters. The refusal therefore rests on the document
    // type declaration itself and not on the size of the result.
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
        "<worksheet " +
        std::string(testing::kSheetNs) +
        "><sheetData><row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
    std::string deep;
    // The rows are never closed, so the depth limit has to act while reading, before the missing
    // end tags could be noticed.
    for (int i = 0; i < 1000; ++i) deep += "<row>";
    // One 1 KiB shared string in 17 rows of 64 cells: a small sheet that would hold more
    // text than the budget of 1 MiB.
    std::string amplified;
    // 17 rows of 64 cells make 1088 KiB of text. 16 rows would come to exactly 1024 KiB, which is
    // not more than the budget, so the last row is what tips it.
    for (int r = 0; r < 17; ++r) {
        amplified += "<row>";
        for (int c = 0; c < 64; ++c) amplified += R"(<c t="s"><v>0</v></c>)";
        amplified += "</row>";
    }
    std::string manyRows;
    // One row more than fewRows allows; the strings below likewise pass fewStrings by one.
    for (int r = 0; r < 1001; ++r) manyRows += "<row><c><v>1</v></c></row>";
    std::string manyStrings = "<sst>";
    for (int i = 0; i < 1001; ++i) manyStrings += "<si/>";
    manyStrings += "</sst>";
    ZipWriter manyEntries = xlsxPackage("");
    // These 1000 entries come on top of the four in the package itself, which gives the 1004 in
    // the expected message. They are empty, so the count alone causes the refusal.
    for (int i = 0; i < 1000; ++i) manyEntries.add("x/" + std::to_string(i), "");
    const std::string emptySheet = sheetXml("");
    // Cuts the sheet before its end tag and opens a text cell, so the filler added later lands
    // inside one text and the sheet never ends properly.
    const std::string sheetStart =
        emptySheet.substr(0, emptySheet.find("</sheetData>")) + R"(<row><c t="inlineStr"><is><t>)";
    // The workbook part exists but lists nothing, which must be reported differently from a
    // package that has no workbook.
    const std::string noSheets =
        "<workbook " + std::string(testing::kSheetNs) + "><sheets/></workbook>";
    // The budgets are the defaults but where a smaller one shows the same refusal faster.
    const SheetLimits smallSheet{.maxSheetBytes = 4u << 20};
    const SheetLimits smallText{.maxTextBytes = 1u << 20};
    const SheetLimits fewRows{.maxRows = 1000};
    const SheetLimits fewStrings{.maxSharedStrings = 1000};

    // limits comes last and has a default, so a case can leave it out. The column in the
    // mismatched tag case counts the text that sheetXml puts before the rows and moves if that
    // text changes. The 60 MiB attribute stays below the 64 MiB sheet budget, so only the limit on
    // a single tag can stop it.
    struct Case {
        std::string name, xlsx, error;
        SheetLimits limits = {};
    } cases[] = {
        {"not a zip", "NIS,Nama\n1,Ani\n", "failed to open xlsx zip archive: Not a zip archive"},
        {"a zip without a workbook (a .docx, an .ods)",
         ZipWriter().add("word/document.xml", "<w/>").bytes(),
         "invalid xlsx file: xl/workbook.xml not found (is this an Excel workbook?)"},
        {"a workbook without sheets", ZipWriter().add("xl/workbook.xml", noSheets).bytes(),
         "invalid xlsx file: the workbook has no sheet"},
        {"a sheet without its part", bareBook().bytes(),
         "invalid xlsx file: xl/worksheets/sheet1.xml not found"},
        {"entity expansion in the sheet",
         bareBook().add("xl/worksheets/sheet1.xml", laughs).bytes(),
         "xml parsing error in xl/worksheets/sheet1.xml: document type declarations are not "
         "allowed"},
        {"entity expansion in the shared strings",
         xlsxOf(
             "",
             R"(<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "a">]><sst><si><t>&a;</t></si></sst>)"),
         "xml parsing error in xl/sharedStrings.xml: document type declarations are not allowed"},
        {"deep nesting", xlsxOf(deep),
         "xml parsing error in xl/worksheets/sheet1.xml: elements nested deeper than 64"},
        {"mismatched tags", xlsxOf("<row></c>"),
         "xml parsing error in xl/worksheets/sheet1.xml: mismatched tag at line 1 column 228"},
        {"a shared string that does not exist",
         xlsxOf(R"(<row r="4"><c r="A4" t="s"><v>0</v></c><c r="B4" t="s"><v>7</v></c></row>)",
                sharedStringsXml({"a"})),
         "invalid xlsx file: cell B4 names shared string \"7\", which does not exist"},
        {"bomb claiming 3 GiB",
         bareBook().addZeros("xl/worksheets/sheet1.xml", 1u << 20, 3ull << 30).bytes(),
         "invalid xlsx file: xl/worksheets/sheet1.xml inflates beyond 64 MiB"},
        {"bomb whose header claims 1 KiB",
         bareBook().addFilled("xl/worksheets/sheet1.xml", sheetStart, ' ', 8u << 20, 1024).bytes(),
         "invalid xlsx file: xl/worksheets/sheet1.xml inflates beyond 4 MiB", smallSheet},
        {"one long shared string repeated",
         xlsxOf(amplified, sharedStringsXml({std::string(1 << 10, 'x')})),
         "invalid xlsx file: the cells hold more than 1 MiB of text", smallText},
        {"too many rows", xlsxOf(manyRows),
         "invalid xlsx file: the first sheet has more than 1000 rows", fewRows},
        {"too many shared strings", xlsxOf("", manyStrings),
         "xml parsing error in xl/sharedStrings.xml: more than 1000 shared strings", fewStrings},
        // A 62 KB file: one 60 MiB attribute in the streamed sheet, one of 2 MiB in the
        // shared strings (read whole).
        {"one huge attribute in the sheet",
         bareBook()
             .addPadded("xl/worksheets/sheet1.xml",
                        emptySheet.substr(0, emptySheet.find("</sheetData>")) + R"(<row r=")", '1',
                        60u << 20, R"("/></sheetData></worksheet>)")
             .bytes(),
         "xml parsing error in xl/worksheets/sheet1.xml: a tag, attribute or comment longer than "
         "1 MiB"},
        {"one huge attribute in the shared strings",
         xlsxOf("", std::string("<sst><si><t xml:space=\"") + std::string(2u << 20, 'p') +
                        "\">a</t></si></sst>"),
         "xml parsing error in xl/sharedStrings.xml: a tag, attribute or comment longer than "
         "1 MiB"},
        {"too many entries", manyEntries.bytes(),
         "invalid xlsx file: the archive holds 1004 entries (at most 1000)"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.xlsx, c.limits), c.error) << c.name;
}

TEST(XlsxReader, LooksLikeZip) {
    EXPECT_TRUE(LooksLikeZip(fixture("roster_calc.xlsx")));
    // An archive without entries begins with its end record and not with a file header, so both
    // signatures have to be recognised.
    EXPECT_TRUE(LooksLikeZip(ZipWriter().bytes()));  // an empty archive
    EXPECT_FALSE(LooksLikeZip(fixture("roster.csv")));
    // The two letters alone are too short for a signature.
    EXPECT_FALSE(LooksLikeZip("PK"));
    EXPECT_FALSE(LooksLikeZip(""));
}

// A written report reads back through the roster reader: figures as numbers, texts as
// typed; characters XML cannot carry become spaces, and an overlong text is cut on a
// character boundary.
TEST(XlsxWriter, WrittenTableReadsBack) {
    table::Table t;
    t.Header({"No", "Nama", "Nilai"});
    // A text that begins with = must come back as typed and not turn into a formula. 62.50 is
    // stored as a number, so its trailing zero is gone when it is read.
    t.Number(1).Text("=SUM(A1)").Number("62.50");
    t.EndRow();
    // The control character \x01 becomes a space while the line break stays, hence the blank
    // before the break in the expected text.
    t.Number(2).Text("Siti \xC3\x89lise\x01\nBaris").Number("-3");
    t.EndRow();
    // 31,999 letters and a two-byte letter make 32,001 bytes. Cutting after 32,000 would leave
    // half of the last letter, so all of it goes and 31,999 bytes remain.
    const std::string longText = std::string(31'999, 'a') + "\xC3\x89";  // the cut splits \xC3\x89
    // The last cell is empty, but the row still reads back with three cells because rows are
    // padded to the widest.
    t.Number(3).Plain(longText).Plain("");
    t.EndRow();
    auto bytes = WriteXlsx(t, "Rekap Nilai");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    auto rows = ReadFirstSheet(*bytes);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // Numbers come back as text, since the reader returns nothing but strings.
    EXPECT_EQ(*rows, (Rows{{"No", "Nama", "Nilai"},
                           {"1", "=SUM(A1)", "62.5"},
                           {"2", "Siti \xC3\x89lise \nBaris", "-3"},
                           {"3", std::string(31'999, 'a'), ""}}));
}

}  // namespace
}  // namespace kavaro::ooxml
