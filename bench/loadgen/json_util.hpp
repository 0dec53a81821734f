#pragma once
// Reading JSON answers without exceptions: a missing or mistyped member is just absent.
#include <zlib.h>

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavaro::bench {

namespace json = boost::json;

inline const json::value* member(const json::value* v, std::string_view key) {
    if (v == nullptr) return nullptr;
    const auto* o = v->if_object();
    return o ? o->if_contains(key) : nullptr;
}

inline std::optional<std::int64_t> asInt(const json::value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* i = v->if_int64()) return *i;
    if (const auto* u = v->if_uint64()) return static_cast<std::int64_t>(*u);
    if (const auto* d = v->if_double()) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

inline std::string asString(const json::value* v) {
    if (v == nullptr) return {};
    if (const auto* s = v->if_string()) return std::string(*s);
    return {};
}

// A body as sent: gzip (by its magic bytes) is unpacked; anything else is returned as it is.
// A damaged gzip body reads as empty.
inline std::string gunzipped(const std::string& body) {
    if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1f ||
        static_cast<unsigned char>(body[1]) != 0x8b)
        return body;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    std::string out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

inline json::value parseBody(const std::string& body) {
    boost::system::error_code ec;
    auto v = json::parse(body, ec);
    if (ec) return nullptr;
    return v;
}

inline std::string clip(const std::string& s, std::size_t n = 300) {
    return s.size() <= n ? s : s.substr(0, n) + "...";
}

}  // namespace kavaro::bench
