/*
 * Builds one district list: the fixed names first, then the students' own names not yet listed, in
 * the order they came.
 */
#include "usecase/districts.hpp"

#include <unordered_set>

#include "common/text.hpp"

namespace kavaro::usecase {

std::vector<std::string> MergeDistricts(const std::vector<std::string>& studentDistricts) {
    std::vector<std::string> list(kFixedDistricts.begin(), kFixedDistricts.end());
    std::unordered_set<std::string> seen;
    seen.reserve(list.size() + studentDistricts.size());
    for (const auto& d : list) seen.insert(lowerAscii(d));
    for (const auto& d : studentDistricts) {
        if (d.empty()) continue;
        // insert yields false for a key already seen, so after "Utara" a later "UTARA" is dropped.
        if (seen.insert(lowerAscii(d)).second) list.push_back(d);
    }
    return list;
}

}  // namespace kavaro::usecase
