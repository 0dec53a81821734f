/*
 * Turns free district texts into decisions: what an officer account is held to, which students a
 * filter admits and which names a picker offers. The filters reduce both sides to a DistrictKey
 * and compare the keys through sameDistrict, so spelling variants meet there. The officer rules
 * and MergeDistricts work on the text itself instead. Nothing here keeps state between calls.
 */
#include "domain/districts.hpp"

#include <array>
#include <unordered_set>
#include <utility>

#include "common/text.hpp"

namespace kavaro::domain {
namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Lower-cased ASCII, trimmed, each run of white space one space.
std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A run of blanks is only remembered and is written as one space before the next character:
    // "Kab.  Semarang" gives "kab. semarang".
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

bool isAllDistricts(std::string_view district) {
    const std::string r = lowerAscii(trimSpace(district));
    return r.empty() || r == "pusat" || r.find("semua") != std::string::npos ||
           r.find("korwil") != std::string::npos;
}

bool isHeldOfficer(std::string_view role, std::string_view district) {
    return isOfficerRole(role) && !isAllDistricts(district);
}

DistrictScope districtScope(std::string_view role, std::string_view district) {
    // The default scope means every district.
    if (!isHeldOfficer(role, district)) return DistrictScope{};
    return DistrictScope{false, std::string(trimSpace(district))};
}

DistrictKey districtKey(std::string_view text) {
    const std::string f = folded(text);
    // A view into f, which must stay alive until the name is copied out at the end.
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
        // Rejects a prefix inside a longer word: for "kotabaru" the rest is "baru", so the name
        // stays whole. "kota tegal" passes and leaves "tegal".
        if (word.back() != '.' && !after.empty() && after.front() != ' ') continue;
        key.kind = kind;
        rest = after;
        break;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    key.name = std::string(rest);
    return key;
}

bool sameDistrict(const DistrictKey& a, const DistrictKey& b) {
    using Kind = DistrictKey::Kind;
    // A prefix standing alone, such as "Kota", has an empty name and matches no district.
    if (a.name.empty() || a.name != b.name) return false;
    // Not transitive: "Tegal" matches both "Kota Tegal" and "Kab. Tegal", which do not match each
    // other. It therefore cannot serve as the equality of a set or a grouping.
    return a.kind == b.kind || a.kind == Kind::Unmarked || b.kind == Kind::Unmarked;
}

bool DistrictFilter::admits(std::string_view studentDistrict) const {
    return sameDistrict(key_, districtKey(studentDistrict));
}

std::optional<DistrictFilter> studentDistrictFilter(std::string_view text) {
    const std::string_view district = trimSpace(text);
    if (district.empty() || lowerAscii(district).find("semua") != std::string::npos)
        return std::nullopt;
    return DistrictFilter(district);
}

std::optional<DistrictFilter> overviewFilter(std::string_view district) {
    if (isBlank(district) || upperAscii(district) == "SEMUA") return std::nullopt;
    return DistrictFilter(district);
}

std::vector<std::string> MergeDistricts(const std::vector<std::string>& studentDistricts) {
    std::vector<std::string> list(kFixedDistricts.begin(), kFixedDistricts.end());
    std::unordered_set<std::string> seen;
    seen.reserve(list.size() + studentDistricts.size());
    for (const auto& d : list) seen.insert(lowerAscii(d));
    for (const auto& d : studentDistricts) {
        if (d.empty()) continue;
        // Compares lower-cased text, not district keys: "KAB. DEMAK" is a duplicate, while "Demak"
        // is added. The first spelling met is kept.
        if (seen.insert(lowerAscii(d)).second) list.push_back(d);
    }
    return list;
}

}  // namespace kavaro::domain
