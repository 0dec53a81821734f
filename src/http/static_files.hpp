#pragma once
// The catch-all page route: the embedded tree with its aliases, and /uploads/ from disk.
#include <filesystem>
#include <string>

#include "http/context.hpp"
#include "http/embedded.hpp"

namespace kavaro::http {

class StaticFiles {
public:
    StaticFiles(const EmbeddedFS& fs, std::filesystem::path uploadsDir)
        : fs_(fs), uploads_(std::move(uploadsDir)) {}
    void serve(Context& ctx) const;

private:
    void serveEmbedded(Context& ctx, std::string_view name) const;
    void serveUpload(Context& ctx, std::string_view name) const;

    const EmbeddedFS& fs_;
    std::filesystem::path uploads_;
};

// One representation of a file, answered with validators and byte ranges.
struct FileView {
    std::string_view data;
    std::string_view gzip;  // optional pre-compressed copy
    std::string_view contentType;
    std::string etag;
    std::int64_t modified = 0;  // Unix seconds
};
void serveContent(Context& ctx, const FileView& f);

std::string httpDate(std::int64_t unixSeconds);

}  // namespace kavaro::http
