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

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::string kept;     // the kept attributes, serialised (` a="v"`)
    std::size_t end = 0;  // just past '>' (or the end of the text)
};

// Reads a tag at t[i] == '<' whose next character is a letter or '/'+letter.
Tag readTag(std::string_view t, std::size_t i) {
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
        if (!tag.closing && allowedAttribute(name) && plainValue(value) &&
            (name != "encoding" || (tag.name == "annotation" && value == "application/x-tex")))
            tag.kept += " " + name + "=\"" + std::string(value) + "\"";
    }
    tag.end = i;
    return tag;
}

bool tagStartsAt(std::string_view t, std::size_t i) {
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
            if (first && !tag.closing) {
                out += "<math" + tag.kept + ">";
                first = false;
                continue;
            }
            if (tag.closing) break;  // its end (an inner <math> is dropped)
            continue;
        }
        if (!tag.closing && dropsContent(tag.name)) {
            if (tag.selfClosing) continue;
            // Up to its own end tag, whatever the content.
            const std::string lower = lowerAscii(t.substr(i));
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
    out += "</math>";
    return i;
}

void collect(boost::json::value& v, bool& changed) {
    if (v.is_string()) {
        const std::string_view s = v.get_string();
        std::string clean = SanitiseMath(s);
        if (clean != s) {
            v = clean;
            changed = true;
        }
    } else if (v.is_array()) {
        for (auto& e : v.get_array()) collect(e, changed);
    } else if (v.is_object()) {
        for (auto& kv : v.get_object()) collect(kv.value(), changed);
    }
}

}  // namespace

std::string SanitiseMath(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    for (;;) {
        // The next <math tag, in any case.
        std::size_t at = std::string_view::npos;
        for (std::size_t k = text.find('<', i); k != std::string_view::npos;
             k = text.find('<', k + 1)) {
            if (equalFoldAscii(text.substr(k + 1, 4), "math") &&
                (k + 5 >= text.size() || isSpace(text[k + 5]) || text[k + 5] == '>' ||
                 text[k + 5] == '/')) {
                at = k;
                break;
            }
        }
        if (at == std::string_view::npos) {
            out.append(text.substr(i));
            return out;
        }
        out.append(text.substr(i, at - i));
        i = sanitiseFormula(text, at, out);
    }
}

void SanitiseQuestionMath(repository::Question& q) {
    q.QuestionText = SanitiseMath(q.QuestionText);
    q.CorrectAnswer = SanitiseMath(q.CorrectAnswer);
    if (q.Options.find('<') == std::string::npos) return;
    boost::system::error_code ec;
    boost::json::value options = boost::json::parse(q.Options, ec);
    if (ec) {
        q.Options = SanitiseMath(q.Options);
        return;
    }
    bool changed = false;
    collect(options, changed);
    if (changed) q.Options = boost::json::serialize(options);
}

}  // namespace kavaro::usecase
