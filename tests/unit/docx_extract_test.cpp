// Word extraction: what a reader sees (joined runs, list labels, pictures, tables) and the
// refusal of hostile archives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docxparser/docx.hpp"
#include "docxparser/numbering.hpp"
#include "docxparser/question_parser.hpp"
#include "zip_writer.hpp"

namespace kavaro::docxparser {
namespace {

using testing::documentXml;
using testing::docxOf;
using testing::imageRels;
using testing::paragraphs;
using testing::ZipWriter;
using Strings = std::vector<std::string>;

// Keeps pictures in memory and names them in order: /uploads/p0.png, /uploads/p1.jpeg...
struct MemoryPictures : PictureStore {
    std::vector<std::pair<std::string, std::string>> saved;  // extension, data
    // Never returns nullopt, so a picture missing from a result was turned down by the extractor
    // and not by this store. The number is the size after the push less one, which makes the first
    // picture p0.
    std::optional<std::string> Save(std::string_view ext, std::string_view data) override {
        saved.emplace_back(ext, data);
        return "/uploads/p" + std::to_string(saved.size() - 1) + std::string(ext);
    }
};

// Paragraphs are compared as whole strings, so this has to match the extractor's tag byte for
// byte, attributes and spaces included.
std::string img(std::string_view address) {
    return R"(<img src=")" + std::string(address) +
           R"(" alt="Gambar Soal" class="max-h-72 max-w-full rounded-xl my-2 object-contain" />)";
}

