/*
 * Reads relationship lists and tidies the part names they point at; the two functions are
 * independent, and targets come back exactly as written, for the caller to resolve.
 */
#include "ooxml/package.hpp"

#include "ooxml/xml.hpp"

namespace kavaro::ooxml {
namespace {

class RelationshipsReader : public xml::Reader {
  public:
    using Reader::Reader;
    std::vector<Relationship> rels;

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        // The root element has depth 1, so only its direct children count; an attribute that is
        // missing is stored as an empty string.
        if (depth() == 2 && n == "Relationship")
            rels.push_back({std::string(xml::attr(a, "Id")), std::string(xml::attr(a, "Type")),
                            std::string(xml::attr(a, "Target"))});
    }
    void onEnd(std::string_view) override {}
};

}  // namespace

Result<std::vector<Relationship>> ParseRelationships(std::string_view xml, int maxDepth) {
    RelationshipsReader r(maxDepth);
    if (auto ok = r.parse(xml); !ok) return std::unexpected(ok.error());
    return std::move(r.rels);
}

std::string CleanPath(std::string_view p) {
    const bool rooted = p.starts_with('/');
    std::vector<std::string_view> parts;
    while (!p.empty()) {
        auto slash = p.find('/');
        std::string_view seg = p.substr(0, slash);
        p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        // "a/../../b" gives "../b": the first ".." removes "a", the second finds nothing to remove
        // and is kept. With a leading slash it is dropped, giving "/b".
        if (seg == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(seg);
            continue;
        }
        parts.push_back(seg);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out.append(parts[i]);
    }
    return out.empty() ? "." : out;
}

}  // namespace kavaro::ooxml
