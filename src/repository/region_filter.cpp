/*
 * Turns a free-text region into the two values that the SQL condition binds, the trimmed text for
 * an equal match and a LIKE pattern for a looser one, or into no filter.
 */
#include "repository/region_filter.hpp"

#include <algorithm>
#include <cctype>

namespace kavaro::repository {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The word must not be empty, since find would then succeed forever.
void eraseAll(std::string& s, std::string_view word) {
    for (auto pos = s.find(word); pos != std::string::npos; pos = s.find(word))
        s.erase(pos, word.size());
}

}  // namespace

std::optional<RegionFilter> makeRegionFilter(std::string_view text) {
    std::string_view region = trim(text);
    std::string lower(region);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (region.empty() || lower.find("semua") != std::string::npos) return std::nullopt;
    // The longer words go first: cutting "kab" early would leave "upaten" or a stray dot behind.
    // "Kab. Semarang" becomes " semarang" here and "%semarang%" below.
    for (std::string_view w : {"kabupaten", "kab.", "kab", "kota"}) eraseAll(lower, w);
    std::string like = "%";
    like.append(trim(lower)).append("%");
    return RegionFilter{std::string(region), std::move(like)};
}

}  // namespace kavaro::repository
