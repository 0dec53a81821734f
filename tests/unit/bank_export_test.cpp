// Writing a bank back out in the tagged template: the rows each stored question becomes, its
// rich text as Word runs, and the pieces of the document writer that must not go wrong
// (XML text, picture sizes).
#include "usecase/bank_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ooxml/docx_writer.hpp"

using namespace kavaro;
using usecase::TemplateRow;
namespace docx = ooxml::docx;

namespace {

repository::Question question(std::string type, std::string options, std::string answer) {
    repository::Question q;
    q.QuestionType = std::move(type);
    q.QuestionText = "Soal";
    q.Options = std::move(options);
    q.CorrectAnswer = std::move(answer);
    return q;
}

// The runs as one readable text: pictures as [#n], formatting as markers.
std::string shown(const std::vector<docx::Run>& runs) {
    // Formatting letters come in a fixed order, so a bold italic "b" reads {bi:b}. Plain runs get
    // no marker, so a border between two of them does not show.
    std::string out;
    for (const auto& r : runs) {
        if (r.picture >= 0) {
            out += "[#" + std::to_string(r.picture) + "]";
            continue;
        }
        std::string marks;
        if (r.bold) marks += "b";
        if (r.italic) marks += "i";
        if (r.underline) marks += "u";
        if (r.script == docx::Run::Script::Sub) marks += "_";
        if (r.script == docx::Run::Script::Super) marks += "^";
        out += marks.empty() ? r.text : "{" + marks + ":" + r.text + "}";
    }
    return out;
}

}  // namespace

TEST(BankExport, KeysAreWrittenAsTheImportReadsThemBack) {
    struct Case {
        const char* name;
        repository::Question q;
        std::vector<TemplateRow> tail;  // the rows after TS and the question text
        const char* code;
    };
    const std::string abc =
        R"([{"key":"A","text":"a"},{"key":"B","text":"b"},{"key":"C","text":"c"}])";
    // Stored indexes count from 0: "2" is C, and "A, 2" becomes A,C. In BNR the option tags are
    // the verdicts, so "B,S" turns into Y and N. A single verdict for two statements does not fit
    // and is kept. In URT the keys N, AB and the empty one give empty tags.
    const std::vector<Case> cases = {
        {"letter key",
         question("PG", abc, "B"),
         {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"KJ", "B"}},
         "PG"},
        {"index key",
         question("multiple_choice", abc, "2"),
         {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"KJ", "C"}},
         "PG"},
        {"no key: no key row",
         question("PG", abc, " "),
         {{"A", "a"}, {"B", "b"}, {"C", "c"}},
         "PG"},
        {"PGX mixed forms",
         question("PGX", abc, "A, 2"),
         {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"KJ", "A,C"}},
         "PGX"},
        {"BNR verdicts in other spellings",
         question("BNR", R"([{"key":"0","text":"p"},{"key":"1","text":"q"}])", "B,S"),
         {{"Y", "p"}, {"N", "q"}, {"KJ", "Y,N"}},
         "BNR"},
        {"BNR key it cannot read stays as written",
         question("BNR", R"([{"key":"0","text":"p"},{"key":"1","text":"q"}])", "Y"),
         {{"Y", "p"}, {"Y", "q"}, {"KJ", "Y"}},
         "BNR"},
        {"matching keys kept",
         question("JDX", R"([{"key":"a1","text":"x"},{"key":"A2","text":"y"}])", "A1-A2"),
         {{"A1", "x"}, {"A2", "y"}, {"KJ", "A1-A2"}},
         "JDX"},
        {"keys that would not read as options go untagged",
         question("URT",
                  R"([{"key":"N","text":"x"},{"key":"","text":"y"},{"key":"AB","text":"z"}])", "x"),
         {{"", "x"}, {"", "y"}, {"", "z"}, {"KJ", "x"}},
         "URT"},
        {"essay rubric as written",
         question("essay", "", "Poin 1\nPoin 2"),
         {{"KJ", "Poin 1\nPoin 2"}},
         "ESY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = usecase::QuestionTemplateRows(c.q, 7);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0], (TemplateRow{"TS", c.code}));
        EXPECT_EQ(rows[1], (TemplateRow{"7", "Soal"}));
        EXPECT_EQ(std::vector<TemplateRow>(rows.begin() + 2, rows.end()), c.tail);
    }
}

TEST(BankExport, ManyChoicesSkipTheLettersThatMeanTrueAndFalse) {
    // All 27 options have the key "x", so the tags must come from the position: 0 gives A, 12
    // gives M, and 13 and 24 would be N and Y.
    std::string options = "[";
    for (int i = 0; i < 27; ++i)
        options += std::string(i ? "," : "") + R"({"key":"x","text":")" + std::to_string(i) + "\"}";
    options += "]";
    auto rows = usecase::QuestionTemplateRows(question("PG", options, "M"), 1);
    ASSERT_EQ(rows.size(), 2u + 27u + 1u);
    EXPECT_EQ(rows[2 + 12].tag, "M");
    EXPECT_EQ(rows[2 + 13].tag, "");  // N
    EXPECT_EQ(rows[2 + 14].tag, "O");
    EXPECT_EQ(rows[2 + 24].tag, "");  // Y
    EXPECT_EQ(rows[2 + 26].tag, "");  // past Z
    // "M" is the option at index 12. The key is written as that index here, while the short lists
    // above get a letter.
    EXPECT_EQ(rows.back(), (TemplateRow{"KJ", "12"}));
}

