/*
 * Decides which accounts are held to a district and whether two district texts mean the same one.
 * A text is folded to lower case and single spaces, then split into a kind, taken from a leading
 * word, and a name; matching compares these keys instead of the raw text. Two functions build a
 * filter from a text, and they differ in which texts mean no filter.
 */
#include "repository/regions.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"

namespace kavaro::repository::regions {
namespace {

// A fixed ASCII set, so the result does not depend on the locale and bytes of multi-byte
// characters are never taken for spaces.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Lower-cased ASCII, trimmed, each run of white space one space.
std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (char c : trimSpace(text)) {
        if (isAsciiSpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(lowerAsciiChar(c));
    }
    return out;
}

}  // namespace

bool isOfficerRole(std::string_view role) {
    return role == "monitoring" || role == "cabang";
}

// "pusat" must be the whole text, while "semua" and "korwil" count anywhere in it: "Pusat Data" is
// not all regions, "Korwil Utara" is.
bool isAllRegions(std::string_view region) {
    const std::string r = lowerAscii(trimSpace(region));
    return r.empty() || r == "pusat" || r.find("semua") != std::string::npos ||
           r.find("korwil") != std::string::npos;
}

bool isHeldOfficer(std::string_view role, std::string_view region) {
    return isOfficerRole(role) && !isAllRegions(region);
}

// "Kab.  Semarang" gives the kind Kabupaten and the name "semarang". "Kotabaru" begins with
// "kota", but a letter follows, so the whole word stays the name. At most one prefix is removed.
DistrictKey districtKey(std::string_view text) {
    const std::string f = folded(text);
    std::string_view rest = f;
    // "kab." may run into the name ("Kab.Semarang"); the bare words must end at a space.
    using Kind = DistrictKey::Kind;
    static constexpr std::array<std::pair<std::string_view, Kind>, 4> kPrefixes = {{
        {"kabupaten", Kind::Kabupaten},
        {"kab.", Kind::Kabupaten},
        {"kab", Kind::Kabupaten},
        {"kota", Kind::Kota},
    }};
    DistrictKey key;
    for (const auto& [word, kind] : kPrefixes) {
        if (!rest.starts_with(word)) continue;
        const std::string_view after = rest.substr(word.size());
        if (word.back() != '.' && !after.empty() && after.front() != ' ') continue;
        key.kind = kind;
        rest = after;
        break;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Copied, because rest points into the local string f.
    key.name = std::string(rest);
    return key;
}

bool sameDistrict(const DistrictKey& a, const DistrictKey& b) {
    using Kind = DistrictKey::Kind;
    // Empty names match nothing, not even each other. An unmarked "semarang" matches both Kab.
    // Semarang and Kota Semarang, though those two do not match each other, so matches must not be
    // chained.
    if (a.name.empty() || a.name != b.name) return false;
    return a.kind == b.kind || a.kind == Kind::Unmarked || b.kind == Kind::Unmarked;
}

bool DistrictFilter::admits(std::string_view studentDistrict) const {
    return sameDistrict(key_, districtKey(studentDistrict));
}

std::optional<DistrictFilter> studentRegionFilter(std::string_view text) {
    const std::string_view region = trimSpace(text);
    if (region.empty() || lowerAscii(region).find("semua") != std::string::npos)
        return std::nullopt;
    return DistrictFilter(region);
}

std::optional<DistrictFilter> overviewFilter(std::string_view cabang) {
    // The comparison uses the untrimmed text, so "semua" with a space beside it still gives a
    // filter, as does a longer text that contains the word.
    if (isBlank(cabang) || upperAscii(cabang) == "SEMUA") return std::nullopt;
    return DistrictFilter(cabang);
}

}  // namespace kavaro::repository::regions
