#pragma once
// District rules: which accounts watch districts, when a district text filters students, and
// the list of districts offered. The JSON keys, the query key and the column say "cabang";
// the C++ says district, apart from the record fields that mirror the column (User::Cabang).
// Pure rules, no storage: the repositories filter with them and the use cases decide with
// them. Three tests that look alike but are meant differently, so they are kept here side by
// side and named apart:
//  - isAllDistricts: does an officer watch every district? Decides whom the access guard
//    holds to a district. Generous on purpose: blank, "pusat", or any text naming "semua"
//    or "korwil" (a provincial coordinator's label).
//  - studentDistrictFilter: the district filter of the results, their export and the live
//    monitoring (and of a held officer's session reset). Only blank or "semua" switches it
//    off; "Pusat" there is a district name like any other.
//  - overviewFilter: the regional overview's district. Only blank or exactly "semua" means
//    every district, so the label "Semua Kabupaten / Kota" picked as a district finds just
//    the students who carry that text.
// Both filters compare district keys (districtKey): "Kota Semarang" and "Kab. Semarang" are
// two districts, "Kab. Banyumas", "Kabupaten Banyumas" and "banyumas" one. The key is worked
// out here in C++ on the district text each reader already fetches, so no SQL of its own is
// needed and every reader matches districts the same way.
// Pure functions and values; safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::domain {

// The all-districts value: new officers' default district and the provincial seed's.
inline constexpr std::string_view kAllDistricts = "Semua Kabupaten / Kota";

// Regional officer roles (monitoring, cabang), in C++ and as a SQL condition on `role`.
bool isOfficerRole(std::string_view role);
inline constexpr std::string_view kOfficerRoleCondition = "role IN ('monitoring', 'cabang')";

// Trimmed and lower-cased: empty, "pusat", or containing "semua" or "korwil".
bool isAllDistricts(std::string_view district);
// An officer (by role) whose district is not an all-districts value.
bool isHeldOfficer(std::string_view role, std::string_view district);

// What the server decided about an account's districts, sent with it so that no page decides
// again: whether it sees every district, or else the one it is held to.
struct DistrictScope {
    bool AllDistricts = true;
    std::string District;  // trimmed; empty when AllDistricts
};
// Staff see every district; an officer does unless he is held (isHeldOfficer).
DistrictScope districtScope(std::string_view role, std::string_view district);

// A district text as the filters compare it. A leading "kabupaten", "kab." or "kab", or
// "kota", taken as a whole word and ignoring case, gives the kind; the rest, lower-cased,
// trimmed and with each run of white space made one space, is the name. "Sukabumi" and
// "Kotabaru" have no prefix: a prefix inside a word is part of the name.
struct DistrictKey {
    enum class Kind { Unmarked, Kabupaten, Kota };
    Kind kind = Kind::Unmarked;
    std::string name;
    friend bool operator==(const DistrictKey&, const DistrictKey&) = default;
};
DistrictKey districtKey(std::string_view text);

// Whether two keys name one district: equal names that are not empty, and kinds that do not
// contradict each other (a name without prefix matches either kind; Kota never matches Kab.).
bool sameDistrict(const DistrictKey& a, const DistrictKey& b);

// A filter that keeps the students of one district.
class DistrictFilter {
  public:
    explicit DistrictFilter(std::string_view district) : key_(districtKey(district)) {}
    // Whether a student whose district column holds `studentDistrict` passes.
    bool admits(std::string_view studentDistrict) const;
    const DistrictKey& key() const { return key_; }

  private:
    DistrictKey key_;
};

// The results and monitoring filter: nullopt (every student) when the text is blank or
// contains "semua" in any case.
std::optional<DistrictFilter> studentDistrictFilter(std::string_view text);

// The overview's filter: nullopt (every district) when the text is blank after trimming or,
// upper-cased as sent, exactly "SEMUA".
std::optional<DistrictFilter> overviewFilter(std::string_view district);

// The district list behind the roster filters and the district pickers: the province's 35
// regencies and cities always come first, so a fresh install already offers them.
inline constexpr std::array<std::string_view, 35> kFixedDistricts = {
    "Kab. Banjarnegara", "Kab. Banyumas",   "Kab. Batang",     "Kab. Blora",     "Kab. Boyolali",
    "Kab. Brebes",       "Kab. Cilacap",    "Kab. Demak",      "Kab. Grobogan",  "Kab. Jepara",
    "Kab. Karanganyar",  "Kab. Kebumen",    "Kab. Kendal",     "Kab. Klaten",    "Kab. Kudus",
    "Kab. Magelang",     "Kab. Pati",       "Kab. Pekalongan", "Kab. Pemalang",  "Kab. Purbalingga",
    "Kab. Purworejo",    "Kab. Rembang",    "Kab. Semarang",   "Kab. Sragen",    "Kab. Sukoharjo",
    "Kab. Tegal",        "Kab. Temanggung", "Kab. Wonogiri",   "Kab. Wonosobo",  "Kota Magelang",
    "Kota Pekalongan",   "Kota Salatiga",   "Kota Semarang",   "Kota Surakarta", "Kota Tegal",
};

// The fixed districts in their order, followed by each of `studentDistricts` (taken in the
// order given: the distinct non-empty values, ascending) whose lower-cased form is not yet in
// the list. Empty values are skipped. Letter case is folded for ASCII letters only.
std::vector<std::string> MergeDistricts(const std::vector<std::string>& studentDistricts);

}  // namespace kavaro::domain
