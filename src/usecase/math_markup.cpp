/*
 * Finds MathML formulas inside question text and turns each into either a rebuilt formula holding
 * only listed tags and attributes, or one line of readable text such as (a+b)/2. Both ways share
 * one scanner, which copies the text around formulas unchanged, and one tag reader. Rebuilding
 * writes its output in a single pass; the readable form first builds a tree and then walks it
 * recursively. For a whole question the answer options are treated as JSON, so that every string
 * value inside is handled separately. Apart from constant name sets no state outlives a call.
 */
#include "usecase/math_markup.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <set>

#include "common/text.hpp"
#include "usecase/html_tags.hpp"

namespace kavaro::usecase {
namespace {

using html::isAsciiLetter;
using html::isSpace;

// An element not listed loses its tags but keeps its text, unless dropsContent names it: a b
// element around x leaves just x. Names must come in lower case, as readTag delivers them.
bool allowedElement(std::string_view name) {
    static const std::set<std::string_view> kNames = {
        "math",      "mrow",        "mi",       "mn",       "mo",         "mtext",
        "mspace",    "ms",          "mfrac",    "msqrt",    "mroot",      "msub",
        "msup",      "msubsup",     "munder",   "mover",    "munderover", "mmultiscripts",
        "none",      "mprescripts", "mtable",   "mtr",      "mtd",        "mlabeledtr",
        "mstyle",    "mpadded",     "mphantom", "menclose", "merror",     "semantics",
        "annotation"};
    return kNames.contains(name);
}

// Whatever is not listed vanishes from the rebuilt tag, among it href, style, class, id and event
// handlers. A name added here must be harmless with every value that plainValue lets through.
bool allowedAttribute(std::string_view name) {
    static const std::set<std::string_view> kNames = {
        "display",       "displaystyle",  "scriptlevel", "mathvariant", "mathsize",
        "linethickness", "accent",        "accentunder", "stretchy",    "fence",
        "separator",     "lspace",        "rspace",      "minsize",     "maxsize",
        "largeop",       "movablelimits", "symmetric",   "form",        "columnalign",
        "rowalign",      "columnspacing", "rowspacing",  "columnlines", "rowlines",
        "frame",         "framespacing",  "rowspan",     "columnspan",  "width",
        "height",        "depth",         "voffset",     "notation",    "encoding",
        "dir",           "bevelled",      "numalign",    "denomalign",  "equalrows",
        "equalcolumns",  "align"};
    return kNames.contains(name);
}

// Values of kept attributes: words, numbers and lengths only ("0", "true", "center left",
// "0.2em", "-1px", "application/x-tex").
bool plainValue(std::string_view v) {
    // One character outside the set, or a 65th character, drops the whole attribute rather than
    // trimming it. Quotes, ampersands and angle brackets never pass, which is why readTag can put
    // the value between double quotes without escaping; colons and parentheses fail too, so no URL
    // with a scheme gets in.
    if (v.size() > 64) return false;
    for (char c : v)
        if (!(isAsciiLetter(c) || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '-' ||
              c == '+' || c == '%' || c == '/' || c == '#'))
            return false;
    return true;
}

// Elements whose content is no formula text: dropped with them.
bool dropsContent(std::string_view name) {
    static const std::set<std::string_view> kNames = {
        "script",  "style",    "title",    "textarea",  "xmp",      "iframe",
        "noembed", "noframes", "noscript", "plaintext", "template", "annotation-xml",
        "svg",     "object",   "embed",    "select",    "option"};
    return kNames.contains(name);
}

// Both the sanitiser and the tree builder read tags through this; the tree builder ignores the
// kept attributes.
struct Tag {
    std::string name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::string kept;     // the kept attributes, serialised (` a="v"`)
    std::size_t end = 0;  // just past '>' (or the end of the text)
};

// Reads a tag at t[i] == '<' whose next character is a letter or '/'+letter.
Tag readTag(std::string_view t, std::size_t i) {
    // The caller must have checked the position with tagStartsAt, since the character after '<' is
    // read without a bounds check.
    Tag tag;
    ++i;
    if (t[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t from = i;
    while (i < t.size() && !isSpace(t[i]) && t[i] != '/' && t[i] != '>') ++i;
    tag.name = lowerAscii(t.substr(from, i - from));
    for (;;) {
        while (i < t.size() && isSpace(t[i])) ++i;
        if (i >= t.size()) break;
        if (t[i] == '>') {
            ++i;
            break;
        }
        // A slash counts as self-closing only directly before '>'; elsewhere between attributes it
        // is skipped like white space.
        if (t[i] == '/') {
            ++i;
            if (i < t.size() && t[i] == '>') {
                tag.selfClosing = true;
                ++i;
                break;
            }
            continue;
        }
        const auto [name, value] = html::readAttribute(t, i);
        // End tags keep no attributes. The encoding attribute survives only on an annotation that
        // holds TeX, so no other content type can be declared for an element's content.
        if (!tag.closing && allowedAttribute(name) && plainValue(value) &&
            (name != "encoding" || (tag.name == "annotation" && value == "application/x-tex")))
            tag.kept += " " + name + "=\"" + std::string(value) + "\"";
    }
    tag.end = i;
    return tag;
}

bool tagStartsAt(std::string_view t, std::size_t i) {
    // An end tag needs three characters in view: '<', '/' and a letter. So the '<' in "a < b" or
    // "1<2" is not a tag, and the sanitiser escapes it as text.
    if (i + 1 >= t.size() || t[i] != '<') return false;
    if (isAsciiLetter(t[i + 1])) return true;
    return t[i + 1] == '/' && i + 2 < t.size() && isAsciiLetter(t[i + 2]);
}

// One formula from its opening tag at `at`: appended rebuilt; returns where the text
// goes on after it.
std::size_t sanitiseFormula(std::string_view t, std::size_t at, std::string& out) {
    std::size_t i = at;
    int open = 0;  // kept elements open inside
    bool first = true;
    while (i < t.size()) {
        const char c = t[i];
        if (c != '<') {
            const auto next = t.find('<', i);
            const std::size_t stop = next == std::string_view::npos ? t.size() : next;
            // The run holds no '<', so '>' is the only character to escape. An ampersand is copied
            // as it stands, otherwise an entity already in the text would be escaped twice.
            for (char ch : t.substr(i, stop - i))
                out += ch == '>' ? std::string("&gt;") : std::string(1, ch);
            i = stop;
            continue;
        }
        if (t.substr(i).starts_with("<!--")) {  // comments go, and anything that hides as one
            const auto end = t.find("-->", i + 4);
            i = end == std::string_view::npos ? t.size() : end + 3;
            continue;
        }
        if (t.substr(i).starts_with("<![CDATA[")) {
            const auto end = t.find("]]>", i + 9);
            i = end == std::string_view::npos ? t.size() : end + 3;
            continue;
        }
        // Must come after the comment and CDATA checks: this one stops at the first '>', so a
        // comment such as "<!-- a > b -->" would leave its tail behind as formula text.
        if (t.substr(i).starts_with("<!") || t.substr(i).starts_with("<?")) {
            const auto end = t.find('>', i);
            i = end == std::string_view::npos ? t.size() : end + 1;
            continue;
        }
        if (!tagStartsAt(t, i)) {
            out += "&lt;";
            ++i;
            continue;
        }
        Tag tag = readTag(t, i);
        i = tag.end;
        if (tag.name == "math") {
            // Only the opening tag that starts the formula is written. Nested ones are not
            // counted, so the first math end tag closes the whole formula, and what follows it is
            // ordinary text again.
            if (first && !tag.closing) {
                out += "<math" + tag.kept + ">";
                first = false;
                continue;
            }
            if (tag.closing) break;  // its end (an inner <math> is dropped)
            continue;
        }
        // Has to precede the allowedElement check, which drops only the tag: the source of a
        // script or style would then stay in the formula as text.
        if (!tag.closing && dropsContent(tag.name)) {
            if (tag.selfClosing) continue;
            // Up to its own end tag, whatever the content.
            const std::string lower = lowerAscii(t.substr(i));
            // The offset found in the lower-case copy is applied to t, so lower-casing must not
            // shift any byte. Without an end tag the rest of the text goes.
            const auto end = lower.find("</" + tag.name);
            if (end == std::string::npos) {
                i = t.size();
            } else {
                const auto gt = t.find('>', i + end);
                i = gt == std::string_view::npos ? t.size() : gt + 1;
            }
            continue;
        }
        if (!allowedElement(tag.name)) continue;
        if (tag.closing) {
            // An end tag with nothing open is dropped, so it cannot close an element outside the
            // formula.
            if (open > 0) {
                out += "</" + tag.name + ">";
                --open;
            }
        } else if (tag.selfClosing) {
            out += "<" + tag.name + tag.kept + "/>";
        } else {
            out += "<" + tag.name + tag.kept + ">";
            ++open;
        }
    }
    // Written even when the source never closes its formula, so the text behind it does not become
    // part of the formula.
    out += "</math>";
    return i;
}

// Walks arrays and objects to any depth; object keys, numbers and booleans stay as they are. The
// flag is only ever set, so the caller starts it at false.
void sanitiseStrings(boost::json::value& v, bool& changed) {
    if (v.is_string()) {
        const std::string_view s = v.get_string();
        std::string clean = SanitiseMath(s);
        if (clean != s) {
            v = clean;
            changed = true;
        }
    } else if (v.is_array()) {
        for (auto& e : v.get_array()) sanitiseStrings(e, changed);
    } else if (v.is_object()) {
        for (auto& kv : v.get_object()) sanitiseStrings(kv.value(), changed);
    }
}

// Where the next formula starts: its <math tag, in any case of letters.
std::size_t nextFormula(std::string_view text, std::size_t from) {
    // The character after the name is checked so that a longer name such as "mathx" does not
    // match. A tag cut off at the end of the text does count as a formula.
    for (std::size_t k = text.find('<', from); k != std::string_view::npos;
         k = text.find('<', k + 1))
        if (equalFoldAscii(text.substr(k + 1, 4), "math") &&
            (k + 5 >= text.size() || isSpace(text[k + 5]) || text[k + 5] == '>' ||
             text[k + 5] == '/'))
            return k;
    return std::string_view::npos;
}

// ---- formulas as text ----

struct Node {
    // An element leaves text empty and has its content in kids; a text node has no kids.
    std::string name;  // "" for text
    std::string text;
    std::vector<Node> kids;
};

std::string decodeEntities(std::string_view s) {
    std::string out;
    // The decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and no further. An
    // ampersand that starts no known entity is copied as it is.
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '&')
            if (auto e = html::entityAt(s.substr(i))) {
                out += e->first;
                i += e->second;
                continue;
            }
        out += s[i++];
    }
    return out;
}

// The tree of one formula's markup (lenient: unclosed elements end with their parent).
Node parseFormula(std::string_view t) {
    Node root{"mrow", {}, {}};
    // These pointers point into the kids vectors. They stay valid because only the innermost open
    // element gains kids, and none of its own kids is open, so a reallocation moves no node that
    // is listed here.
    std::vector<Node*> open{&root};
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '<') {
            const auto next = t.find('<', i);
            const std::size_t stop = next == std::string_view::npos ? t.size() : next;
            Node text;
            text.text = decodeEntities(t.substr(i, stop - i));
            open.back()->kids.push_back(std::move(text));
            i = stop;
            continue;
        }
        if (!tagStartsAt(t, i)) {
            const auto end = t.find('>', i);
            i = end == std::string_view::npos ? t.size() : end + 1;
            continue;
        }
        const Tag tag = readTag(t, i);
        i = tag.end;
        if (tag.closing) {
            // Closes the nearest open element of that name together with everything opened inside
            // it: with mrow and mi open, an mrow end tag closes both. An end tag that matches
            // nothing is ignored, and the loop stops above index 0, so the root stays open.
            for (std::size_t k = open.size(); k-- > 1;)
                if (open[k]->name == tag.name) {
                    open.resize(k);
                    break;
                }
            continue;
        }
        open.back()->kids.push_back(Node{tag.name, {}, {}});
        if (!tag.selfClosing) open.push_back(&open.back()->kids.back());
    }
    return root;
}

