// The bank's Word download: the question rows of the tagged template, rich text as Word
// runs, and the document around them.
#include "usecase/bank_export.hpp"

#include <re2/re2.h>

#include "common/text.hpp"
#include "docxparser/text.hpp"
#include "usecase/html_tags.hpp"
#include "usecase/math_markup.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {
namespace {

using ooxml::docx::Run;

// ---- the template rows ----

// A key the import reads back as option `index`: the letters A to E, the index beyond.
std::string keyFor(std::int64_t index) {
    return index <= 4 ? std::string(1, static_cast<char>('A' + index)) : std::to_string(index);
}

// The option a single-answer key names: a letter by its place in the alphabet, a number
// as the index it is.
std::optional<std::int64_t> answerIndex(std::string_view answer) {
    const std::string a = upperAscii(trimSpace(answer));
    if (a.size() == 1 && a[0] >= 'A' && a[0] <= 'Z') return a[0] - 'A';
    auto n = docxparser::atoi64(a);
    if (n && *n >= 0) return n;
    return std::nullopt;
}

std::vector<std::string_view> splitAt(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// "Y" or "N" for a true/false verdict in any spelling grading takes; "" for anything else.
std::string verdict(std::string_view v) {
    const std::string u = toUpperText(trimSpace(v));
    if (u == "Y" || u == "B" || u == "1" || u == "TRUE") return "Y";
    if (u == "N" || u == "S" || u == "0" || u == "FALSE") return "N";
    return "";
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the import reads a row tagged `key` as an option of a question that is not
// true/false: one letter other than N and Y, or a letter and a digit with at most one more
// character (A1, B2, P10).
bool isOptionTag(std::string_view key) {
    const std::string k = upperAscii(key);
    if (k.size() == 1) return isLetter(k[0]) && k != "N" && k != "Y";
    return (k.size() == 2 || k.size() == 3) && isLetter(k[0]) && isDigit(k[1]);
}

// The template code a stored type travels as.
std::string templateCode(std::string_view type) {
    if (type == qtype::kMultipleChoice) return std::string(qtype::kPG);
    if (type == qtype::kEssay) return std::string(qtype::kESY);
    if (type == qtype::kTrueFalse) return std::string(qtype::kBNR);
    return std::string(type);
}

}  // namespace

std::vector<TemplateRow> QuestionTemplateRows(const repository::Question& q, int number) {
    const std::string code = templateCode(q.QuestionType);
    const auto options = parseStoredOptions(q.Options);
    std::vector<TemplateRow> rows;
    rows.push_back({"TS", code});
    rows.push_back({std::to_string(number), q.QuestionText});
    std::string key(trimSpace(q.CorrectAnswer));

    if (code == qtype::kPG || code == qtype::kPGX) {
        // Lettered by place, as the editor keys them; past M the letters N and Y would not
        // read as options, so those go without a letter (they keep their place).
        for (std::size_t i = 0; i < options.size(); ++i) {
            const char letter = static_cast<char>('A' + i);
            const bool lettered = i < 26 && letter != 'N' && letter != 'Y';
            rows.push_back({lettered ? std::string(1, letter) : "", options[i].Text});
        }
        if (code == qtype::kPG) {
            if (auto idx = answerIndex(key)) key = keyFor(*idx);
        } else {
            std::string joined;
            for (auto part : splitAt(key, ',')) {
                auto idx = answerIndex(part);
                if (!joined.empty()) joined += ',';
                joined += idx ? keyFor(*idx) : std::string(trimSpace(part));
            }
            key = joined;
        }
    } else if (code == qtype::kBNR) {
        // Each statement tagged by its verdict; the key row spells them out as Y and N.
        const auto parts = key.empty() ? std::vector<std::string_view>{} : splitAt(key, ',');
        std::string verdicts;
        bool understood = parts.size() == options.size();
        for (std::size_t i = 0; i < options.size(); ++i) {
            std::string v = i < parts.size() ? verdict(parts[i]) : "";
            if (v.empty()) understood = false;
            rows.push_back({v.empty() ? "Y" : v, options[i].Text});
            verdicts += (i ? "," : "") + v;
        }
        if (understood && !options.empty()) key = verdicts;
    } else {
        for (const auto& o : options)
            rows.push_back({isOptionTag(o.Key) ? upperAscii(o.Key) : "", o.Text});
    }
    if (!key.empty()) rows.push_back({"KJ", key});
    return rows;
}

// ---- rich text as runs ----

namespace {

constexpr std::string_view kBlockTags[] = {"p",  "div", "li", "tr", "h1", "h2",    "h3",
                                           "h4", "h5",  "h6", "ul", "ol", "table", "blockquote"};

bool isBlockTag(std::string_view name) {
    return std::find(std::begin(kBlockTags), std::end(kBlockTags), name) != std::end(kBlockTags);
}

// The value of attribute `name` in a tag's attribute text ("" when absent).
std::string attribute(std::string_view attrs, std::string_view name) {
    static const RE2 re(
        R"re((?i)(?:^|\s)([a-z_:][-a-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re");
    re2::StringPiece in(attrs.data(), attrs.size());
    std::string n, dq, sq, bare;
    while (RE2::FindAndConsume(&in, re, &n, &dq, &sq, &bare))
        if (equalFoldAscii(n, name)) return !dq.empty() ? dq : !sq.empty() ? sq : bare;
    return "";
}

class RichReader {
  public:
    explicit RichReader(const PictureResolver& resolve) : resolve_(resolve) {}

    std::vector<Run> read(std::string_view s) {
        static const RE2 block(R"((?i)<(p|div|table|ul|ol|li|blockquote)\b)");
        // As the pages show it: line feeds count only in text without block markup.
        const bool lineFeedsBreak = !RE2::PartialMatch(s, block);
        static const RE2 mdPicture(R"(^!\[([^\]]*)\]\(([^)\s]+)\))");
        std::size_t i = 0;
        while (i < s.size()) {
            const std::string_view rest = s.substr(i);
            const char c = s[i];
            if (c == '<' && rest.starts_with("<!--")) {
                const auto end = rest.find("-->", 4);
                i = end == std::string_view::npos ? s.size() : i + end + 3;
            } else if (c == '<' && equalFoldAscii(rest.substr(1, 4), "math") &&
                       (rest.size() == 5 || !isLetter(rest[5]))) {
                // A formula: as its text reads, in a run of its own formatting.
                const auto end = lowerAscii(rest).find("</math");
                const std::size_t stop = end == std::string::npos ? rest.size() : end;
                const auto gt = rest.find('>', stop);
                const std::size_t len = gt == std::string_view::npos ? rest.size() : gt + 1;
                text(FormulasAsText(rest.substr(0, len)));
                i += len;
            } else if (c == '<' && rest.size() > 1 && (isLetter(rest[1]) || rest[1] == '/')) {
                const std::size_t len = tagLength(rest);
                tag(rest.substr(0, len));
                i += len;
                if (!rawEnd_.empty()) {
                    // A script or style element: its content is no text of the question.
                    const auto end = lowerAscii(s.substr(i)).find(rawEnd_);
                    i = end == std::string::npos ? s.size() : i + end;
                    rawEnd_.clear();
                }
            } else if (c == '&') {
                if (auto e = html::entityAt(rest)) {
                    const char next = i + e->second < s.size() ? s[i + e->second] : '\0';
                    // Decoded, "&lt;b" would read as markup again and "&amp;lt;" as a
                    // reference: those stay as written.
                    const bool keep = (e->first == "<" && (isLetter(next) || next == '/' ||
                                                           next == '!' || next == '?')) ||
                                      (e->first == "&" && (isLetter(next) || next == '#'));
                    text(keep ? std::string(rest.substr(0, e->second)) : e->first);
                    i += e->second;
                } else {
                    text("&");
                    ++i;
                }
            } else if (c == '!' && rest.starts_with("![")) {
                re2::StringPiece in(rest.data(), rest.size());
                std::string alt, src;
                if (RE2::Consume(&in, mdPicture, &alt, &src)) {
                    const std::size_t len = rest.size() - in.size();
                    picture(src, rest.substr(0, len));
                    i += len;
                } else {
                    text("!");
                    ++i;
                }
            } else if (c == '\n' || c == '\r') {
                if (c == '\n') {
                    if (lineFeedsBreak)
                        lineBreak();
                    else
                        text(" ");
                }
                ++i;
            } else {
                const auto stop = rest.find_first_of("<&!\n\r");
                const std::size_t len = stop == std::string_view::npos ? rest.size()
                                        : stop == 0                    ? 1
                                                                       : stop;
                text(rest.substr(0, len));
                i += len;
            }
        }
        trimEnds();
        return std::move(runs_);
    }

  private:
    // The length of the tag at the start of s, quoted attribute values included.
    static std::size_t tagLength(std::string_view s) {
        char quote = 0;
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (quote) {
                if (s[i] == quote) quote = 0;
            } else if (s[i] == '"' || s[i] == '\'') {
                quote = s[i];
            } else if (s[i] == '>') {
                return i + 1;
            }
        }
        return s.size();
    }

    void tag(std::string_view whole) {
        std::string_view inner = whole.substr(1);
        if (inner.ends_with('>')) inner.remove_suffix(1);
        const bool closing = inner.starts_with('/');
        if (closing) inner.remove_prefix(1);
        std::size_t n = 0;
        while (n < inner.size() && (isLetter(inner[n]) || isDigit(inner[n]))) ++n;
        const std::string name = lowerAscii(inner.substr(0, n));
        const int step = closing ? -1 : 1;
        auto count = [&](int& c) { c = std::max(0, c + step); };
        if (name == "b" || name == "strong") {
            count(bold_);
        } else if (name == "i" || name == "em") {
            count(italic_);
        } else if (name == "u" || name == "ins") {
            count(underline_);
        } else if (name == "sub") {
            count(sub_);
        } else if (name == "sup") {
            count(sup_);
        } else if (name == "br") {
            lineBreak();
        } else if (name == "img" && !closing) {
            picture(attribute(inner.substr(n), "src"), whole);
        } else if ((name == "script" || name == "style") && !closing) {
            rawEnd_ = "</" + name;
        } else if (name == "td" || name == "th") {
            if (closing) text(" ");
        } else if (isBlockTag(name)) {
            if (closing || !atLineStart()) lineBreak();
        }
    }

    bool atLineStart() const {
        return runs_.empty() || runs_.back().picture >= 0 ||
               (!runs_.back().text.empty() && runs_.back().text.back() == '\n');
    }

    void text(std::string_view piece) {
        if (piece.empty()) return;
        afterPicture_ = false;
        Run r;
        r.bold = bold_ > 0;
        r.italic = italic_ > 0;
        r.underline = underline_ > 0;
        r.script = sup_ > 0   ? Run::Script::Super
                   : sub_ > 0 ? Run::Script::Sub
                              : Run::Script::Baseline;
        if (!runs_.empty()) {
            Run& last = runs_.back();
            if (last.picture < 0 && last.bold == r.bold && last.italic == r.italic &&
                last.underline == r.underline && last.script == r.script) {
                last.text.append(piece);
                return;
            }
        }
        r.text = std::string(piece);
        runs_.push_back(std::move(r));
    }

    void lineBreak() {
        // The import puts a picture on a line of its own: the break right after one is its.
        if (afterPicture_) {
            afterPicture_ = false;
            return;
        }
        text("\n");
    }

    void picture(const std::string& address, std::string_view markup) {
        const int index = resolve_ ? resolve_(address) : -1;
        if (index < 0) {
            // Kept as written, so the question still names it when read back in.
            text(markup);
            return;
        }
        // ...and the break right before one.
        if (!runs_.empty() && runs_.back().picture < 0 && runs_.back().text.ends_with('\n')) {
            runs_.back().text.pop_back();
            if (runs_.back().text.empty()) runs_.pop_back();
        }
        Run r;
        r.picture = index;
        runs_.push_back(std::move(r));
        afterPicture_ = true;
    }

    // Blanks at either end go: the import trims them.
    void trimEnds() {
        static constexpr std::string_view kBlank = " \t\n";
        while (!runs_.empty() && runs_.front().picture < 0) {
            std::string& t = runs_.front().text;
            t.erase(0, std::min(t.size(), t.find_first_not_of(kBlank)));
            if (!t.empty()) break;
            runs_.erase(runs_.begin());
        }
        while (!runs_.empty() && runs_.back().picture < 0) {
            std::string& t = runs_.back().text;
            const auto last = t.find_last_not_of(kBlank);
            t.erase(last == std::string::npos ? 0 : last + 1);
            if (!t.empty()) break;
            runs_.pop_back();
        }
    }

    const PictureResolver& resolve_;
    std::vector<Run> runs_;
    int bold_ = 0, italic_ = 0, underline_ = 0, sub_ = 0, sup_ = 0;
    bool afterPicture_ = false;
    std::string rawEnd_;  // the closing tag that ends a script or style element
};

Run plain(std::string text, bool bold = false) {
    Run r;
    r.text = std::move(text);
    r.bold = bold;
    return r;
}

// Twentieths of a point: the tag column 2 cm, the value column the rest of an A4 page
// with 2 cm margins.
constexpr int kTagWidth = 1134, kValueWidth = 8504;

}  // namespace

std::vector<Run> RichRuns(std::string_view text, const PictureResolver& resolve) {
    return RichReader(resolve).read(text);
}

ooxml::docx::Document BankDocument(const repository::QuestionBank& bank,
                                   const std::vector<repository::Question>& questions,
                                   const PictureResolver& resolve) {
    using ooxml::docx::Paragraph;
    ooxml::docx::Document doc;
    doc.blocks.push_back(Paragraph{{plain(bank.Title, true)}, 32});
    std::string line =
        "Kode: " + bank.Code + " \u00B7 " + std::to_string(questions.size()) + " soal";
    doc.blocks.push_back(Paragraph{{plain(line)}, 0});
    if (!bank.Description.empty()) doc.blocks.push_back(Paragraph{{plain(bank.Description)}, 0});
    doc.blocks.push_back(Paragraph{
        {plain("Template Extraordinary CBT: TS tipe soal, nomor dan teks soal, A-E pilihan "
               "jawaban, Y/N pernyataan benar/salah, A1/A2 pasangan menjodohkan, KJ kunci "
               "jawaban. Dokumen ini dapat diimpor kembali ke bank soal.")},
        18});

    int number = 0;
    for (const auto& q : questions) {
        ooxml::docx::Table t;
        t.widths = {kTagWidth, kValueWidth};
        for (auto& row : QuestionTemplateRows(q, ++number)) {
            // Codes and keys are written as they are; texts and options are rich text.
            const bool rich = row.tag != "TS" && row.tag != "KJ";
            std::vector<Run> value =
                rich ? RichRuns(row.value, resolve) : std::vector<Run>{plain(row.value)};
            t.rows.push_back({{plain(row.tag, true)}, std::move(value)});
        }
        doc.blocks.push_back(std::move(t));
    }
    return doc;
}

}  // namespace kavaro::usecase
