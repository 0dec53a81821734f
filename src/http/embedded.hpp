#pragma once
// The page tree compiled into the binary (public/ plus the built page assets).
#include <cstdint>
#include <span>
#include <string_view>

namespace kavaro::http {

struct EmbeddedFile {
    std::string_view path;         // relative, e.g. "js/student.js"
    std::string_view data;
    std::string_view gzip;         // pre-compressed copy; empty when not worth it
    std::string_view contentType;
    std::string_view etag;         // quoted strong validator
    std::int64_t modified;         // Unix seconds
};

// Defined in the generated embedded_assets.cpp.
std::span<const EmbeddedFile> embeddedFiles();

// Read-only view over the embedded files, rooted at public/.
class EmbeddedFS {
public:
    EmbeddedFS();
    const EmbeddedFile* find(std::string_view path) const;  // exact file
    bool isDir(std::string_view path) const;                // some file lies below it
    bool empty() const { return files_.empty(); }

private:
    std::span<const EmbeddedFile> files_;
};

}  // namespace kavaro::http