// Declared ahead because grouped and readable call each other.
std::string readable(const Node& n);

// Element children only (text between them is white space).
std::vector<const Node*> elements(const Node& n) {
    // The pointers lead into n.kids, so n must outlive the result.
    std::vector<const Node*> out;
    for (const auto& k : n.kids)
        if (!k.name.empty()) out.push_back(&k);
    return out;
}

// One argument of a fraction, script or root: in brackets when it is more than one
// number or name.
std::string grouped(const Node* n) {
    if (!n) return "";
    const std::string s = readable(*n);
    // Letters, digits, '.', ',' and most non-ASCII characters need no brackets; minus, times, the
    // middle dot, arrows and the mathematical operators do. So "2x" stays as it is and "x+1"
    // becomes "(x+1)". A missing argument yields nothing, an empty one "()".
    bool simple = !s.empty();
    for (std::size_t i = 0; i < s.size();) {
        const Rune r = decodeRune(s, i);
        const bool alnum = (r.cp >= '0' && r.cp <= '9') || (r.cp >= 'a' && r.cp <= 'z') ||
                           (r.cp >= 'A' && r.cp <= 'Z') || r.cp == '.' || r.cp == ',' ||
                           (r.valid && r.cp >= 0x80 && r.cp != 0x2212 && r.cp != 0xD7 &&
                            r.cp != 0xB7 && !(r.cp >= 0x2190 && r.cp <= 0x22FF));
        if (!alnum) simple = false;
        i += r.len;
    }
    // Text already in one pair of brackets gets no second pair: in "(a+b)" the next bracket after
    // the first is the last character. In "(a)(b)" it comes earlier, so the whole is wrapped.
    if (simple ||
        (s.starts_with('(') && s.ends_with(')') && s.find_first_of("()", 1) == s.size() - 1))
        return s;
    return "(" + s + ")";
}

