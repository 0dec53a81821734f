#pragma once
// The picture types the system keeps in uploads/ and serves from there: what the question
// pages and the logo show, and nothing a browser would run (no scripts, pages or style
// sheets). Pure; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace kavaro {

// The lower-cased extension of a file name (from its last "." on, when no "/" or backslash
// follows) when it is a picture type: ".png", ".jpg", ".jpeg", ".webp", ".gif" or ".svg";
// nullopt otherwise.
inline std::optional<std::string> imageExtension(std::string_view filename) {
    const auto dot = filename.rfind('.');
    if (dot == std::string_view::npos ||
        filename.find_first_of("/\\", dot) != std::string_view::npos)
        return std::nullopt;
    std::string ext = lowerAscii(filename.substr(dot));
    for (std::string_view ok : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".svg"})
        if (ext == ok) return ext;
    return std::nullopt;
}

}  // namespace kavaro
