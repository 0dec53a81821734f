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

// True when an address names a picture on this server: a plain path under "/uploads/" (what
// staff uploaded and documents brought) or "/images/" (the pictures the pages come with),
// of letters, digits, ".", "_", "-" and "/" only, with no "." or ".." segment and a
// picture extension. Anything else (another host, a scheme, an API route, a way out by
// dot segments, percent-escapes or backslashes) is not ours.
inline bool isOwnPicture(std::string_view address) {
    if (!address.starts_with("/uploads/") && !address.starts_with("/images/")) return false;
    for (char c : address) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (!plain) return false;
    }
    for (std::string_view rest = address.substr(1); !rest.empty();) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return imageExtension(address).has_value();
}

}  // namespace kavaro