std::string readable(const Node& n) {
    if (n.name.empty()) {
        std::string out;
        for (std::size_t i = 0; i < n.text.size();) {
            const Rune r = decodeRune(n.text, i);
            if (r.valid && r.cp == 0x2061)
                out += ' ';  // function application: "sin x"
            else if (!(r.valid && (r.cp == 0x2062 || r.cp == 0x2063)))
                out.append(n.text, i, r.len);
            i += r.len;
        }
        return out;
    }
    const auto e = elements(n);
    // Malformed markup may lack arguments; null then stands for the missing one, and a fraction
    // with a single child reads "1/".
    auto at = [&](std::size_t k) { return k < e.size() ? e[k] : nullptr; };
    const std::string& name = n.name;
    if (name == "annotation" || name == "annotation-xml" || name == "mprescripts" || name == "none")
        return "";
    // The first child is the formula itself; the rest are annotations, such as its TeX source,
    // which would repeat it.
    if (name == "semantics") return at(0) ? readable(*at(0)) : "";
    if (name == "mfrac") return grouped(at(0)) + "/" + grouped(at(1));
    if (name == "msqrt") {
        // A square root may have several children that form one implied row; wrapping them lets
        // grouped bracket them together, as in √(x+1).
        Node row{"mrow", {}, n.kids};
        return "\u221A" + grouped(&row);
    }
    if (name == "mroot") {
        const std::string degree = at(1) ? readable(*at(1)) : "";
        // Degrees 2, 3 and 4 have a sign of their own; a fifth root of x reads √[5]x.
        const std::string sign = degree == "3"   ? "\u221B"
                                 : degree == "4" ? "\u221C"
                                 : degree == "2" ? "\u221A"
                                                 : "\u221A[" + degree + "]";
        return sign + grouped(at(0));
    }
    if (name == "msup" || name == "mover")
        return (at(0) ? readable(*at(0)) : "") + "^" + grouped(at(1));
    if (name == "msub" || name == "munder")
        return (at(0) ? readable(*at(0)) : "") + "_" + grouped(at(1));
    if (name == "msubsup" || name == "munderover") {
        // A large operator with its limits stands apart from what it applies to.
        const bool op = at(0) && at(0)->name == "mo";
        // A sum from i=1 to n reads "∑_(i=1)^n " with the space, while x with both scripts reads
        // "x_1^2" without it.
        return (at(0) ? readable(*at(0)) : "") + "_" + grouped(at(1)) + "^" + grouped(at(2)) +
               (op ? " " : "");
    }
    if (name == "mtable") {
        std::string out;
        // Rows are parted by semicolons and cells by commas: a two-by-two matrix reads "1, 2; 3,
        // 4".
        for (const Node* row : e) {
            if (!out.empty()) out += "; ";
            std::string cells;
            for (const Node* cell : elements(*row)) {
                if (!cells.empty()) cells += ", ";
                cells += readable(*cell);
            }
            out += cells;
        }
        return out;
    }
    if (name == "mspace") return " ";
    // Every other element, such as math, mrow, mi or mo, is its children joined in order.
    std::string out;
    for (const auto& k : n.kids) out += readable(k);
    return out;
}

