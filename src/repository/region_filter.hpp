#pragma once
// The region filter on student districts shared by the results and the live monitoring.
#include <optional>
#include <string>
#include <string_view>

namespace kavaro::repository {

struct RegionFilter {
    std::string region;  // trimmed text, compared case-insensitively
    std::string like;    // "%" + short form + "%"
    // SQL condition on the student's region column u.cabang; binds region, then like.
    static constexpr std::string_view kCondition =
        "(LOWER(u.cabang) = LOWER(?) OR LOWER(u.cabang) LIKE ?)";
};

// nullopt when the text gives no filter (empty, or contains "semua" in any case).
std::optional<RegionFilter> makeRegionFilter(std::string_view region);

}  // namespace kavaro::repository
