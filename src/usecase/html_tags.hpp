#pragma once
// Reading the tags of HTML text as a browser tokenizes them; shared by the checks on
// question texts. Internal to the package.
#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.hpp"

namespace kavaro::usecase::html {

inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct Attribute {
    std::string name;  // lower case
    std::string_view value;
};

// The attribute whose name starts at t[i] (neither white space, '/' nor '>'); i is moved
// past it (and past its value, quoted or not, when it has one).
inline Attribute readAttribute(std::string_view t, std::size_t& i) {
    const std::size_t nameAt = i++;
    while (i < t.size() && !isSpace(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=') ++i;
    Attribute a{lowerAscii(t.substr(nameAt, i - nameAt)), {}};
    std::size_t j = i;
    while (j < t.size() && isSpace(t[j])) ++j;
    if (j >= t.size() || t[j] != '=') return a;
    ++j;
    while (j < t.size() && isSpace(t[j])) ++j;
    if (j < t.size() && (t[j] == '"' || t[j] == '\'')) {
        const char quote = t[j++];
        const auto end = t.find(quote, j);
        const std::size_t stop = end == std::string_view::npos ? t.size() : end;
        a.value = t.substr(j, stop - j);
        i = end == std::string_view::npos ? t.size() : end + 1;
    } else {
        const std::size_t from = j;
        while (j < t.size() && !isSpace(t[j]) && t[j] != '>') ++j;
        a.value = t.substr(from, j - from);
        i = j;
    }
    return a;
}

// A character reference at the start of s: its text and length; nullopt when there is none.
inline std::optional<std::pair<std::string, std::size_t>> entityAt(std::string_view s) {
    static const RE2 re(R"((?i)^&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]{2,6});)");
    re2::StringPiece in(s.data(), s.size());
    std::string body;
    if (!RE2::Consume(&in, re, &body)) return std::nullopt;
    const std::size_t len = body.size() + 2;
    std::string out;
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::uint32_t cp = static_cast<std::uint32_t>(
            std::stoul(body.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10));
        // NUL, surrogates and values past the last code point are no characters.
        if (cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) appendRune(out, cp);
        return std::pair{out, len};
    }
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"lt", "<"},         {"gt", ">"},          {"amp", "&"},         {"quot", "\""},
        {"apos", "'"},       {"nbsp", "\u00A0"},   {"times", "\u00D7"},  {"divide", "\u00F7"},
        {"deg", "\u00B0"},   {"plusmn", "\u00B1"}, {"middot", "\u00B7"}, {"hellip", "\u2026"},
        {"ndash", "\u2013"}, {"mdash", "\u2014"},  {"minus", "\u2212"}};
    const std::string lower = lowerAscii(body);
    for (auto [name, text] : kNamed)
        if (lower == name) return std::pair{std::string(text), len};
    return std::nullopt;
}

}  // namespace kavaro::usecase::html