TEST(BankExport, RichTextAsRuns) {
    // Pictures resolve to their order of first sight; "/missing.png" cannot be had.
    std::vector<std::string> seen;
    // The list of seen pictures is shared by all cases, so the order of the table matters: /a.png
    // gets 0 and /b.png then 1. A result of -1 leaves the tag as text. The casts to int keep one
    // return type, which the lambda's deduction needs.
    auto resolve = [&](std::string_view a) {
        if (a == "/missing.png") return -1;
        if (auto it = std::find(seen.begin(), seen.end(), a); it != seen.end())
            return static_cast<int>(it - seen.begin());
        seen.emplace_back(a);
        return static_cast<int>(seen.size() - 1);
    };
    // Decoding the &lt; of "&lt;b&gt;" would make a tag, so it stays, while the &gt; after it is
    // decoded. &amp;lt; stays too, since it would become &lt; and then read as "<". In "2 &lt; 3"
    // no tag can arise and the sign is decoded.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"plain\ntwo lines", "plain\ntwo lines"},
        {"<b>tebal</b> <i>miring</i> <u>garis</u> H<sub>2</sub>O x<sup>2</sup>",
         "{b:tebal} {i:miring} {u:garis} H{_:2}O x{^:2}"},
        {"<strong>a<em>b</em></strong>", "{b:a}{bi:b}"},
        // Line feeds count only without block markup, as the pages show them.
        {"<p>satu\ndua</p><p>tiga</p>", "satu dua\ntiga"},
        {"a<br>b<br/>c", "a\nb\nc"},
        // A picture stands on its own line: the breaks beside it are the import's to add.
        {"lihat\n<img src=\"/a.png\" alt=\"x\">\nlalu", "lihat[#0]lalu"},
        {"lihat\n\n<img src='/a.png'>", "lihat\n[#0]"},
        {"![peta](/b.png) di sini", "[#1] di sini"},
        {"<img src=\"/missing.png\">", "<img src=\"/missing.png\">"},
        // References are decoded unless the text would read as markup again.
        {"2 &lt; 3 &amp; 4 &gt; 1 &#65;&#x42; &nbsp;", "2 < 3 & 4 > 1 AB \u00A0"},
        {"tag &lt;b&gt; dan &amp;lt;", "tag &lt;b> dan &amp;lt;"},
        {"a < b, x<3, &unknown; <!-- catatan -->selesai", "a < b, x<3, &unknown; selesai"},
        {"<span style=\"color:red\">merah</span> <a href=\"x\">tautan</a>", "merah tautan"},
        {"<p></p>\n\n", ""},
        {"a<script>x = '<b>'</script>b<STYLE>p{}</style>c<script>", "abc"},
        // Formulas as they read, in the formatting around them.
        {"Nilai <b><math><msup><mi>x</mi><mn>2</mn></msup></math></b> dan "
         "<MATH display=\"block\"><mfrac><mn>1</mn><mn>2</mn></mfrac></MATH>!",
         "Nilai {b:x^2} dan 1/2!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(shown(usecase::RichRuns(c.in, resolve)), c.want);
    }
}

TEST(BankExport, XmlTextKeepsOnlyWhatXmlCanHold) {
    EXPECT_EQ(docx::xmlText("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
    // Length 8 takes in the literal's closing zero byte. It is dropped like \x01, while tab, line
    // feed and \x7f stay.
    EXPECT_EQ(docx::xmlText(std::string("x\x01y\tz\n\x7f", 8)), "xy\tz\n\x7f");
    EXPECT_EQ(docx::xmlText("é 😀 ✓"), "é 😀 ✓");
    // Broken, overlong and surrogate sequences, and U+FFFF, are dropped byte by byte.
    EXPECT_EQ(docx::xmlText("a\xC3"), "a");
    // The literal is split because b is a hex digit and would join the escape before it. C0 AF is
    // an overlong form of "/".
    EXPECT_EQ(docx::xmlText("a\xC0\xAF"
                            "b"),
              "ab");
    // ED A0 80 would be U+D800, a surrogate.
    EXPECT_EQ(docx::xmlText("a\xED\xA0\x80"
                            "b"),
              "ab");
    EXPECT_EQ(docx::xmlText("a\xEF\xBF\xBF"
                            "b"),
              "ab");
    // F4 90 80 80 would be U+110000, one past the last Unicode code point.
    EXPECT_EQ(docx::xmlText("a\xF4\x90\x80\x80"
                            "b"),
              "ab");
}

TEST(BankExport, PixelSizeOfTheCommonPictureTypes) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // PNG stores width and height high byte first: 01 2c is 300 and c8 is 200. The explicit length
    // is needed because the data contains zero bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x2c\0\0\0\xc8", 24);
    EXPECT_EQ(docx::PixelSize(png), (Size{{300, 200}}));
    // GIF stores the low byte first: 0a 00 is 10, 14 00 is 20.
    EXPECT_EQ(docx::PixelSize(std::string("GIF89a\x0a\x00\x14\x00", 10)), (Size{{10, 20}}));
    // JPEG: an APP0 segment, then a baseline frame of 640×480.
    const std::string jpeg(
        "\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\xe0\x02\x80\x03", 18);
    // The segment length 4 counts its own two bytes, so the frame marker follows at offset 8. In
    // the frame the height comes before the width: 01 e0 is 480, 02 80 is 640.
    EXPECT_EQ(docx::PixelSize(jpeg), (Size{{640, 480}}));
    // Twelve bytes end right after the frame's length, before its size.
    EXPECT_EQ(docx::PixelSize(jpeg.substr(0, 12)), std::nullopt);
    EXPECT_EQ(docx::PixelSize("<svg/>"), std::nullopt);
    // A segment length of 0 cannot cover its own two bytes, so there is no way on to the next
    // segment.
    EXPECT_EQ(docx::PixelSize(std::string("\xff\xd8\xff\xe0\x00\x00", 6)), std::nullopt);
}