// The text with each formula replaced by what `formula(text, at, out)` appends for the one
// starting at `at` (it returns where the text goes on).
template <typename Formula>
std::string eachFormula(std::string_view text, Formula formula) {
    std::string out;
    std::size_t i = 0;
    for (;;) {
        const std::size_t at = nextFormula(text, i);
        if (at == std::string_view::npos) return out.append(text.substr(i));
        out.append(text.substr(i, at - i));
        // The callback must return a position beyond `at` and not past the end: the first makes
        // the loop finish, the second keeps substr from throwing.
        i = formula(text, at, out);
    }
}

}  // namespace

std::string SanitiseMath(std::string_view text) {
    return eachFormula(text, sanitiseFormula);
}

std::string FormulasAsText(std::string_view text) {
    return eachFormula(text, [](std::string_view t, std::size_t at, std::string& out) {
        const auto end = lowerAscii(t.substr(at)).find("</math");
        // The slice ends before the math end tag, or at the end of the text when there is none.
        // Entities within it come out decoded while the surrounding text stays as given, so the
        // result is text to read, not markup.
        const std::size_t stop = end == std::string::npos ? t.size() : at + end;
        out += trimSpace(readable(parseFormula(t.substr(at, stop - at))));
        const auto gt = t.find('>', stop);
        return gt == std::string_view::npos ? t.size() : gt + 1;
    });
}

void SanitiseQuestionMath(repository::Question& q) {
    q.QuestionText = SanitiseMath(q.QuestionText);
    q.CorrectAnswer = SanitiseMath(q.CorrectAnswer);
    if (q.Options.find('<') == std::string::npos) return;
    boost::system::error_code ec;
    // Parsed first because quotes are escaped inside JSON strings: attributes could not be read
    // properly from the raw text, and the bare quotes of a rebuilt tag would break the JSON.
    boost::json::value options = boost::json::parse(q.Options, ec);
    if (ec) {
        // Options that are not valid JSON are handled as one plain text.
        q.Options = SanitiseMath(q.Options);
        return;
    }
    bool changed = false;
    sanitiseStrings(options, changed);
    // Serialised again only after a change, so untouched options keep their exact spacing and
    // escapes.
    if (changed) q.Options = boost::json::serialize(options);
}

}  // namespace kavaro::usecase
