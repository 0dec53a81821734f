// Office Math to MathML: the structures Word's equation editor writes (fractions, roots,
// scripts, matrices, delimiters, large operators, functions, accents, limits), each as
// its MathML counterpart; anything else shows its contents in a row.
#include "docxparser/omml.hpp"

#include "common/text.hpp"

namespace kavaro::docxparser {
namespace {

using Items = std::vector<std::string>;

const MathNode* child(const MathNode& n, std::string_view name) {
    for (const auto& k : n.kids)
        if (k.name == name) return &k;
    return nullptr;
}

// The val of a property of a structure: <m:fPr><m:type m:val="lin"/></m:fPr>.
const MathNode* prop(const MathNode& n, std::string_view props, std::string_view name) {
    const MathNode* p = child(n, props);
    return p ? child(*p, name) : nullptr;
}

// A character property (begChr, chr...): absent is the default, an empty val is none.
std::string chrProp(const MathNode& n, std::string_view props, std::string_view name,
                    std::string_view fallback) {
    const MathNode* c = prop(n, props, name);
    if (!c) return std::string(fallback);
    return c->hasVal ? c->val : std::string(fallback);
}

bool onProp(const MathNode& n, std::string_view props, std::string_view name) {
    const MathNode* c = prop(n, props, name);
    if (!c) return false;
    return !c->hasVal || c->val == "1" || c->val == "on" || c->val == "true";
}

std::string token(std::string_view tag, std::string_view text) {
    return "<" + std::string(tag) + ">" + escapeHtml(text) + "</" + std::string(tag) + ">";
}

std::string row(const Items& items) {
    if (items.size() == 1) return items.front();
    std::string out = "<mrow>";
    for (const auto& i : items) out += i;
    return out + "</mrow>";
}

enum class Kind { Digit, Letter, Space, Other };

Kind kindOf(char32_t cp) {
    if (cp >= '0' && cp <= '9') return Kind::Digit;
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return Kind::Letter;
    if (cp == ' ' || cp == '\t' || cp == 0xA0) return Kind::Space;
    // Latin letters with marks, Greek, Cyrillic; and the letter-like symbols (ℝ, ℓ, ∞ is an
    // identifier by convention too).
    if ((cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) || (cp >= 0x370 && cp <= 0x4FF) ||
        (cp >= 0x2100 && cp <= 0x214F) || cp == 0x221E || (cp >= 0x1D400 && cp <= 0x1D7FF))
        return Kind::Letter;
    return Kind::Other;
}

// A run's text split by character class: numbers (with a decimal point or comma between
// digits) become mn, letters mi (one each, or one name inside a function name), anything
// else mo; a run marked as normal text stays one mtext.
void runInto(Items& out, std::string_view text, bool plainText, bool functionName) {
    if (plainText) {
        std::string t;
        // Spaces kept visible without giving the parser white space to split on.
        for (char c : text) t += c == ' ' ? std::string("\xC2\xA0") : std::string(1, c);
        if (!trimSpace(text).empty()) out.push_back(token("mtext", t));
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const Rune r = decodeRune(text, i);
        const Kind k = r.valid ? kindOf(r.cp) : Kind::Other;
        std::size_t j = i + r.len;
        if (k == Kind::Space) {
            i = j;
            continue;
        }
        if (k == Kind::Digit) {
            while (j < text.size()) {
                const Rune n = decodeRune(text, j);
                if (n.valid && kindOf(n.cp) == Kind::Digit) {
                    j += n.len;
                } else if ((text[j] == '.' || text[j] == ',') && j + 1 < text.size() &&
                           text[j + 1] >= '0' && text[j + 1] <= '9') {
                    j += 1;
                } else {
                    break;
                }
            }
            out.push_back(token("mn", text.substr(i, j - i)));
        } else if (k == Kind::Letter) {
            if (functionName) {
                while (j < text.size()) {
                    const Rune n = decodeRune(text, j);
                    if (!n.valid || kindOf(n.cp) != Kind::Letter) break;
                    j += n.len;
                }
            }
            out.push_back(token("mi", text.substr(i, j - i)));
        } else {
            out.push_back(token("mo", text.substr(i, j - i)));
        }
        i = j;
    }
}

void textOf(const MathNode& n, std::string& out) {
    if (n.name == "t") out += n.text;
    for (const auto& k : n.kids)
        if (k.name != "rPr") textOf(k, out);
}

void convert(const MathNode& n, Items& out, bool functionName = false);

// The contents of an argument (e, num, sub...) as one item.
std::string arg(const MathNode* n, bool functionName = false) {
    Items items;
    if (n)
        for (const auto& k : n->kids) convert(k, items, functionName);
    if (items.empty()) return "<mrow></mrow>";
    return row(items);
}

// Whether an argument shows anything: some text outside properties, or a matrix or other
// structure that draws without text is not worth a script either.
bool hasText(const MathNode& n) {
    if (n.name.ends_with("Pr")) return false;
    if (n.name == "t" && !trimSpace(n.text).empty()) return true;
    for (const auto& k : n.kids)
        if (hasText(k)) return true;
    return false;
}

bool emptyArg(const MathNode* n) {
    return !n || !hasText(*n);
}

void convert(const MathNode& n, Items& out, bool functionName) {
    const std::string& name = n.name;
    if (name.ends_with("Pr") || name == "del" || name == "moveFrom") return;  // properties
    if (name == "r") {
        std::string text;
        textOf(n, text);
        runInto(out, text, onProp(n, "rPr", "nor"), functionName);
    } else if (name == "f") {
        const MathNode* type = prop(n, "fPr", "type");
        const std::string t = type ? type->val : "bar";
        if (t == "lin") {
            out.push_back("<mrow>" + arg(child(n, "num")) + "<mo>/</mo>" + arg(child(n, "den")) +
                          "</mrow>");
        } else {
            out.push_back(std::string(t == "noBar" ? "<mfrac linethickness=\"0\">" : "<mfrac>") +
                          arg(child(n, "num")) + arg(child(n, "den")) + "</mfrac>");
        }
    } else if (name == "rad") {
        const MathNode* deg = child(n, "deg");
        if (onProp(n, "radPr", "degHide") || emptyArg(deg))
            out.push_back("<msqrt>" + arg(child(n, "e")) + "</msqrt>");
        else
            out.push_back("<mroot>" + arg(child(n, "e")) + arg(deg) + "</mroot>");
    } else if (name == "sSup") {
        out.push_back("<msup>" + arg(child(n, "e")) + arg(child(n, "sup")) + "</msup>");
    } else if (name == "sSub") {
        out.push_back("<msub>" + arg(child(n, "e")) + arg(child(n, "sub")) + "</msub>");
    } else if (name == "sSubSup") {
        out.push_back("<msubsup>" + arg(child(n, "e")) + arg(child(n, "sub")) +
                      arg(child(n, "sup")) + "</msubsup>");
    } else if (name == "sPre") {
        out.push_back("<mmultiscripts>" + arg(child(n, "e")) + "<mprescripts/>" +
                      arg(child(n, "sub")) + arg(child(n, "sup")) + "</mmultiscripts>");
    } else if (name == "m" || name == "eqArr") {
        std::string t = "<mtable>";
        auto cell = [](const MathNode& e) { return "<mtd>" + arg(&e) + "</mtd>"; };
        if (name == "m") {
            for (const auto& r : n.kids) {
                if (r.name != "mr") continue;
                t += "<mtr>";
                for (const auto& e : r.kids)
                    if (e.name == "e") t += cell(e);
                t += "</mtr>";
            }
        } else {
            for (const auto& e : n.kids)
                if (e.name == "e") t += "<mtr>" + cell(e) + "</mtr>";
        }
        out.push_back(t + "</mtable>");
    } else if (name == "d") {
        const std::string beg = chrProp(n, "dPr", "begChr", "(");
        const std::string end = chrProp(n, "dPr", "endChr", ")");
        const std::string sep = chrProp(n, "dPr", "sepChr", "|");
        std::string r = "<mrow>";
        if (!beg.empty()) r += token("mo", beg);
        bool first = true;
        for (const auto& e : n.kids) {
            if (e.name != "e") continue;
            if (!first && !sep.empty()) r += token("mo", sep);
            first = false;
            r += arg(&e);
        }
        if (!end.empty()) r += token("mo", end);
        out.push_back(r + "</mrow>");
    } else if (name == "nary") {
        const std::string chr = chrProp(n, "naryPr", "chr", "\xE2\x88\xAB");  // ∫
        const std::string op = token("mo", chr);
        const MathNode* sub = onProp(n, "naryPr", "subHide") ? nullptr : child(n, "sub");
        const MathNode* sup = onProp(n, "naryPr", "supHide") ? nullptr : child(n, "sup");
        // Where the limits stand when the equation does not say: beside an integral
        // (∫ to ∲, U+222B-U+2232), above and below a sum, product or union.
        const MathNode* loc = prop(n, "naryPr", "limLoc");
        const Rune c = chr.empty() ? Rune{} : decodeRune(chr, 0);
        const bool integral = c.valid && c.cp >= 0x222B && c.cp <= 0x2232;
        const bool under = loc ? loc->val == "undOvr" : !integral;
        const bool hasSub = !emptyArg(sub), hasSup = !emptyArg(sup);
        std::string base;
        if (hasSub && hasSup)
            base = std::string(under ? "<munderover>" : "<msubsup>") + op + arg(sub) + arg(sup) +
                   (under ? "</munderover>" : "</msubsup>");
        else if (hasSub)
            base = std::string(under ? "<munder>" : "<msub>") + op + arg(sub) +
                   (under ? "</munder>" : "</msub>");
        else if (hasSup)
            base = std::string(under ? "<mover>" : "<msup>") + op + arg(sup) +
                   (under ? "</mover>" : "</msup>");
        else
            base = op;
        out.push_back("<mrow>" + base + arg(child(n, "e")) + "</mrow>");
    } else if (name == "func") {
        // The function name as one identifier, then the invisible function application.
        out.push_back("<mrow>" + arg(child(n, "fName"), true) + "<mo>&#x2061;</mo>" +
                      arg(child(n, "e")) + "</mrow>");
    } else if (name == "limLow" || name == "limUpp") {
        const char* tag = name == "limLow" ? "munder" : "mover";
        out.push_back(std::string("<") + tag + ">" + arg(child(n, "e")) + arg(child(n, "lim")) +
                      "</" + tag + ">");
    } else if (name == "acc") {
        out.push_back("<mover accent=\"true\">" + arg(child(n, "e")) +
                      token("mo", chrProp(n, "accPr", "chr", "\xCC\x82")) + "</mover>");
    } else if (name == "bar") {
        const MathNode* pos = prop(n, "barPr", "pos");
        const bool top = pos && pos->val == "top";
        out.push_back(std::string(top ? "<mover accent=\"true\">" : "<munder>") +
                      arg(child(n, "e")) + "<mo>\xE2\x80\xBE</mo>" +  // ‾
                      (top ? "</mover>" : "</munder>"));
    } else if (name == "groupChr") {
        const MathNode* pos = prop(n, "groupChrPr", "pos");
        const bool top = pos && pos->val == "top";
        const std::string chr = token("mo", chrProp(n, "groupChrPr", "chr", "\xE2\x8F\x9F"));
        out.push_back(std::string(top ? "<mover>" : "<munder>") + arg(child(n, "e")) + chr +
                      (top ? "</mover>" : "</munder>"));
    } else {
        // Boxes, phantoms, arguments and whatever else: their contents, in place.
        for (const auto& k : n.kids) convert(k, out, functionName);
    }
}

}  // namespace

std::string MathMLOf(const MathNode& oMath, bool block) {
    Items items;
    for (const auto& k : oMath.kids) convert(k, items);
    if (items.empty()) return "";
    std::string out = block ? "<math display=\"block\">" : "<math>";
    for (const auto& i : items) out += i;
    return out + "</math>";
}

}  // namespace kavaro::docxparser