std::string fixture(const std::string& name) {
    // Binary mode keeps the zip bytes unchanged on platforms that translate line ends. A file that
    // cannot be opened gives an empty string, which extraction then reports as a missing
    // word/document.xml.
    std::ifstream f(std::string(KAVARO_FIXTURES) + "/docx/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Pass pics to look at the saved pictures afterwards; without it they go to a store that ends with
// the call. A refusal is recorded as a failure and an empty content returned, so the calling test
// goes on to its own checks.
DocxContent extract(const std::string& docx, MemoryPictures* pics = nullptr) {
    MemoryPictures local;
    auto c = ExtractFromReader(docx, pics ? *pics : local);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message);
    return c ? *c : DocxContent{};
}

// The counterpart of extract for inputs that may be refused: it records no failure itself and
// returns the message, or "(no error)" when the document was read.
std::string errorOf(const std::string& docx) {
    MemoryPictures pics;
    auto c = ExtractFromReader(docx, pics);
    return c ? "(no error)" : c.error().message;
}

// A run holding one picture reference, fixed to rId1. Without a relationship of that id in the
// archive it refers to nothing.
const std::string kBlip = R"(<w:r><w:drawing><a:blip r:embed="rId1"/></w:drawing></w:r>)";

// An automatic label is joined to its text by a tab, while a number typed by the teacher keeps the
// space it was typed with. That difference shows in the expected lines which labels were computed:
// "2.\tHasil" against "4. Nomor".
TEST(DocxExtract, FixturesReadAsTheTeacherSeesThem) {
    struct Case {
        std::string file;
        Strings paragraphs;
    } cases[] = {
        // Runs split by spell-check marks, bookmarks, formatting, fields and tracked
        // changes join into the words a reader sees; deleted and moved-away text is gone.
        {"split_runs.docx",
         {"1. Ibu kota Indonesia adalah", "A. Jakarta", "B. Bandung", "Kunci: A",
          "2. Satu hari ada 24 jam", "A. Benar", "B. Salah", "Kunci: A"}},
        // Word lists: levels restart under each question, a start override restarts the
        // list, a typed number is kept, empty and bullet items show no label, a level with
        // lvlRestart 0 runs on, and numbering can come from the paragraph style.
        {"word_numbering.docx",
         {"Bagian pertama",
          "1.\tIbu kota Indonesia adalah",
          "A.\tJakarta",
          "B.\tBandung",
          "Kunci: A",
          "2.\tHasil dari 2 x 3 adalah",
          "A.\t5",
          "B.\t6",
          "i) catatan bertingkat",
          "Kunci: B",
          "4. Nomor yang diketik sendiri",
          "A.\tPilihan",
          "Bagian kedua (penomoran dimulai ulang)",
          "1.\tSoal setelah mulai ulang",
          "Butir berpoin tanpa label",
          "I.\tRomawi pertama",
          "a.\thuruf a",
          "II.\tRomawi kedua",
          "b.\thuruf b tidak diulang",
          "1.\tGaya daftar bernomor",
          "2.\tGaya daftar kedua"}},
        // LibreOffice lists.
        {"auto_numbering.docx",
         {"Penilaian Tengah Semester Bahasa Indonesia", "I.\tPILIHAN GANDA",
          "1.\tSinonim kata \"cerdas\" adalah", "A.\tpandai", "B.\tbodoh", "C.\tmalas", "Kunci: A",
          "2.\tAntonim kata \"tinggi\" adalah", "A.\tpanjang", "B.\trendah", "C.\tbesar",
          "D.\tjauh", "Kunci: B", "3.\tPerhatikan gambar berikut. Warna apakah itu?",
          img("/uploads/p0.png"), "A.\tmerah", "B.\thijau", "Kunci: A",
          "1.\tJelaskan arti peribahasa \"air beriak tanda tak dalam\"!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file gets a fresh picture store, so the numbering of saved pictures starts at p0
        // again.
        auto content = extract(fixture(c.file));
        EXPECT_EQ(content.Paragraphs, c.paragraphs);
    }
}

TEST(DocxExtract, PicturesStandAtTheirPlaceOnTheirOwnLines) {
    MemoryPictures pics;
    auto content = extract(fixture("pictures.docx"), &pics);
    // Four tags are drawn from three files: p0 appears in two paragraphs, p1 and p2 in one each.
    ASSERT_EQ(pics.saved.size(), 3u);  // red used twice is copied once
    EXPECT_EQ(pics.saved[0].first, ".png");
    // A line break separates a picture from text beside it in the same paragraph, and the spaces
    // of that text are kept, as in "berwarna \n". A picture alone in its paragraph gets no break,
    // nor does one at the end get a trailing one.
    const Strings want = {"1. Perhatikan gambar berikut.",
                          img("/uploads/p0.png"),
                          "Gambar di atas berwarna \n" + img("/uploads/p0.png") + "\n dan \n" +
                              img("/uploads/p1.png"),
                          "A. Merah",
                          "B. Biru",
                          "Kunci: A",
                          "2. Warna apakah ini?",
                          "A. \n" + img("/uploads/p2.png"),
                          "B. Hitam",
                          "Kunci: A"};
    EXPECT_EQ(content.Paragraphs, want);
    // InTable runs parallel to Paragraphs. Indexes 7 and 8 are the options "A." and "B. Hitam" of
    // the second question, the only two lines standing in a table.
    EXPECT_EQ(content.InTable, (std::vector<bool>{false, false, false, false, false, false, false,
                                                  true, true, false}));
}

// Targets resolve against the word/ folder, or against the archive root when they begin with a
// slash. Backslashes are accepted as separators, the extension is lowered, and a name without a
// plain extension is stored as .jpeg.
TEST(DocxExtract, PictureEntriesAndTheirNames) {
    struct Case {
        // target is what the relationship says, entry the name under which the bytes lie in the
        // zip. For etc/passwd the entry does exist, so a resolver that merely stopped at the root
        // on "../" would find it and keep it as .jpeg; climbing past the root must drop the
        // picture.
        std::string target, entry;
        std::string want;  // the address in the text, "" when the picture is left out
        std::string ext;
    } cases[] = {
        {"media/image1.png", "word/media/image1.png", "/uploads/p0.png", ".png"},
        {"media/IMAGE1.PNG", "word/media/IMAGE1.PNG", "/uploads/p0.png", ".png"},
        {"media/image", "word/media/image", "/uploads/p0.jpeg", ".jpeg"},
        {"../media/x.gif", "media/x.gif", "/uploads/p0.gif", ".gif"},
        {"/word/media/y.png", "word/media/y.png", "/uploads/p0.png", ".png"},
        {"..\\media\\z.png", "media\\z.png", "/uploads/p0.png", ".png"},
        // Nothing of a hostile name reaches the stored name beyond a plain extension.
        {"media/a.png&quot;onerror=x", "word/media/a.png\"onerror=x", "/uploads/p0.jpeg", ".jpeg"},
        {"media/../../../etc/passwd", "etc/passwd", "", ""},
        // Only picture types are kept: nothing a browser would run, nor formats it cannot show.
        {"media/evil.js", "word/media/evil.js", "", ""},
        {"media/page.HTML", "word/media/page.HTML", "", ""},
        {"media/style.css", "word/media/style.css", "", ""},
        {"media/image1.emf", "word/media/image1.emf", "", ""},
        {"media/photo.webp", "word/media/photo.webp", "/uploads/p0.webp", ".webp"},
        {"media/drawing.svg", "word/media/drawing.svg", "/uploads/p0.svg", ".svg"},
        {"http://example.invalid/a.png", "word/media/other.png", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string body = "<w:p><w:r><w:t>Soal</w:t></w:r>" + kBlip + "</w:p>";
        // The bytes are the word PICTURE, no real image, so the outcome of each case rests on the
        // names alone.
        auto docx = ZipWriter()
                        .add("word/document.xml", documentXml(body))
                        .add("word/_rels/document.xml.rels", imageRels({{"rId1", c.target}}))
                        .add(c.entry, "PICTURE")
                        .bytes();
        MemoryPictures pics;
        auto content = extract(docx, &pics);
        ASSERT_EQ(content.Paragraphs.size(), 1u);
        if (c.want.empty()) {
            EXPECT_TRUE(pics.saved.empty());
            // A dropped picture leaves no trace in the text, not even the line break that would
            // have set it apart.
            EXPECT_EQ(content.Paragraphs[0], "Soal");
        } else {
            ASSERT_EQ(pics.saved.size(), 1u);
            // The data must arrive unchanged, and the extension handed to the store includes its
            // dot.
            EXPECT_EQ(pics.saved[0], (std::pair<std::string, std::string>{c.ext, "PICTURE"}));
            EXPECT_EQ(content.Paragraphs[0], "Soal\n" + img(c.want));
        }
    }
}

// The relationships part is cut off in the middle of a tag. The image entry is present, so it is
// the unreadable part that costs the picture, and the document itself must still be read.
TEST(DocxExtract, DamagedRelationshipsLeaveTheTextWithoutPictures) {
    std::string body = "<w:p><w:r><w:t>Soal</w:t></w:r>" + kBlip + "</w:p>";
    auto docx = ZipWriter()
                    .add("word/document.xml", documentXml(body))
                    .add("word/_rels/document.xml.rels", "<Relationships><Relationship")
                    .add("word/media/image1.png", "PNG")
                    .bytes();
    MemoryPictures pics;
    EXPECT_EQ(extract(docx, &pics).Paragraphs, Strings{"Soal"});
    EXPECT_TRUE(pics.saved.empty());
}

TEST(DocxExtract, TablesAndCells) {
    auto cell = [](std::string inner) { return "<w:tc>" + inner + "</w:tc>"; };
    auto p = [](std::string t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; };
    // A row of two filled cells, a row of two empty ones, then a table without rows directly
    // followed by a paragraph outside any table.
    std::string body = "<w:tbl><w:tr>" + cell(p("satu") + p("dua")) + cell(p("x")) +
                       "</w:tr><w:tr>" + cell("<w:p/>") + cell("<w:p/>") +
                       "</w:tr></w:tbl><w:tbl></w:tbl>" + p("sesudah");
    auto content = extract(docxOf(body));
    // Text in a cell is listed among the paragraphs as well as in Tables. The empty paragraphs of
    // the second row add nothing here.
    EXPECT_EQ(content.Paragraphs, (Strings{"satu", "dua", "x", "sesudah"}));
    EXPECT_EQ(content.InTable, (std::vector<bool>{true, true, true, false}));
    ASSERT_EQ(content.Tables.size(), 1u);  // the table without rows is left out
    // Paragraphs of one cell are joined by a line break. Empty cells stay as empty strings, so a
    // column keeps its index in every row.
    EXPECT_EQ(content.Tables[0], (Table{{"satu\ndua", "x"}, {"", ""}}));
}

// In the first case w:tab occurs twice with different meanings: inside w:tabs it defines a tab
// stop and gives no text, inside a run it is a tab character. Only the second may reach the
// result.
TEST(DocxExtract, OnlyWhatAReaderSeesIsText) {
    struct Case {
        std::string name, body, want;
    } cases[] = {
        {"tabs and breaks",
         R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>)"
         R"(<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>)",
         "a\tb\nc"},
        {"field instructions",
         R"(<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>7</w:t></w:r></w:p>)", "7"},
        {"deleted text",
         R"(<w:p><w:r><w:t>Ja</w:t></w:r><w:del><w:r><w:delText>XX</w:delText></w:r></w:del>)"
         R"(<w:ins><w:r><w:t>karta</w:t></w:r></w:ins></w:p>)",
         "Jakarta"},
        {"moved text is read once",
         R"(<w:p><w:moveFrom><w:r><w:t>Bandung </w:t></w:r></w:moveFrom><w:r><w:t>Kota </w:t></w:r>)"
         R"(<w:moveTo><w:r><w:t>Bandung</w:t></w:r></w:moveTo></w:p>)",
         "Kota Bandung"},
        {"the fallback copy of alternate content",
         R"(<w:p><w:r><w:t>Soal </w:t></w:r><mc:AlternateContent><mc:Choice Requires="wps">)"
         R"(<w:r><w:t>kotak</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>kotak</w:t></w:r>)"
         R"(</mc:Fallback></mc:AlternateContent></w:p>)",
         "Soal kotak"},
        {"entities arrive decoded", R"(<w:p><w:r><w:t>a &lt; b &amp; c&#62;d</w:t></w:r></w:p>)",
         "a < b & c>d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract(docxOf(c.body)).Paragraphs, Strings{c.want});
    }
}

TEST(DocxExtract, NumberingLabels) {
    // Level 0 decimal "%1.", level 1 "%1.%2" shown legal, level 2 upper letters; num 2
    // restarts level 0 at 5; a Word 2010 custom format falls back to decimal.
    const std::string numbering =
        R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
        R"(<w:abstractNum w:abstractNumId="0">)"
        R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><mc:AlternateContent><mc:Choice Requires="w14">)"
        R"(<w:numFmt w:val="custom" w:format="001"/></mc:Choice><mc:Fallback><w:numFmt w:val="decimal"/>)"
        R"(</mc:Fallback></mc:AlternateContent><w:lvlText w:val="%1."/></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerRoman"/><w:lvlText w:val="%1.%2"/>)"
        R"(<w:isLgl/><w:suff w:val="space"/></w:lvl>)"
        R"x(<w:lvl w:ilvl="2"><w:start w:val="26"/><w:numFmt w:val="upperLetter"/><w:lvlText w:val="(%3)"/>)x"
        R"(<w:suff w:val="nothing"/></w:lvl>)"
        R"(</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
        R"(<w:num w:numId="2"><w:abstractNumId w:val="0"/><w:lvlOverride w:ilvl="0">)"
        R"(<w:startOverride w:val="5"/></w:lvlOverride></w:num></w:numbering>)";
    // Builds a paragraph in list num at level lvl. A num of 0 is Word's way of saying that the
    // paragraph has no numbering, which is why "soal" in the table below carries no label.
    auto p = [](int num, int lvl, std::string t) {
        return R"(<w:p><w:pPr><w:numPr><w:ilvl w:val=")" + std::to_string(lvl) +
               R"("/><w:numId w:val=")" + std::to_string(num) +
               R"("/></w:numPr></w:pPr><w:r><w:t>)" + t + "</w:t></w:r></w:p>";
    };
    // Old numbering kept by a tracked formatting change is not the paragraph's.
    const std::string changed =
        R"(<w:p><w:pPr><w:pPrChange><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/>)"
        R"(</w:numPr></w:pPr></w:pPrChange></w:pPr><w:r><w:t>tanpa nomor</w:t></w:r></w:p>)";
    // An automatically numbered "No" column shows its labels in empty cells.
    auto cell = [&](std::string inner) { return "<w:tc>" + inner + "</w:tc>"; };
    const std::string table =
        "<w:tbl><w:tr>" + cell(p(2, 0, "")) + cell(p(0, 0, "soal")) + "</w:tr></w:tbl>";
    // Both lists share abstract numbering 0 and so one counter per level. Level 0 runs 1, 2, then
    // 5 through the override of num 2, and num 1 goes on with 6. The paragraph with a typed "7)"
    // shows no label but still counts as 7, the empty one counts as 8, and the cell gets 9,
    // because the override restarts the list only once.
    std::string body = p(1, 0, "satu") + p(1, 1, "sub") + p(1, 2, "Z") + p(1, 2, "AA") +
                       p(1, 0, "dua") + changed + p(2, 0, "lima") + p(1, 0, "enam") +
                       p(1, 0, "7) sudah bernomor") + p(1, 1, "(b) huruf sendiri") +
                       p(7, 0, "tanpa definisi") + p(1, 0, "") + table;
    auto docx = ZipWriter()
                    .add("word/document.xml", documentXml(body))
                    .add("word/numbering.xml", numbering)
                    .bytes();
    // The separator after a label follows w:suff: a tab by default, a space at level 1, nothing at
    // level 2, hence "(Z)Z". Level 1 is lower Roman, yet isLgl turns its label into "1.1". Level 2
    // starts at 26, so Z is followed by AA. An empty cell shows its bare label, without the tab.
    EXPECT_EQ(extract(docx).Paragraphs,
              (Strings{"1.\tsatu", "1.1 sub", "(Z)Z", "(AA)AA", "2.\tdua", "tanpa nomor",
                       "5.\tlima", "6.\tenam", "7) sudah bernomor", "(b) huruf sendiri",
                       "tanpa definisi", "9.", "soal"}));
}

