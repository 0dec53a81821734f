/*
 * Looks through a question's texts for addresses that are neither this server's own pictures nor
 * inline ones. CheckQuestionPictures gathers the question text, the answer and the strings inside
 * the options, and hands each to ForeignAddress, which walks HTML tags first and markdown pictures
 * second. Both walks judge addresses with isAllowed, while style attributes go through
 * isQuietStyle. The first address refused ends the search and is named in the error.
 */
#include "usecase/rich_text.hpp"

#include <re2/re2.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "common/pictures.hpp"
#include "common/text.hpp"
#include "usecase/html_tags.hpp"

namespace kavaro::usecase {
namespace {

using html::isAsciiLetter;
using html::isSpace;

// Attributes whose value a browser loads (or would load on a click) by itself.
bool isFetched(std::string_view name) {
    // Names are compared exactly with these lower-case spellings, so the caller must pass the
    // attribute name in lower case.
    static constexpr std::string_view kNames[] = {
        "src",      "srcset",     "poster",  "background", "href",  "xlink:href", "data",
        "action",   "formaction", "lowsrc",  "dynsrc",     "ping",  "manifest",   "codebase",
        "longdesc", "cite",       "archive", "classid",    "usemap"};
    for (auto n : kNames)
        if (n == name) return true;
    return false;
}

bool isInlinePicture(std::string_view v) {
    // The longest prefix below has 16 characters, so 20 are enough, and a large encoded picture is
    // not copied just to read its start.
    const std::string lower = lowerAscii(v.substr(0, 20));
    for (std::string_view type : {"data:image/png;", "data:image/jpeg;", "data:image/jpg;",
                                  "data:image/gif;", "data:image/webp;"})
        if (lower.starts_with(type)) return true;
    return false;
}

bool isAllowed(std::string_view v) {
    v = trimSpace(v);
    return isOwnPicture(v) || isInlinePicture(v);
}

// A style that loads nothing: no url() or image-set(), and neither entities nor escapes
// that could spell one.
bool isQuietStyle(std::string_view v) {
    // Lower-casing makes "URL(" match too. The test is deliberately broad: a style with any
    // ampersand or backslash is refused, even if it loads nothing.
    const std::string lower = lowerAscii(v);
    return lower.find_first_of("&\\") == std::string::npos &&
           lower.find("url(") == std::string::npos &&
           lower.find("image-set(") == std::string::npos &&
           lower.find("@import") == std::string::npos;
}

// Walks the tags of HTML text as a browser tokenizes them, checking each attribute.
std::optional<std::string> foreignInTags(std::string_view t) {
    std::size_t i = 0;
    while ((i = t.find('<', i)) != std::string_view::npos) {
        ++i;
        if (t.substr(i).starts_with("!--")) {
            const auto end = t.find("-->", i + 3);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
            continue;
        }
        // i is left on the character after '<', so the next search still sees it: in "<<img" the
        // first '<' is passed over and the second opens the tag.
        if (i >= t.size() || !isAsciiLetter(t[i])) continue;  // text, or an end tag
        while (i < t.size() && !isSpace(t[i]) && t[i] != '/' && t[i] != '>') ++i;
        std::optional<std::string> foreign;  // counts once the tag is closed: a tag left
                                             // open at the end makes no element
        for (;;) {
            while (i < t.size() && (isSpace(t[i]) || t[i] == '/')) ++i;
            if (i >= t.size()) return std::nullopt;
            if (t[i] == '>') {
                if (foreign) return foreign;
                break;
            }
            // The loop depends on readAttribute moving i past the attribute it returns; otherwise
            // it would not end.
            const auto [name, value] = html::readAttribute(t, i);
            if (!foreign && ((name == "style" && !isQuietStyle(value)) ||
                             (isFetched(name) && !isAllowed(value))))
                foreign = std::string(value);
        }
    }
    return std::nullopt;
}

// ![alt](address), which the pages turn into a picture.
std::optional<std::string> foreignInMarkdown(std::string_view t) {
    static const RE2 picture(R"(!\[[^\]]*\]\(([^)\s]+)\))");
    // FindAndConsume moves this view past each match, so the loop goes on to the next picture and
    // ends when none is left.
    re2::StringPiece input(t.data(), t.size());
    std::string address;
    while (RE2::FindAndConsume(&input, picture, &address))
        if (!isAllowed(address)) return address;
    return std::nullopt;
}

// Collects string values at any depth; object keys, numbers, booleans and nulls are passed over.
// The views point into v, which must outlive out.
void collectStrings(const boost::json::value& v, std::vector<std::string_view>& out) {
    if (v.is_string()) {
        out.emplace_back(v.get_string());
    } else if (v.is_array()) {
        for (const auto& e : v.get_array()) collectStrings(e, out);
    } else if (v.is_object()) {
        for (const auto& kv : v.get_object()) collectStrings(kv.value(), out);
    }
}

}  // namespace

std::optional<std::string> ForeignAddress(std::string_view text) {
    if (auto a = foreignInTags(text)) return a;
    return foreignInMarkdown(text);
}

Result<void> CheckQuestionPictures(const repository::Question& q) {
    std::vector<std::string_view> texts{q.QuestionText, q.CorrectAnswer};
    boost::system::error_code ec;
    const boost::json::value options = boost::json::parse(q.Options, ec);
    if (ec)
        texts.emplace_back(q.Options);
    else
        collectStrings(options, texts);
    for (auto t : texts)
        if (auto a = ForeignAddress(t))
            return fail(
                "gambar pada soal hanya boleh dari /uploads/ atau gambar bawaan (/images/): "
                "alamat \"" +
                std::string(utf8Prefix(*a, 100)) + "\" tidak diizinkan");
    return {};
}

}  // namespace kavaro::usecase
