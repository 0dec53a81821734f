/*
 * Decodes UTF-8 into code points and encodes them back, and builds trimming, upper-casing,
 * case-blind comparison and prefix cutting on that pair. Those functions step through their input
 * with decodeRune, whose length is at least 1 even for a broken byte, so their loops always move
 * on. Case mapping shares one locale handle, loaded on first use. HTML escaping works on single
 * bytes, since the characters it replaces are ASCII and no byte of a multi-byte sequence is.
 */
#include "common/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <utility>

namespace kavaro {

namespace {

// ---- UTF-8 and Unicode case -------------------------------------------------------------

// The C library's Unicode case tables, independent of the process locale. The C.UTF-8
// locale ships with the C library on our platform; without it only ASCII changes case.
locale_t unicodeCtype() {
    // Set up once, even when several threads arrive together, and kept for the life of the
    // process. A failed load is kept as well, so callers must test the handle for null before
    // passing it on.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// ASCII is settled before the locale is asked for, so it works without one: 'a' is 0x61, less 32
// gives 0x41, 'A'.
char32_t upperRune(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    const locale_t loc = unicodeCtype();
    if (loc == static_cast<locale_t>(0)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

// Simple case folding is the lower-case mapping except for these: letters whose fold is
// not their lower case (long s, final sigma, Greek symbol variants) and dotted capital I,
// which folds to nothing else.
constexpr std::pair<char32_t, char32_t> kFoldExceptions[] = {
    {0x0130, 0x0130}, {0x017F, U's'},   {0x0345, 0x03B9}, {0x03C2, 0x03C3}, {0x03D0, 0x03B2},
    {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA}, {0x03F1, 0x03C1},
    {0x03F5, 0x03B5}, {0x1E9B, 0x1E61}, {0x1FBE, 0x03B9},
};

char32_t foldRune(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Must run before the lower-case mapping. Final sigma U+03C2 is already lower case, so
    // towlower_l would leave it different from U+03C3 and the two would not compare equal.
    for (const auto& [from, to] : kFoldExceptions)
        if (c == from) return to;
    const locale_t loc = unicodeCtype();
    if (loc == static_cast<locale_t>(0)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

// White space as Unicode defines it: ASCII blanks, NEL, NBSP and the space separators.
constexpr char32_t kSpaces[] = {'\t',   '\n',   '\v',   '\f',   '\r',   ' ',    0x0085,
                                0x00A0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool isSpaceRune(char32_t c) {
    // U+2000 to U+200A is tested as a range; kSpaces holds just the spaces outside it.
    if (c >= 0x2000 && c <= 0x200A) return true;
    for (char32_t s : kSpaces)
        if (c == s) return true;
    return false;
}

}  // namespace

// The lead byte gives the length, its own payload bits and the smallest code point that needs that
// length; each further byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
Rune decodeRune(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte with no lead (80 to BF) or a byte from F8 up.
        return {b0, 1, false};
    }
    // A sequence cut off by the end of the text makes just its lead byte stray; the caller goes on
    // at the next byte.
    if (i + len > s.size()) return {b0, 1, false};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {b0, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses longer forms than needed: C0 AF would decode to 0x2F, below the minimum 0x80 for two
    // bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {b0, 1, false};
    return {cp, len, true};
}

// The size of cp picks one to four bytes: U+00E9 gives C3 A9. The value is not checked, so pass a
// code point that decodeRune would accept.
void appendRune(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The result points into s and is valid only as long as those bytes are.
std::string_view trimSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Rune r = decodeRune(s, begin);
        if (!r.valid || !isSpaceRune(r.cp)) break;
        begin += r.len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        // At most three steps back, as a character has at most four bytes, and never into the part
        // already trimmed.
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const Rune r = decodeRune(s, start);
        // The length test catches a stray byte after a whole character: for a space followed by
        // 80, start lands on the space, which ends one byte short, so trimming stops.
        if (!r.valid || start + r.len != end || !isSpaceRune(r.cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string toUpperText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Rune r = decodeRune(s, i);
        if (r.valid)
            appendRune(out, upperRune(r.cp));
        else
            out += s[i];
        // For a stray byte len is 1, matching the single byte copied.
        i += r.len;
    }
    return out;
}

// Each side has its own index because equal letters can differ in length: long s U+017F takes two
// bytes and folds to the one-byte 's'.
bool equalFold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Rune ra = decodeRune(a, i);
        const Rune rb = decodeRune(b, j);
        if (ra.valid != rb.valid) return false;
        if (!ra.valid) {
            if (a[i] != b[j]) return false;
        } else if (ra.cp != rb.cp && foldRune(ra.cp) != foldRune(rb.cp)) {
            return false;
        }
        i += ra.len;
        j += rb.len;
    }
    // Without this, "ab" would equal "abc", since the loop stops at the shorter text.
    return i == a.size() && j == b.size();
}

std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < s.size()) {
        const std::size_t len = decodeRune(s, end).len;
        // With maxBytes 2, "aé" gives "a": the second character would end at byte 3.
        if (end + len > maxBytes) break;
        end += len;
    }
    return s.substr(0, end);
}

// One pass over the input, so the ampersands it writes are not escaped again: "<&" becomes
// "&lt;&amp;".
std::string escapeHtml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kavaro
