// Formulas in question texts are rebuilt from a fixed set of MathML, so that nothing that
// runs, loads or restyles comes in through them.
#include "usecase/math_markup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavaro::usecase {
namespace {

TEST(MathMarkup, HostileFormulasLoseEverythingOutsideTheAllowList) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // handlers, addresses, styles and classes on allowed elements
        {R"m(<math onload="alert(1)"><mi onclick=alert(1) href="javascript:x">x</mi></math>)m",
         "<math><mi>x</mi></math>"},
        {R"(<math><mrow xlink:href="http://evil/" style="color:red" class="c" id="i">)"
         "<mn>1</mn></mrow></math>",
         "<math><mrow><mn>1</mn></mrow></math>"},
        // scripts and styles go with their content, in any case of letters
        {"<math><mi>a</mi><SCRIPT>alert(1)</script><mi>b</mi></math>",
         "<math><mi>a</mi><mi>b</mi></math>"},
        {"<math><mtext><style>*{display:none}</style>t</mtext></math>",
         "<math><mtext>t</mtext></math>"},
        // HTML inside a text token (mtext lets HTML in): dropped, its text kept
        {R"(<math><mtext><img src=x onerror=alert(1)>kata</mtext></math>)",
         "<math><mtext>kata</mtext></math>"},
        {R"m(<math><mtext><a href="javascript:alert(1)">klik</a></mtext></math>)m",
         "<math><mtext>klik</mtext></math>"},
        // markup that switches back to HTML, or hides as a comment or a data section
        {R"(<math><annotation-xml encoding="text/html"><img src=x onerror=alert(1)>)"
         "</annotation-xml><mi>y</mi></math>",
         "<math><mi>y</mi></math>"},
        {"<math><mi><!--</mi><img src=x onerror=alert(1)>--></mi></math>",
         "<math><mi></mi></math>"},
        {"<math><![CDATA[<img src=x onerror=alert(1)>]]><mi>z</mi></math>",
         "<math><mi>z</mi></math>"},
        {"<math><svg><script>alert(1)</script></svg><mi>w</mi></math>", "<math><mi>w</mi></math>"},
        // attribute values: plain words and lengths only; the TeX annotation alone has an
        // encoding
        {R"(<math display="block"><mspace width="1em" height='"><img src=x>'/></math>)",
         R"(<math display="block"><mspace width="1em"/></math>)"},
        {R"(<math><semantics><mi>x</mi><annotation encoding="application/x-tex">x</annotation>)"
         R"(<annotation encoding="text/html">y</annotation></semantics></math>)",
         R"(<math><semantics><mi>x</mi><annotation encoding="application/x-tex">x</annotation>)"
         R"(<annotation>y</annotation></semantics></math>)"},
        // an unclosed formula is closed; a formula inside one does not end it early
        {"<math><mi>a</mi>", "<math><mi>a</mi></math>"},
        {"<math><math><mi>a</mi></math> sesudah", "<math><mi>a</mi></math> sesudah"},
        // a stray '<' stays text
        {"<math><mn>1</mn><mo><</mo><mn>2</mn></math>",
         "<math><mn>1</mn><mo>&lt;</mo><mn>2</mn></math>"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(SanitiseMath(in), want) << in;
}

// What the Word import and the editor write passes unchanged, and nothing outside a formula
// is touched (the rest of a question keeps its own rules).
TEST(MathMarkup, CleanFormulasAndTheTextAroundThemStayAsTheyAre) {
    const std::string word =
        "Nilai <math><msup><mi>x</mi><mn>2</mn></msup></math> dan "
        R"(<math display="block"><mrow><mo>[</mo><mtable><mtr><mtd><mn>1</mn></mtd></mtr>)"
        R"(</mtable><mo>]</mo></mrow></math> <b>tebal</b> <img src="/uploads/a.png"> a < b)";
    EXPECT_EQ(SanitiseMath(word), word);
    const std::string editor =
        R"(<math display="block"><semantics><mrow><mfrac><mn>1</mn><mn>2</mn></mfrac>)"
        R"(<mo stretchy="false">(</mo><mi mathvariant="normal">&#x2061;</mi></mrow>)"
        R"(<annotation encoding="application/x-tex">\frac12</annotation></semantics></math>)";
    EXPECT_EQ(SanitiseMath(editor), editor);
}

TEST(MathMarkup, EveryTextOfAQuestionIsCleaned) {
    repository::Question q;
    q.QuestionText = "<math><mi onclick=x>a</mi></math>";
    q.CorrectAnswer = "<math><script>x</script></math>";
    q.Options =
        R"([{"key":"A","text":"<math><mi style=\"x\">b</mi></math>"},{"key":"B","text":"2"}])";
    SanitiseQuestionMath(q);
    EXPECT_EQ(q.QuestionText, "<math><mi>a</mi></math>");
    EXPECT_EQ(q.CorrectAnswer, "<math></math>");
    EXPECT_EQ(q.Options,
              R"([{"key":"A","text":"<math><mi>b</mi></math>"},{"key":"B","text":"2"}])");
    // Options without formulas keep their JSON byte for byte.
    q.Options = R"([ {"key": "A", "text": "<b>x</b>"} ])";
    SanitiseQuestionMath(q);
    EXPECT_EQ(q.Options, R"([ {"key": "A", "text": "<b>x</b>"} ])");
}

