#include "http/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/pictures.hpp"
#include "common/text.hpp"
#include "http/mime.hpp"

namespace kavaro::http {
namespace fs = std::filesystem;

EmbeddedFS::EmbeddedFS() : files_(embeddedFiles()) {}

const EmbeddedFile* EmbeddedFS::find(std::string_view path) const {
    for (const auto& f : files_)
        if (f.path == path) return &f;
    return nullptr;
}

bool EmbeddedFS::isDir(std::string_view path) const {
    if (path.empty()) return true;
    std::string prefix(path);
    if (prefix.back() != '/') prefix.push_back('/');
    for (const auto& f : files_)
        if (f.path.starts_with(prefix)) return true;
    return false;
}

std::string httpDate(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

namespace {

// What a page may load: our own scripts, style sheets, fonts and pictures (and inline
// data: pictures), nothing from another host, and it may be framed only by our own pages.
// No page holds an inline script or style element, so none is allowed and no hash is
// needed. Style attributes are: the pages set bar widths and colours with them, and
// questions keep the colours teachers give words (an attribute runs no script, and what it
// could load is held by img-src). Browsers that know style-src-elem/-attr apply those two;
// older ones fall back to style-src.
constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "style-src-elem 'self'; style-src-attr 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'self'";

std::optional<std::int64_t> parseHttpDate(std::string_view s) {
    std::tm tm{};
    std::string text(s);
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

bool etagListMatches(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        auto comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == etag) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

// One "bytes=a-b" range; nullopt when the header is absent, malformed or names several.
struct ByteRange {
    std::uint64_t first, last;
    bool satisfiable;
};
std::optional<ByteRange> parseRange(std::string_view h, std::uint64_t size) {
    if (!h.starts_with("bytes=")) return std::nullopt;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos) return std::nullopt;
    auto dash = h.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto num = [](std::string_view s, std::uint64_t& out) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && ec == std::errc() && p == s.data() + s.size();
    };
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    std::uint64_t first = 0, last = 0;
    if (a.empty()) {  // suffix: the last N bytes
        std::uint64_t n = 0;
        if (!num(b, n)) return std::nullopt;
        if (n == 0 || size == 0) return ByteRange{0, 0, false};
        first = n >= size ? 0 : size - n;
        return ByteRange{first, size - 1, true};
    }
    if (!num(a, first)) return std::nullopt;
    if (b.empty()) {
        last = size ? size - 1 : 0;
    } else {
        if (!num(b, last) || last < first) return std::nullopt;
        if (last >= size) last = size ? size - 1 : 0;
    }
    if (first >= size) return ByteRange{0, 0, false};
    return ByteRange{first, last, true};
}

bool hasControl(std::string_view s) {
    return std::ranges::any_of(s, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A redirect that can only lead into this site: the decoded path is percent-encoded again
// (no control character, quote, space or backslash reaches the header) and begins with
// exactly one slash ("//host/" would name another site). The query is passed on as the
// request sent it; the server accepted it as a valid URL query, so it holds none of those.
void redirect(Context& ctx, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string location = "/";
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~!$&'()*+,;=:@";
    for (unsigned char c : path) {
        if (kPlain.find(static_cast<char>(c)) != std::string_view::npos) {
            location += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            location += '%';
            location += kHex[c >> 4];
            location += kHex[c & 15];
        }
    }
    if (auto q = ctx.req.target().find('?'); q != std::string_view::npos)
        location += std::string(ctx.req.target().substr(q));
    ctx.reply.status = 301;
    ctx.reply.contentType = "text/html; charset=utf-8";
    ctx.reply.headers.emplace_back("Location", location);
    ctx.reply.body = "<a href=\"" + escapeHtml(location) + "\">Moved Permanently</a>.\n";
}

void badRequest(Context& ctx) {
    ctx.reply.status = 400;
    ctx.reply.contentType = "text/plain; charset=utf-8";
    ctx.reply.body = "400 Bad Request\n";
}

void notFound(Context& ctx) {
    ctx.reply.status = 404;
    ctx.reply.contentType = "text/plain; charset=utf-8";
    ctx.reply.body = "404 page not found\n";
}

// A path that could climb out of its root (".." segments, backslashes, NUL) is refused.
bool unsafeName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return true;
    std::string_view rest = name;
    while (true) {
        auto slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace

void serveContent(Context& ctx, const FileView& f) {
    auto& r = ctx.reply;
    r.contentType = std::string(f.contentType);
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Last-Modified", httpDate(f.modified));
    r.headers.emplace_back("Cache-Control", "no-cache");

    std::string_view rangeHeader = ctx.header("Range");
    bool gzipOk = !f.gzip.empty() && rangeHeader.empty() &&
                  ctx.header("Accept-Encoding").find("gzip") != std::string_view::npos;
    std::string etag = f.etag;
    if (gzipOk && etag.size() >= 2) etag.insert(etag.size() - 1, "-gz");
    r.headers.emplace_back("ETag", etag);
    if (!f.gzip.empty()) r.headers.emplace_back("Vary", "Accept-Encoding");

    // Conditional requests: If-None-Match wins over If-Modified-Since.
    std::string_view inm = ctx.header("If-None-Match");
    bool notModified = false;
    if (!inm.empty()) {
        notModified = etagListMatches(inm, etag) || etagListMatches(inm, f.etag);
    } else if (auto ims = ctx.header("If-Modified-Since"); !ims.empty()) {
        if (auto t = parseHttpDate(ims)) notModified = f.modified <= *t;
    }
    if (notModified) {
        r.status = 304;
        r.body.clear();
        return;
    }

    if (!rangeHeader.empty()) {
        if (auto range = parseRange(rangeHeader, f.data.size())) {
            if (!range->satisfiable) {
                r.status = 416;
                r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(f.data.size()));
                r.contentType = "text/plain; charset=utf-8";
                r.body = "invalid range: failed to overlap\n";
                return;
            }
            r.status = 206;
            r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                        std::to_string(range->last) + "/" +
                                                        std::to_string(f.data.size()));
            r.body.assign(f.data.substr(range->first, range->last - range->first + 1));
            return;
        }
    }
    r.status = 200;
    if (gzipOk) {
        r.headers.emplace_back("Content-Encoding", "gzip");
        r.body.assign(f.gzip);
    } else {
        r.body.assign(f.data);
    }
}

void StaticFiles::serve(Context& ctx) const {
    std::string_view p = ctx.path;
    // No file or page name holds a control character; refused before it can reach a
    // header or a page.
    if (hasControl(p)) return badRequest(ctx);
    if (!p.empty() && p.front() == '/') p.remove_prefix(1);

    if (p.empty()) return serveEmbedded(ctx, "index.html");
    if (p == "admin" || p == "admin/") return serveEmbedded(ctx, "admin.html");
    if (p == "exam" || p == "exam/") return serveEmbedded(ctx, "exam.html");
    if (p == "landing" || p == "landing/") return serveEmbedded(ctx, "landing/index.html");
    if (p == "cabang" || p == "cabang/" || p == "cabang.html" || p == "monitoring" ||
        p == "monitoring/")
        return serveEmbedded(ctx, "cabang.html");
    if (p.starts_with("uploads/")) return serveUpload(ctx, p.substr(8));

    // ".../index.html" is shown at its directory.
    if (p == "index.html" || p.ends_with("/index.html"))
        return redirect(ctx, p.substr(0, p.size() - 10));

    if (!unsafeName(p)) {
        if (fs_.find(p)) return serveEmbedded(ctx, p);
        if (fs_.isDir(p)) {
            if (p.back() != '/') return redirect(ctx, std::string(p) + "/");
            std::string index = std::string(p) + "index.html";
            if (fs_.find(index)) return serveEmbedded(ctx, index);
        }
    }
    if (ctx.path.size() > 4 && ctx.path.starts_with("/api/")) return notFound(ctx);
    serveEmbedded(ctx, "index.html");
}

void StaticFiles::serveEmbedded(Context& ctx, std::string_view name) const {
    const EmbeddedFile* f = fs_.find(name);
    if (!f) return notFound(ctx);
    if (std::string_view(f->contentType).starts_with("text/html"))
        ctx.reply.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    serveContent(ctx,
                 FileView{f->data, f->gzip, f->contentType, std::string(f->etag), f->modified});
}

void StaticFiles::serveUpload(Context& ctx, std::string_view name) const {
    // Uploaded files are data, never code: an SVG or HTML file opened directly runs no
    // script on our origin.
    ctx.reply.headers.emplace_back("Content-Security-Policy",
                                   "default-src 'none'; img-src 'self' data:; "
                                   "style-src 'unsafe-inline'; sandbox");
    if (name.empty() || unsafeName(name)) return notFound(ctx);
    // Only pictures are served from here, whatever else the folder holds.
    if (!imageExtension(name)) return notFound(ctx);
    std::error_code ec;
    fs::path root = fs::canonical(uploads_, ec);
    if (ec) return notFound(ctx);
    // Resolve symlinks too: the real file must still lie inside uploads/.
    fs::path real = fs::canonical(root / fs::path(std::string(name)), ec);
    if (ec) return notFound(ctx);
    std::string rootText = root.string() + "/";
    if (!real.string().starts_with(rootText)) return notFound(ctx);

    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return notFound(ctx);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return notFound(ctx);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (name.back() != '/') return redirect(ctx, "/uploads/" + std::string(name) + "/");
        return notFound(ctx);  // no directory listings
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notFound(ctx);
    }
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                  static_cast<unsigned long long>(st.st_size));
    serveContent(ctx, FileView{data, {}, contentTypeFor(name), etag, st.st_mtime});
}

}  // namespace kavaro::http
