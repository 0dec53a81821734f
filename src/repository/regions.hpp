#pragma once
// Region rules: which accounts watch districts, and when a district text filters students.
// Three tests that look alike but are meant differently, so they are kept here side by
// side and named apart:
//  - isAllRegions: does an officer watch every district? Decides whom the access guard
//    holds to a district. Generous on purpose: blank, "pusat", or any text naming "semua"
//    or "korwil" (a provincial coordinator's label).
//  - studentRegionFilter: the loose district match of the results and the live monitoring
//    (and of a held officer's session reset). Only blank or "semua" switches it off; "Pusat"
//    there is a district name like any other.
//  - overviewDistrict: the regional overview's exact district. Only blank or exactly
//    "semua" means every district, so the label "Semua Kabupaten / Kota" picked as a
//    district finds just the students who carry that text.
// A filter's text rule and its SQL condition live together here, so a change of how
// districts match stays inside this module.
// Pure functions and constants; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace kavaro::repository::regions {

// The all-districts value: new officers' default district and the provincial seed's.
inline constexpr std::string_view kAllDistricts = "Semua Kabupaten / Kota";

// Regional officer roles (monitoring, cabang), in C++ and as a SQL condition on `role`.
bool isOfficerRole(std::string_view role);
inline constexpr std::string_view kOfficerRoleCondition = "role IN ('monitoring', 'cabang')";

// Trimmed and lower-cased: empty, "pusat", or containing "semua" or "korwil".
bool isAllRegions(std::string_view region);
// An officer (by role) whose region is not an all-regions value.
bool isHeldOfficer(std::string_view role, std::string_view region);

struct StudentRegionFilter {
    std::string region;  // the trimmed text, compared ignoring ASCII case
    std::string like;    // "%" + short form + "%"
    // The condition on the student's district column u.cabang; binds region, then like.
    static constexpr std::string_view kCondition =
        "(LOWER(u.cabang) = LOWER(?) OR LOWER(u.cabang) LIKE ?)";
};
// nullopt when the text filters nothing (blank, or containing "semua" in any case).
// Otherwise the short form is the lower-cased text without every "kabupaten", "kab.",
// "kab" and "kota", trimmed: Kab. Banyumas, Kabupaten Banyumas and banyumas all match
// the students of Kab. Banyumas.
std::optional<StudentRegionFilter> studentRegionFilter(std::string_view text);

// The overview's district: nullopt for every district (blank after trimming, or the text
// as sent, upper-cased, exactly "SEMUA"); otherwise the text as sent, matched exactly.
std::optional<std::string_view> overviewDistrict(std::string_view cabang);

}  // namespace kavaro::repository::regions
