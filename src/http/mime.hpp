/*
 * Picks a Content-Type from the last extension in a path by scanning a small fixed table; an
 * extension the table lacks gives application/octet-stream.
 */
#pragma once
// Content types by file extension (the build step that embeds pages uses this too).
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace kavaro::http {

inline std::string_view contentTypeFor(std::string_view path) {
    auto dot = path.rfind('.');
    // A dot followed by a slash belongs to a directory: "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return "application/octet-stream";
    // The table is in lower case with the dot included, so "LOGO.PNG" is looked up as ".png" and
    // "app.min.js" as ".js".
    const std::string ext = lowerAscii(path.substr(dot));
    struct Entry {
        std::string_view ext, type;
    };
    // Static, and built from string literals, so the returned view stays valid after the call.
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
        {".bmp", "image/bmp"}, {".ico", "image/x-icon"}, {".woff", "font/woff"},
        {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".eot", "application/vnd.ms-fontobject"},
        {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"},
        {".webmanifest", "application/manifest+json"}, {".pdf", "application/pdf"},
        {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".mp4", "video/mp4"},
    };
    for (const auto& e : kTypes)
        if (e.ext == ext) return e.type;
    return "application/octet-stream";
}

}  // namespace kavaro::http
