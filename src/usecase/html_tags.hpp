#pragma once
// Reading the tags of HTML text as a browser tokenizes them; shared by the checks on
// question texts. Internal to the package.
#include <string>
#include <string_view>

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

}  // namespace kavaro::usecase::html