// A numbering part with one list (num 1) whose first level has this text, format and start.
std::string oneLevelNumbering(const std::string& lvlText, const std::string& format = "decimal",
                              int start = 1) {
    // The arguments are pasted into XML attributes as they are, so a quote, an ampersand or a
    // less-than sign in them would break the part.
    return R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
           R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val=")" +
           std::to_string(start) + R"("/><w:numFmt w:val=")" + format + R"("/><w:lvlText w:val=")" +
           lvlText +
           R"("/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/>)"
           R"(</w:num></w:numbering>)";
}

std::string numberedParagraph(const std::string& text) {
    // Refers to num 1 at level 0, the one list that oneLevelNumbering defines. The text is not
    // escaped either.
    return R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>)"
           R"(<w:r><w:t>)" +
           text + "</w:t></w:r></w:p>";
}

// Two limits are at work: one on the level text, which passes at 64 bytes and fails at 65, and one
// on the label drawn from it. A label over either limit is dropped whole, and the paragraph keeps
// its own text.
TEST(DocxExtract, ALabelIsAsLongAsARealOne) {
    std::string placeholders;  // 64 bytes that draw 32 counters
    for (int i = 0; i < 32; ++i) placeholders += "%1";
    struct Case {
        std::string name, lvlText, format;
        // In upperLetter the value 700 is one letter written 27 times, as (700 - 1) / 26 + 1 = 27.
        // Drawn 32 times that makes 864 characters from a level text that itself fits in 64 bytes.
        int start;
        std::string want;  // the first paragraph
    } cases[] = {
        {"a real label", "Soal %1.", "decimal", 1, "Soal 1.\tsatu"},
        {"64 bytes of level text", "%1" + std::string(62, '-'), "decimal", 1,
         "1" + std::string(62, '-') + "\tsatu"},
        // A million characters are not copied into every paragraph of the list.
        {"a million characters", std::string(1'000'000, 'x') + "%1.", "decimal", 1, "satu"},
        {"65 bytes of level text", "%1" + std::string(63, '-'), "decimal", 1, "satu"},
        // Short level text that draws a long label: 32 counters of 27 letters each.
        {"a short text drawing a long label", placeholders, "upperLetter", 700, "satu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        for (int i = 0; i < 100; ++i) body += numberedParagraph(i ? "lagi" : "satu");
        auto docx = ZipWriter()
                        .add("word/document.xml", documentXml(body))
                        .add("word/numbering.xml", oneLevelNumbering(c.lvlText, c.format, c.start))
                        .bytes();
        auto content = extract(docx);
        // An overlong label must not cost any paragraph, so all 100 are still there.
        ASSERT_EQ(content.Paragraphs.size(), 100u);
        EXPECT_EQ(content.Paragraphs[0], c.want);
    }
}

TEST(DocxExtract, EverythingTheDocumentBecomesCountsAgainstOneBudget) {
    // Taken from the default Limits so that the sizes below follow a changed budget. The message
    // names 4 MiB in words and has to be changed by hand along with it.
    const std::size_t budget = Limits{}.maxTextBytes;
    const std::string refusal = "teks dokumen melebihi batas 4 MiB";
    auto para = [](std::size_t n) { return paragraphs({std::string(n, 'a')}); };
    auto inCell = [](std::string inner) {
        return "<w:tbl><w:tr><w:tc>" + inner + "</w:tc></w:tr></w:tbl>";
    };
    // The same picture, referenced again and again: 60 bytes of XML, 130 of text each.
    std::string blips = "<w:p>";
    // The drawn tag is over 100 bytes long, so budget / 100 references, all in one paragraph,
    // together pass the budget although the picture is stored only once.
    for (std::size_t i = 0; i < budget / 100; ++i) blips += kBlip;
    blips += "</w:p>";
    const std::string picture =
        ZipWriter()
            .add("word/document.xml", documentXml(blips))
            .add("word/_rels/document.xml.rels", imageRels({{"rId1", "media/a.png"}}))
            .add("word/media/a.png", "PNG")
            .bytes();
    // Labels count too: text up to the budget, then a labelled paragraph.
    const std::string labelled =
        ZipWriter()
            .add("word/document.xml", documentXml(numberedParagraph(std::string(budget - 4, 'a')) +
                                                  numberedParagraph("b")))
            .add("word/numbering.xml", oneLevelNumbering("%1."))
            .bytes();

    // In the labelled document the texts alone come to budget - 4 + 1 bytes and would fit. The
    // labels "1." and "2.", each with its tab, add 3 bytes apiece and bring the total to budget +
    // 3.
    struct Case {
        std::string name, docx;
        // The pair with half the budget shows the double count: budget / 2 + 1 bytes fit once
        // outside a table, but in a cell they are kept twice, which makes budget + 2.
        bool refused;
    } cases[] = {
        {"text up to the budget", docxOf(para(budget)), false},
        {"one byte more", docxOf(para(budget + 1)), true},
        {"the budget spread over many paragraphs", docxOf([&] {
             std::string b;
             // Nine paragraphs of an eighth each come to 9/8 of the budget. None is too long by
             // itself, so the sum has to be kept across paragraphs.
             for (int i = 0; i < 9; ++i) b += para(budget / 8);
             return b;
         }()),
         true},
        {"a picture referenced over and over", picture, true},
        {"half the budget outside a table", docxOf(para(budget / 2 + 1)), false},
        {"half the budget in a cell (kept as paragraph and as cell)",
         docxOf(inCell(para(budget / 2 + 1))), true},
        {"labels", labelled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.docx), c.refused ? refusal : "(no error)");
    }
}

