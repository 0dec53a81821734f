#include "repository/regions.hpp"

#include "common/text.hpp"

namespace kavaro::repository::regions {
namespace {

void eraseAll(std::string& s, std::string_view word) {
    for (auto pos = s.find(word); pos != std::string::npos; pos = s.find(word))
        s.erase(pos, word.size());
}

}  // namespace

bool isOfficerRole(std::string_view role) {
    return role == "monitoring" || role == "cabang";
}

bool isAllRegions(std::string_view region) {
    const std::string r = lowerAscii(trimSpace(region));
    return r.empty() || r == "pusat" || r.find("semua") != std::string::npos ||
           r.find("korwil") != std::string::npos;
}

bool isHeldOfficer(std::string_view role, std::string_view region) {
    return isOfficerRole(role) && !isAllRegions(region);
}

std::optional<StudentRegionFilter> studentRegionFilter(std::string_view text) {
    const std::string_view region = trimSpace(text);
    std::string lower = lowerAscii(region);
    if (region.empty() || lower.find("semua") != std::string::npos) return std::nullopt;
    for (std::string_view w : {"kabupaten", "kab.", "kab", "kota"}) eraseAll(lower, w);
    std::string like = "%";
    like.append(trimSpace(lower)).append("%");
    return StudentRegionFilter{std::string(region), std::move(like)};
}

std::optional<std::string_view> overviewDistrict(std::string_view cabang) {
    if (isBlank(cabang) || upperAscii(cabang) == "SEMUA") return std::nullopt;
    return cabang;
}

}  // namespace kavaro::repository::regions
