#pragma once
// What ties the parts of an Office Open XML package (.docx, .xlsx) together: relationship
// lists and the part names their targets point at. Pure; safe from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kavaro::ooxml {

struct Relationship {
    std::string ID;
    std::string Type;
    std::string Target;
};

// The relationships of a ".rels" part, in document order.
Result<std::vector<Relationship>> ParseRelationships(std::string_view xml, int maxDepth);

// A relative or rooted slash-separated path with "." and empty segments dropped and ".."
// applied ("." when nothing is left; ".." above a relative start is kept, above the root
// dropped).
std::string CleanPath(std::string_view p);

}  // namespace kavaro::ooxml
