/*
 * Rewrites SQL written for SQLite into PostgreSQL's dialect in a single left-to-right pass,
 * without parsing it. Quoted parts and comments are copied untouched, placeholders become numbered
 * ones, and whole words found in a small table are replaced. Everything else passes through
 * character by character, and no state outlives a call.
 */
#include "database/dialect.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace kavaro::database {

namespace {

// The cast matters: isalnum is undefined for negative values, which bytes of UTF-8 text can be
// where char is signed.
bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// PostgreSQL's LIKE is case-sensitive and its REAL has only four bytes, hence ILIKE and DOUBLE
// PRECISION. The kv_ functions are not built into PostgreSQL, so the database must define them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWords = {{
    {"CURRENT_TIMESTAMP", "kv_now()"},
    {"json_each", "kv_json_ids"},
    {"LIKE", "ILIKE"},
    {"REAL", "DOUBLE PRECISION"},
    {"IMMEDIATE", ""},
}};

}  // namespace

Translated toPostgres(std::string_view in) {
    Translated out;
    out.sql.reserve(in.size() + 16);
    std::size_t i = 0;
    // Copies a quoted part up to its closing quote ('' and "" stay inside it).
    auto quoted = [&](char q) {
        // Steps past the opening quote so it isn't taken for the closing one; an unclosed quote
        // runs to the end of the text.
        const std::size_t start = i++;
        while (i < in.size()) {
            if (in[i] == q) {
                if (i + 1 < in.size() && in[i + 1] == q) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        out.sql.append(in.substr(start, i - start));
    };
    std::string_view previousWord;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '\'' || c == '"') {
            quoted(c);
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            const std::size_t end = in.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? in.size() : end;
            out.sql.append(in.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
            const std::size_t end = in.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? in.size() : end + 2;
            out.sql.append(in.substr(i, stop - i));
            i = stop;
        } else if (c == '?') {
            std::size_t j = i + 1;
            int n = 0;
            while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j])) != 0)
                n = n * 10 + (in[j++] - '0');
            // A bare ? takes the number after the highest so far, as in SQLite: "?, ?5, ?" becomes
            // "$1, $5, $6", and params ends at 6.
            if (j == i + 1) n = out.params + 1;
            if (n > out.params) out.params = n;
            out.sql += '$';
            out.sql += std::to_string(n);
            i = j;
        } else if (wordChar(c)) {
            std::size_t j = i;
            while (j < in.size() && wordChar(in[j])) ++j;
            // Taking the whole word first keeps a name such as real_name from matching REAL.
            const std::string_view word = in.substr(i, j - i);
            std::string_view replacement = word;
            for (const auto& [from, to] : kWords) {
                if (!sameWord(word, from)) continue;
                // IMMEDIATE means something only after BEGIN.
                if (from == "IMMEDIATE" && !sameWord(previousWord, "BEGIN")) break;
                replacement = to;
                break;
            }
            out.sql.append(replacement);
            // Keeps the source word, not its replacement; spaces and comments in between leave it
            // standing, so "BEGIN IMMEDIATE" becomes "BEGIN ".
            previousWord = word;
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

}  // namespace kavaro::database