// Past Z the letter is repeated, not counted as in spreadsheet columns: 27 is AA and 28 is bb, not
// ab. Values too large for letters or Roman numerals fall back to plain decimal, as 4000 and
// 100000 show.
TEST(DocxExtract, CounterFormats) {
    struct Case {
        std::string format;
        int value;
        // nullopt stands for a format that draws no counter, which is different from an empty
        // label.
        std::optional<std::string> want;
    } cases[] = {
        {"decimal", 12, "12"},
        {"decimalZero", 7, "07"},
        {"upperLetter", 1, "A"},
        {"upperLetter", 27, "AA"},
        {"lowerLetter", 28, "bb"},
        {"upperRoman", 1994, "MCMXCIV"},
        {"lowerRoman", 4, "iv"},
        {"lowerRoman", 4000, "4000"},
        {"upperLetter", 100000, "100000"},
        {"bullet", 1, std::nullopt},
        {"ordinal", 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(formatCounter(c.format, c.value), c.want) << c.format;
}

// Each archive breaks one limit while staying inside those checked before it, so the message
// proves which check stopped it. The 30 MiB attribute and comment, for example, lie below the 32
// MiB allowed for the part and so reach the XML reader.
TEST(DocxExtract, HostileArchivesAreRefusedWithinBounds) {
    // Fully expanded, the entity gives only 10 x 8 x 10 = 800 characters, far below any size
    // limit. The refusal therefore comes from the declaration itself.
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">)"
        R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><w:document )" +
        std::string(testing::kW) +
        R"(><w:body><w:p><w:r><w:t>&c;</w:t></w:r></w:p></w:body></w:document>)";
    std::string deep;
    // The elements are never closed, but the depth limit of 256 is reached long before the end of
    // the input could be noticed.
    for (int i = 0; i < 100000; ++i) deep += "<w:sdt>";
    std::string manyParagraphs, manyCells = "<w:tbl><w:tr>";
    // One paragraph more than the 20000 allowed.
    for (int i = 0; i < 20001; ++i) manyParagraphs += "<w:p><w:r><w:t>a</w:t></w:r></w:p>";
    // One cell more than the 100000 allowed. The cells are empty, so they have to be counted even
    // though they add no text.
    for (int i = 0; i < 100001; ++i) manyCells += "<w:tc/>";
    const std::string empty = documentXml("");
    // The document up to where its body would close; the padded cases put their oversized token
    // here and close body and document themselves.
    const std::string bodyStart = empty.substr(0, empty.find("</w:body>"));
    ZipWriter many;
    many.add("word/document.xml", documentXml(""));
    // Counting from 1 makes 100000 entries in all, since word/document.xml is already one of them.
    for (int i = 1; i < 100000; ++i) many.add(std::to_string(i), "");

    struct Case {
        // Messages are compared in full. The column in the mismatched tag case counts from the
        // start of the part, so it shifts when the opening written by documentXml changes length.
        // The bomb claiming 3 GiB really holds 1 MiB, so there the header alone is enough for a
        // refusal. The picture bomb is 24 MiB, over the 20 MiB for a picture though under the 32
        // MiB for the document.
        std::string name, docx, error;
    } cases[] = {
        {"not a zip", "this is no archive", "failed to open docx zip archive: Not a zip archive"},
        {"empty file", "", "invalid docx file: word/document.xml not found"},
        {"no document part", ZipWriter().add("word/other.xml", "<x/>").bytes(),
         "invalid docx file: word/document.xml not found"},
        {"entity expansion", ZipWriter().add("word/document.xml", laughs).bytes(),
         "xml parsing error: document type declarations are not allowed"},
        {"deep nesting", ZipWriter().add("word/document.xml", documentXml(deep)).bytes(),
         "xml parsing error: elements nested deeper than 256"},
        {"mismatched tags",
         ZipWriter().add("word/document.xml", documentXml("<w:p></w:r>")).bytes(),
         "xml parsing error: mismatched tag at line 1 column 406"},
        {"bomb with honest header", ZipWriter().addZeros("word/document.xml", 64u << 20).bytes(),
         "invalid docx file: word/document.xml inflates beyond 32 MiB"},
        {"bomb claiming 3 GiB",
         ZipWriter().addZeros("word/document.xml", 1u << 20, 3ull << 30).bytes(),
         "invalid docx file: word/document.xml inflates beyond 32 MiB"},
        {"paragraphs past the budget",
         ZipWriter().add("word/document.xml", documentXml(manyParagraphs)).bytes(),
         "invalid docx file: more than 20000 paragraphs"},
        {"cells past the budget",
         ZipWriter().add("word/document.xml", documentXml(manyCells + "</w:tr></w:tbl>")).bytes(),
         "invalid docx file: more than 100000 table cells"},
        // Small files whose one token inflates to 30 MiB.
        {"one huge attribute",
         ZipWriter()
             .addPadded("word/document.xml", bodyStart + R"(<w:p w:rsidR=")", 'a', 30u << 20,
                        R"("/></w:body></w:document>)")
             .bytes(),
         "xml parsing error: a tag, attribute or comment longer than 1 MiB"},
        {"one huge comment",
         ZipWriter()
             .addPadded("word/document.xml", bodyStart + "<!--", 'c', 30u << 20,
                        "--></w:body></w:document>")
             .bytes(),
         "xml parsing error: a tag, attribute or comment longer than 1 MiB"},
        {"100,000 entries", many.bytes(),
         "invalid docx file: the archive holds 100000 entries (at most 10000)"},
        {"picture bomb",
         ZipWriter()
             .add("word/document.xml", documentXml(""))
             .add("word/_rels/document.xml.rels", imageRels({{"rId1", "media/a.png"}}))
             .addZeros("word/media/a.png", 24u << 20)
             .bytes(),
         "invalid docx file: word/media/a.png inflates beyond 20 MiB"},
    };
    // EXPECT rather than ASSERT, so one failing archive does not hide the results of those after
    // it.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.docx), c.error) << c.name;
}

