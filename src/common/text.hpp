#pragma once
// Text helpers shared by every layer. Two families, named apart on purpose:
//  - Unicode (UTF-8 in, UTF-8 out): trimming typed text, upper-casing tokens, comparing
//    answers and classes ignoring case. A stray byte that is no UTF-8 is kept as it is.
//  - ASCII: the case rules that SQLite's LOWER/UPPER/LIKE apply, and protocol words
//    (header names, file extensions, filter keywords), where other letters stay as they are.
// Pure functions; safe from any thread.
#include <algorithm>
#include <string>
#include <string_view>

namespace kavaro {

// White space as Unicode defines it (ASCII blanks, NEL, NBSP and the Zs spaces) removed
// from both ends.
std::string_view trimSpace(std::string_view s);
// True when nothing but white space is left after trimming.
inline bool isBlank(std::string_view s) {
    return trimSpace(s).empty();
}
// Upper-cases every character that has a simple upper-case mapping.
std::string toUpperText(std::string_view s);
// Equality ignoring letter case under simple case folding.
bool equalFold(std::string_view a, std::string_view b);
// The longest start of s of at most maxBytes bytes that does not end inside a UTF-8
// character (a stray byte counts as a character of its own).
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);
// One character of UTF-8 text at s[i] (i < s.size()): its code point and length. A byte
// that starts no whole, shortest-form sequence of a code point (surrogates and values past
// U+10FFFF included) is a stray byte: invalid, length 1.
struct Rune {
    char32_t cp = 0;
    std::size_t len = 1;
    bool valid = false;  // false: a stray byte, compared and copied as it is
};
Rune decodeRune(std::string_view s, std::size_t i);
// Appends the UTF-8 form of a code point.
void appendRune(std::string& out, char32_t cp);
// Characters of UTF-8 text: every byte that does not continue a sequence.
inline std::size_t utf8Length(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

inline char lowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char upperAsciiChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAsciiChar);
    return out;
}
inline std::string upperAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upperAsciiChar);
    return out;
}
inline bool equalFoldAscii(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](char x, char y) { return lowerAsciiChar(x) == lowerAsciiChar(y); });
}

// Text made safe to stand in HTML or XML, in an element or a quoted attribute.
std::string escapeHtml(std::string_view s);

}  // namespace kavaro
