#pragma once
// The district list behind the roster filters and the district pickers: the province's 35
// regencies and cities always come first, so a fresh install already offers them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::usecase {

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

}  // namespace kavaro::usecase