TEST(DocxExtract, ABombWhoseHeaderLiesIsStoppedAtTheBudget) {
    // Well-formed text that inflates to 64 MiB while the header claims 1 KiB: inflating
    // stops at the budget, not at the real size.
    const std::string empty = documentXml("");
    // White space outside any run: markup the walk reads past, no text kept.
    const std::string start = empty.substr(0, empty.find("</w:body>")) + "<w:p>";
    // The last argument is the size written in the header. At 1024 bytes it passes any check of
    // the claimed size, so only counting the bytes as they are inflated can stop this one.
    auto docx = ZipWriter().addFilled("word/document.xml", start, ' ', 64u << 20, 1024).bytes();
    EXPECT_EQ(errorOf(docx), "invalid docx file: word/document.xml inflates beyond 32 MiB");
}

}  // namespace
}  // namespace kavaro::docxparser

namespace kavaro::docxparser {
namespace {

// What Word puts inside a paragraph (a picture, an equation, a manual line break, a tab, a
// field, a comment, a footnote) stays inside the question or option it stands in: each
// question still starts, ends and has its options and key where the teacher wrote them.
TEST(DocxExtract, ParagraphContentsKeepQuestionsOptionsAndKeysInPlace) {
    // Question and option A are checked by their beginning and end only, because the picture,
    // equation or break under test stands between them. The key is the index of the right option
    // as text: "0" for A, "1" for B.
    struct Expected {
        std::string textStarts, textEnds, optionAStarts, optionAEnds, optionB, key;
    };
    const std::vector<Expected> expected = {
        {"Perhatikan gambar", "ini.", "Gambar", "merah", "Biru", "0"},  // picture
        {"Nilai <math><msup><mi>x</mi><mn>2</mn></msup></math>", "untuk x = 3 adalah",
         "<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>", "bagian", "Sembilan",
         "1"},  // equation
        {"Baris pertama\nbaris kedua", "baris kedua", "Opsi\nlanjutan", "lanjutan", "Lain", "0"},
        {"Soal dengan tab", "Soal dengan tab", "Opsi dengan tab", "tab", "Kedua", "1"},  // tab
        {"Halaman 7", "memuat soal", "Di halaman 7", "7", "Tidak ada", "0"},             // field
        {"Soal yang dikomentari", "guru", "Opsi yang dikomentari", "dikomentari", "Opsi biasa",
         "1"},  // comment
        {"Soal bercatatan kaki", "di sini", "Opsi bercatatan", "bercatatan", "Opsi tanpa catatan",
         "0"},  // footnote
    };
    // The same document written by python-docx (as Word writes the XML) and by LibreOffice
    // Writer's own Word export.
    for (const char* name : {"paragraph_contents.docx", "paragraph_contents_writer.docx"}) {
        SCOPED_TRACE(name);
        MemoryPictures pics;
        const auto content = extract(fixture(name), &pics);
        // Goes one step past extraction and parses the paragraphs into questions, since a break in
        // the wrong place only shows when a question or option is cut there.
        auto parsed = ParseDocument(*NewDefaultQuestionParser(), content);
        ASSERT_TRUE(parsed.has_value());
        const auto& qs = parsed->questions;
        // Must stop the test on a mismatch, because the loop below indexes expected by the
        // position in qs.
        ASSERT_EQ(qs.size(), expected.size());
        for (std::size_t i = 0; i < qs.size(); ++i) {
            SCOPED_TRACE("question " + std::to_string(i + 1));
            const auto& q = qs[i];
            const auto& e = expected[i];
            EXPECT_EQ(q.Number, static_cast<std::int64_t>(i + 1));
            EXPECT_TRUE(q.QuestionText.starts_with(e.textStarts)) << q.QuestionText;
            EXPECT_TRUE(q.QuestionText.ends_with(e.textEnds)) << q.QuestionText;
            ASSERT_EQ(q.Options.size(), 2u) << q.OptionsJSON;
            EXPECT_EQ(q.Options[0].Key, "A");
            EXPECT_TRUE(q.Options[0].Text.starts_with(e.optionAStarts)) << q.Options[0].Text;
            EXPECT_TRUE(q.Options[0].Text.ends_with(e.optionAEnds)) << q.Options[0].Text;
            EXPECT_EQ(q.Options[1].Key, "B");
            // Option B holds plain text in every question, so it is compared whole; anything that
            // spilled over from option A or the next question would show here.
            EXPECT_EQ(q.Options[1].Text, e.optionB);
            EXPECT_EQ(q.CorrectAnswer, e.key);
        }
        // The picture of question 1 and of its option A (one entry, kept once).
        EXPECT_EQ(pics.saved.size(), 1u);
        // Both places must point to the same stored file, p0, and not to two copies of it.
        EXPECT_NE(qs[0].QuestionText.find(img("/uploads/p0.png")), std::string::npos);
        EXPECT_NE(qs[0].Options[0].Text.find(img("/uploads/p0.png")), std::string::npos);
        // Comments and footnotes live in their own parts: none of their text comes in.
        for (const auto& p : content.Paragraphs) {
            EXPECT_EQ(p.find("Periksa lagi"), std::string::npos) << p;
            EXPECT_EQ(p.find("Catatan"), std::string::npos) << p;
        }
    }
}

// A picture that cannot be kept is left out of the text, and the paragraph that held it
// is named, so that the teacher can be told where it went missing.
TEST(DocxExtract, PicturesThatCannotBeKeptAreNamedByTheirParagraph) {
    // Three ways a reference can end: rId1 names an entry that is not in the archive, rId2 is
    // kept, and rId3 exists but is of a type that is not kept.
    const std::string body =
        "<w:p><w:r><w:t>1. Lihat</w:t></w:r>" + kBlip + "</w:p>" +
        R"(<w:p><w:r><w:drawing><a:blip r:embed="rId2"/></w:drawing></w:r></w:p>)" +
        R"(<w:p><w:r><w:drawing><a:blip r:embed="rId3"/></w:drawing></w:r></w:p>)";
    const std::string docx =
        ZipWriter()
            .add("word/document.xml", documentXml(body))
            .add("word/_rels/document.xml.rels", imageRels({{"rId1", "media/gone.png"},
                                                            {"rId2", "media/ok.png"},
                                                            {"rId3", "media/drawing.emf"}}))
            .add("word/media/ok.png", "\x89PNG")
            .add("word/media/drawing.emf", "EMF")
            .bytes();
    const auto content = extract(docx);
    // The third paragraph held only the lost picture and disappears. The kept one is p0 although
    // it is referenced second, as a picture that fails never reaches the store and uses up no
    // number.
    EXPECT_EQ(content.Paragraphs, (Strings{"1. Lihat", img("/uploads/p0.png")}));
    // One entry for each lost picture, in document order, holding the text of its paragraph. An
    // empty string means that the paragraph had no other text to name it by.
    EXPECT_EQ(content.UnreadPictures, (Strings{"1. Lihat", ""}));
}

// Word equations arrive as MathML where they stood, and questions, options and keys
// around them are read as they were written.
TEST(DocxExtract, EquationsBecomeMathMLInTheirQuestionsAndOptions) {
    const auto content = extract(fixture("equations.docx"));
    auto parsed = ParseDocument(*NewDefaultQuestionParser(), content);
    ASSERT_TRUE(parsed.has_value());
    const auto& qs = parsed->questions;
    // Ends the test on a wrong count, because qs[3] and the lists of options and keys are indexed
    // below on the strength of it.
    ASSERT_EQ(qs.size(), 4u);
    const std::string half = "<mfrac><mn>1</mn><mn>2</mn></mfrac>";
    EXPECT_EQ(
        qs[0].QuestionText,
        "Hasil dari <math>" + half + "<mo>+</mo><mfrac><mn>1</mn><mn>3</mn></mfrac></math> adalah");
    EXPECT_EQ(qs[1].QuestionText,
              "Jika <math><msqrt><mi>x</mi></msqrt><mo>=</mo><mn>4</mn></math>, maka "
              "<math><msup><mi>x</mi><mn>2</mn></msup></math> sama dengan");
    // An equation standing in a paragraph of its own is joined to the question by a line break and
    // marked display="block", unlike those inside a sentence. The matrix becomes a table of two
    // rows between bracket operators.
    EXPECT_EQ(qs[3].QuestionText,
              "Determinan matriks berikut adalah\n<math display=\"block\"><mi>A</mi><mo>=</mo>"
              "<mrow><mo>[</mo><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>2</mn></mtd></mtr><mtr>"
              "<mtd><mn>3</mn></mtd><mtd><mn>4</mn></mtd></mtr></mtable><mo>]</mo></mrow></math>");
    // In mroot the base comes first and the degree second, so the option reads as the cube root of
    // 27. The function name sin stays one identifier, followed by the invisible function
    // application sign, which is written as a character reference.
    const std::vector<Strings> options = {
        {"<math><mfrac><mn>5</mn><mn>6</mn></mfrac></math>",
         "<math><mfrac><mn>2</mn><mn>5</mn></mfrac></math>"},
        {"<math><mroot><mn>27</mn><mn>3</mn></mroot></math>", "256"},
        {"<math><mi>H</mi><msub><mi>O</mi><mn>2</mn></msub></math>",
         "<math><msub><mi>H</mi><mn>2</mn></msub><mi>O</mi></math>"},
        {"-2",
         "<math><mrow><munderover><mo>\u2211</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow>"
         "<mi>n</mi></munderover><mi>i</mi></mrow><mo>+</mo><mrow><mi>sin</mi>"
         "<mo>&#x2061;</mo><mi>x</mi></mrow></math>"},
    };
    // The keys agree with the arithmetic: 1/2 + 1/3 is 5/6, option A; a root of 4 gives x = 16 and
    // x squared 256, option B; the determinant is 1 x 4 - 2 x 3 = -2, option A.
    const Strings keys = {"0", "1", "1", "0"};
    for (std::size_t i = 0; i < qs.size(); ++i) {
        SCOPED_TRACE("question " + std::to_string(i + 1));
        EXPECT_EQ(qs[i].Number, static_cast<std::int64_t>(i + 1));
        ASSERT_EQ(qs[i].Options.size(), 2u) << qs[i].OptionsJSON;
        EXPECT_EQ(qs[i].Options[0].Text, options[i][0]);
        EXPECT_EQ(qs[i].Options[1].Text, options[i][1]);
        EXPECT_EQ(qs[i].CorrectAnswer, keys[i]);
    }
}

// The less common structures, each against the MathML it must give: Word's defaults for
// absent properties, hidden parts, and text that must stay text.
TEST(DocxExtract, EquationStructuresAndTheirDefaults) {
    // Wraps text in a plain math run. It is not escaped, so the cases have to write markup
    // characters as entities, as in "3,14&lt;x".
    auto r = [](std::string t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; };
    // Each pair is an equation's content and the MathML expected inside the math element. Without
    // a w:chr the n-ary operator is an integral, whose limits go into msubsup, while the product
    // sign takes them under and over. An accent without a character is a circumflex. In a plain
    // run every letter is its own mi, so "lim" becomes three, and the space in normal text turns
    // into a no-break space that MathML will not collapse.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // a linear fraction, a fraction without a bar
        {R"(<m:f><m:fPr><m:type m:val="lin"/></m:fPr><m:num>)" + r("a") + "</m:num><m:den>" +
             r("b") + "</m:den></m:f>",
         "<mrow><mi>a</mi><mo>/</mo><mi>b</mi></mrow>"},
        {R"(<m:f><m:fPr><m:type m:val="noBar"/></m:fPr><m:num>)" + r("n") + "</m:num><m:den>" +
             r("k") + "</m:den></m:f>",
         R"(<mfrac linethickness="0"><mi>n</mi><mi>k</mi></mfrac>)"},
        // a root whose degree is empty is a square root
        {"<m:rad><m:deg/><m:e>" + r("2") + "</m:e></m:rad>", "<msqrt><mn>2</mn></msqrt>"},
        // round brackets by default; an empty character is none; separators between args
        {"<m:d><m:e>" + r("x") + "</m:e><m:e>" + r("y") + "</m:e></m:d>",
         "<mrow><mo>(</mo><mi>x</mi><mo>|</mo><mi>y</mi><mo>)</mo></mrow>"},
        {R"(<m:d><m:dPr><m:begChr m:val="{"/><m:endChr m:val=""/><m:sepChr m:val=","/>)"
         "</m:dPr><m:e>" +
             r("1") + "</m:e><m:e>" + r("2") + "</m:e></m:d>",
         "<mrow><mo>{</mo><mn>1</mn><mo>,</mo><mn>2</mn></mrow>"},
        // an integral keeps its limits beside it; an absent limit is left out
        {"<m:nary><m:sub>" + r("0") + "</m:sub><m:sup>" + r("1") + "</m:sup><m:e>" + r("x") +
             "</m:e></m:nary>",
         "<mrow><msubsup><mo>∫</mo><mn>0</mn><mn>1</mn></msubsup><mi>x</mi></mrow>"},
        {R"(<m:nary><m:naryPr><m:chr m:val="&#8719;"/><m:supHide m:val="1"/></m:naryPr>)"
         "<m:sub>" +
             r("k") + "</m:sub><m:sup/><m:e>" + r("a") + "</m:e></m:nary>",
         "<mrow><munder><mo>∏</mo><mi>k</mi></munder><mi>a</mi></mrow>"},
        // decimals stay one number; markup characters stay text; normal text stays words
        {r("3,14&lt;x") + R"(<m:r><m:rPr><m:nor/></m:rPr><m:t>cm persegi</m:t></m:r>)",
         "<mn>3,14</mn><mo>&lt;</mo><mi>x</mi><mtext>cm\u00A0persegi</mtext>"},
        // sub and superscript together, a limit below, an accent
        {"<m:sSubSup><m:e>" + r("x") + "</m:e><m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") +
             "</m:sup></m:sSubSup>",
         "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
        {"<m:limLow><m:e>" + r("lim") + "</m:e><m:lim>" + r("n→∞") + "</m:lim></m:limLow>",
         "<munder><mrow><mi>l</mi><mi>i</mi><mi>m</mi></mrow><mrow><mi>n</mi><mo>→</mo>"
         "<mi>∞</mi></mrow></munder>"},
        {"<m:acc><m:e>" + r("v") + "</m:e></m:acc>",
         "<mover accent=\"true\"><mi>v</mi><mo>̂</mo></mover>"},
    };
    for (const auto& [omml, mathml] : cases) {
        // The m prefix is declared on the paragraph itself, so these snippets do not depend on
        // which namespaces the document's root element carries.
        const std::string body =
            R"(<w:p xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"><m:oMath>)" +
            omml + "</m:oMath></w:p>";
        const auto content = extract(docxOf(body));
        // The equation must neither vanish nor be split, and the next line reads index 0, so a
        // wrong count ends the test here.
        ASSERT_EQ(content.Paragraphs.size(), 1u) << omml;
        EXPECT_EQ(content.Paragraphs[0], "<math>" + mathml + "</math>") << omml;
    }
}

}  // namespace
}  // namespace kavaro::docxparser
