/*
 * Splits a form upload held in memory into parts. Parse gets the boundary through boundaryOf,
 * walks the body from delimiter to delimiter and collects the parts, from which fileField then
 * picks one. Names and types are copied, but Part::data points into the body, which must outlive
 * the parts. The first malformed spot fails the whole parse, and no parts are returned.
 */
#include "http/multipart.hpp"

#include "common/text.hpp"

namespace kavaro::http::multipart {
namespace {

// HTTP's optional white space around header parts: space and tab only.
std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of parameter `key` in a header value like `form-data; name="x"; filename=y`.
std::optional<std::string> param(std::string_view header, std::string_view key) {
    // Starting at the first semicolon skips the leading value, such as form-data; a header without
    // parameters gives nullopt.
    std::size_t i = header.find(';');
    while (i != std::string_view::npos && i < header.size()) {
        ++i;  // past ';'
        std::size_t eq = header.find('=', i);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view k = trimOws(header.substr(i, eq - i));
        i = eq + 1;
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            // The search starts at the closing quote, so a semicolon inside the quotes does not
            // split the value: name="a;b" gives a;b.
            i = header.find(';', i);
        } else {
            std::size_t semi = header.find(';', i);
            value = std::string(trimOws(header.substr(
                i, semi == std::string_view::npos ? std::string_view::npos : semi - i)));
            i = semi;
        }
        if (equalFoldAscii(k, key)) return value;
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> boundaryOf(std::string_view contentType) {
    auto b = param(contentType, "boundary");
    // An empty boundary would leave a bare "--" as the delimiter, which ordinary data can contain.
    if (!b || b->empty()) return fail("no multipart boundary param in Content-Type");
    return *b;
}

Result<std::vector<Part>> Parse(std::string_view contentType, std::string_view body) {
    auto boundary = boundaryOf(contentType);
    if (!boundary) return std::unexpected(boundary.error());
    // Boundary XY gives the delimiter --XY, and --XY-- closes the body.
    const std::string delim = "--" + *boundary;

    // The first delimiter starts the body or a line (a preamble may come before it).
    std::size_t pos = 0;
    if (!body.starts_with(delim)) {
        pos = body.find("\n" + delim);
        if (pos == std::string_view::npos) return fail("multipart: NextPart: EOF");
        pos += 1;
    }
    std::vector<Part> parts;
    while (true) {
        // On each pass pos stands at the first dash of a delimiter.
        pos += delim.size();
        if (body.substr(pos).starts_with("--")) return parts;  // closing delimiter
        // Rest of the delimiter line (transport padding allowed).
        std::size_t eol = body.find('\n', pos);
        if (eol == std::string_view::npos) return fail("multipart: NextPart: EOF");
        // trimOws leaves a carriage return in place, so the lone one left by a CRLF line end is
        // allowed for separately.
        if (!trimOws(body.substr(pos, eol - pos)).empty() &&
            trimOws(body.substr(pos, eol - pos)) != "\r")
            return fail("multipart: expecting a new Part; got line \"" +
                        std::string(body.substr(pos, eol - pos)) + "\"");
        pos = eol + 1;

        Part part;
        // Headers up to an empty line.
        while (true) {
            std::size_t end = body.find('\n', pos);
            if (end == std::string_view::npos) return fail("multipart: NextPart: EOF");
            std::string_view line = body.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            pos = end + 1;
            if (line.empty()) break;
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return fail("multipart: malformed MIME header line: " + std::string(line));
            std::string_view name = trimOws(line.substr(0, colon));
            std::string_view value = trimOws(line.substr(colon + 1));
            if (equalFoldAscii(name, "Content-Disposition")) {
                // A missing parameter becomes an empty string; if the header is repeated, the last
                // one counts.
                part.name = param(value, "name").value_or("");
                part.filename = param(value, "filename").value_or("");
            } else if (equalFoldAscii(name, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        // Data up to the next delimiter, which begins a line (the line break before it
        // belongs to the delimiter).
        std::size_t next = body.find("\n" + delim, pos);
        // Data without a delimiter after it means a cut-off body, which is an error and not a
        // shorter part.
        if (next == std::string_view::npos) return fail("multipart: NextPart: EOF");
        std::size_t dataEnd = next;
        // For "abc", CR, LF, --XY with pos at 0, next is 4 and dataEnd drops to 3, leaving "abc".
        // The test against pos keeps an empty part from reaching back into its headers.
        if (dataEnd > pos && body[dataEnd - 1] == '\r') --dataEnd;
        part.data = body.substr(pos, dataEnd - pos);
        parts.push_back(std::move(part));
        pos = next + 1;
    }
}

// Browsers send an empty file name when no file was chosen, so such a field counts as missing. The
// returned copy still views the body.
std::optional<Part> fileField(const std::vector<Part>& parts, std::string_view name) {
    for (const auto& p : parts)
        if (p.name == name && !p.filename.empty()) return p;
    return std::nullopt;
}

}  // namespace kavaro::http::multipart
