#pragma once
// Reading JSON answers without exceptions: a missing or mistyped member is just absent.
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
