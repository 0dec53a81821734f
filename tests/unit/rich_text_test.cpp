// The addresses a question's text may make a browser fetch: our own pictures and inline
// ones, nothing else, however the HTML or markdown spells it.
#include "usecase/rich_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavaro::usecase {
namespace {

// ForeignAddress gives nothing when the text may be shown as it is, and otherwise the refused
// address exactly as the text spells it. So "&#47;api&#47;admin&#47;backup" comes back with its
// entities undecoded, and a refused style comes back as its whole value,
// "background:url(/api/admin/backup)", not just the part in brackets. A start of /uploads/ alone
// is not enough: dot segments after it, plain or as %2e%2e, are refused. Inline data passes as
// image/png but not as text/html.
TEST(RichText, OnlyOurOwnPicturesAreFetched) {
    struct Case {
        std::string text;
        // The address expected back, or nullopt when the text must pass.
        std::optional<std::string> foreign;
    } cases[] = {
        // What the import and the editor write.
        {R"(Soal <img src="/uploads/docx_1_0001.png" alt="Gambar Soal" class="max-h-72" />)",
         std::nullopt},
        {"<p><img src='/images/tirelo-logo.png'></p>", std::nullopt},
        {"![peta](/uploads/img_1797296400_0042.jpeg)", std::nullopt},
        {R"(<img src="data:image/png;base64,iVBORw0KGgo=">)", std::nullopt},
        {"<b style=\"color: red; text-decoration: underline\">penting</b>", std::nullopt},
        // Text that only looks like markup.
        {"Jika x < 3 dan y > 2, maka ...", std::nullopt},
        {"a<b dan src=/api/admin/backup tanpa penutup", std::nullopt},
        {"<!-- <img src=/api/admin/backup> -->", std::nullopt},
        // A route of ours, run with the viewer's login.
        {R"(<img src="/api/admin/backup">)", "/api/admin/backup"},
        {"<IMG SRC=/api/admin/backup>", "/api/admin/backup"},
        {"<img/src='/api/admin/backup'/>", "/api/admin/backup"},
        {"<img alt=x src = \"/uploads/../api/admin/backup.png\">",
         "/uploads/../api/admin/backup.png"},
        {"<img src=\"/uploads/%2e%2e/api/admin/backup.png\">",
         "/uploads/%2e%2e/api/admin/backup.png"},
        {"<img src=\"&#47;api&#47;admin&#47;backup\">", "&#47;api&#47;admin&#47;backup"},
        {"![x](/api/admin/backup)", "/api/admin/backup"},
        // Another host, which would learn of every viewer.
        {"<img src=\"http://198.51.100.7/x.png\">", "http://198.51.100.7/x.png"},
        {"<img src=\"//198.51.100.7/x.png\">", "//198.51.100.7/x.png"},
        {"<video poster=\"/api/admin/backup\"></video>", "/api/admin/backup"},
        {"<table background=\"http://x/a.png\"><tr><td>1</td></tr></table>", "http://x/a.png"},
        {"<img srcset=\"http://x/a.png 2x\">", "http://x/a.png 2x"},
        {"<svg><image href=\"http://x/a.png\"/></svg>", "http://x/a.png"},
        {"<span style=\"background:url(/api/admin/backup)\">x</span>",
         "background:url(/api/admin/backup)"},
        {"<span style=\"background:u&#114;l(/x)\">x</span>", "background:u&#114;l(/x)"},
        {"<span style=\"background:\\75 rl(/x)\">x</span>", "background:\\75 rl(/x)"},
        {"<img src=\"data:text/html;base64,PHNjcmlwdD4=\">", "data:text/html;base64,PHNjcmlwdD4="},
    };
    // The text is printed on a mismatch, since the rows carry no name of their own.
    for (const auto& c : cases) EXPECT_EQ(ForeignAddress(c.text), c.foreign) << c.text;
}

// One good question is the base, and each bad copy spoils a single text of it. A refusal can then
// only come from that text, which shows that the options and the correct answer are read as well
// as the question text.
TEST(RichText, EveryTextOfAQuestionIsChecked) {
    repository::Question q;
    q.QuestionText = "Soal <img src=\"/uploads/a.png\">";
    q.Options = R"([{"key":"A","text":"<img src=\"/uploads/b.png\">"},{"key":"B","text":"dua"}])";
    q.CorrectAnswer = "A";
    EXPECT_TRUE(CheckQuestionPictures(q).has_value());

    // The whole message is compared, because it quotes the refused address to the user. One string
    // serves all three copies since each of them holds the same address.
    const std::string refusal =
        "gambar pada soal hanya boleh dari /uploads/ atau gambar bawaan (/images/): alamat "
        "\"/api/admin/backup\" tidak diizinkan";
    auto withOption = q;
    withOption.Options = R"([{"key":"A","text":"<img src=\"/api/admin/backup\">"}])";
    auto withRubric = q;
    // The correct answer can hold a written marking guide, here with its picture in markdown
    // instead of HTML.
    withRubric.CorrectAnswer = "Pedoman ![x](/api/admin/backup)";
    auto withPair = q;
    // Options may also be an object of two lists instead of an array of key and text, so the check
    // must find strings at either depth. The src has no quotes here.
    withPair.Options = R"({"left":["<img src=/api/admin/backup>"],"right":["b"]})";
    for (const auto& bad : {withOption, withRubric, withPair}) {
        auto r = CheckQuestionPictures(bad);
        // This must stop the test, as error() may not be read from a result that holds a value.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, refusal);
    }
}

}  // namespace
}  // namespace kavaro::usecase
