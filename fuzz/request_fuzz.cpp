// Request targets and cookies: the path and query decoding, the path ids, the session
// cookie, and the static-file route that serves every path no API route has. Input: the
// raw target, a line feed, the Cookie header value.
//
// Whatever the path holds: a redirect leads only into this site (one leading slash, no
// control character, space, quote or backslash in Location, an escaped page body), and
// no file from outside the uploads directory is served.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "check.hpp"
#include "http/context.hpp"
#include "http/embedded.hpp"
#include "http/static_files.hpp"

using namespace kavaro::http;
namespace fs = std::filesystem;

namespace kavaro::http {
// A small page tree in place of the generated one.
std::span<const EmbeddedFile> embeddedFiles() {
    static const EmbeddedFile files[] = {
        {"index.html", "portal", "", "text/html; charset=utf-8", "\"1\"", 1},
        {"admin.html", "admin", "", "text/html; charset=utf-8", "\"2\"", 1},
        {"exam.html", "exam", "", "text/html; charset=utf-8", "\"3\"", 1},
        {"cabang.html", "cabang", "", "text/html; charset=utf-8", "\"4\"", 1},
        {"landing/index.html", "landing", "", "text/html; charset=utf-8", "\"5\"", 1},
        {"js/student.js", "js", "", "text/javascript; charset=utf-8", "\"6\"", 1},
    };
    return files;
}
}  // namespace kavaro::http

namespace {

constexpr std::string_view kUploaded = "uploaded-bytes";
constexpr std::string_view kSecret = "secret-outside-uploads";

// A working directory with uploads/ (a file and a folder) and a file beside it.
fs::path makeWorkDir() {
    char tmpl[] = "/tmp/kavaro-fuzz-request-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "uploads" / "sub");
    std::ofstream(dir / "uploads" / "a.png") << kUploaded;
    std::ofstream(dir / "uploads" / "sub" / "b.png") << kUploaded;
    std::ofstream(dir / "cbt.db") << kSecret;
    return dir;
}

bool safeLocationByte(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir = makeWorkDir();
    static const EmbeddedFS tree;
    static const StaticFiles files(tree, dir / "uploads");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string_view target = input.substr(0, nl);
    const std::string_view cookie =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    auto t = decodeTarget(target);
    if (!t) return 0;
    FUZZ_CHECK(!t->path.empty());
    for (const auto& [k, v] : t->query.items()) FUZZ_CHECK(t->query.has(k));
    t->query.set("cabang", "Kota Semarang");
    FUZZ_CHECK(t->query.get("cabang") == "Kota Semarang");

    Request req{bhttp::verb::get, target, 11};
    req.set(bhttp::field::cookie, cookie);
    Context ctx(req, t->path, std::move(t->query), "127.0.0.1");
    (void)ctx.cookie("cbt_session");
    // Every segment as a path id, as the {id} routes read them.
    for (std::size_t from = 0; from <= ctx.path.size();) {
        auto slash = ctx.path.find('/', from);
        ctx.params.assign(1, ctx.path.substr(from, slash - from));
        (void)ctx.pathId();
        if (slash == std::string::npos) break;
        from = slash + 1;
    }

    files.serve(ctx);
    const Reply& r = ctx.reply;
    if (r.status == 301) {
        std::string_view location;
        for (const auto& [k, v] : r.headers)
            if (k == "Location") location = v;
        FUZZ_CHECK(location.size() >= 1 && location[0] == '/');
        FUZZ_CHECK(location.size() == 1 || (location[1] != '/' && location[1] != '\\'));
        for (unsigned char c : location) FUZZ_CHECK(safeLocationByte(c));
        const std::string_view body = r.body;
        FUZZ_CHECK(body.starts_with("<a href=\"") && body.ends_with("\">Moved Permanently</a>.\n"));
        const std::string_view href = body.substr(9, body.size() - 9 - 25);
        FUZZ_CHECK(href.find_first_of("<>\"") == std::string_view::npos);
    }
    if (r.status == 200 || r.status == 206)
        FUZZ_CHECK(r.body.find(kSecret.substr(0, 6)) == std::string::npos);
    if ((r.status == 200 || r.status == 206) && ctx.path.starts_with("/uploads/"))
        FUZZ_CHECK(std::string_view(kUploaded).find(r.body) != std::string_view::npos);
    return 0;
}