// Exports carry a formula as a reader would type it, never its markup; the text around it
// stays as it is.
TEST(MathMarkup, FormulasReadAsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<math><mfrac><mi>a</mi><mi>b</mi></mfrac></math>", "a/b"},
        {"<math><mfrac><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow><mn>2</mn></mfrac></math>",
         "(x+1)/2"},
        {"<math><msqrt><mi>x</mi></msqrt></math>", "\u221Ax"},
        {"<math><msqrt><mi>x</mi><mo>+</mo><mn>1</mn></msqrt></math>", "\u221A(x+1)"},
        {"<math><mroot><mn>27</mn><mn>3</mn></mroot></math>", "\u221B27"},
        {"<math><mroot><mi>y</mi><mn>5</mn></mroot></math>", "\u221A[5]y"},
        {"Nilai <math><msup><mi>x</mi><mn>2</mn></msup></math> adalah", "Nilai x^2 adalah"},
        {"<math><msup><mi>e</mi><mrow><mo>-</mo><mi>x</mi></mrow></msup></math>", "e^(-x)"},
        {"<math><msub><mi>H</mi><mn>2</mn></msub><mi>O</mi></math>", "H_2O"},
        {"<math><msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup></math>", "x_i^2"},
        {"<math><mi>A</mi><mo>=</mo><mrow><mo>[</mo><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>2"
         "</mn></mtd></mtr><mtr><mtd><mn>3</mn></mtd><mtd><mn>4</mn></mtd></mtr></mtable><mo>]</mo>"
         "</mrow></math>",
         "A=[1, 2; 3, 4]"},
        {"<math><mrow><munderover><mo>\u2211</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow>"
         "<mi>n</mi></munderover><mi>i</mi></mrow><mo>+</mo><mrow><mi>sin</mi><mo>&#x2061;</mo>"
         "<mi>x</mi></mrow></math>",
         "\u2211_(i=1)^n i+sin x"},
        {"<math><mn>1</mn><mo>&lt;</mo><mn>2</mn></math>", "1<2"},
        // the TeX source the editor keeps beside a formula is not read twice
        {R"(<math display="block"><semantics><mi>x</mi><annotation encoding="application/x-tex">)"
         R"(x</annotation></semantics></math>)",
         "x"},
        {"<b>tebal</b> tanpa rumus", "<b>tebal</b> tanpa rumus"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(FormulasAsText(in), want) << in;
}

}  // namespace
}  // namespace kavaro::usecase
