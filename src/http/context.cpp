/*
 * Turns a request target into a decoded path and query, and gives handlers lookups over headers,
 * cookies, path parameters and the JSON body. The header and cookie lookups return views into the
 * request the Context refers to, so a result must not outlive it. Those two, Query::get and pathId
 * give an empty result when nothing matches, while json() passes on parseJson's error.
 */
#include "http/context.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <charconv>

#include "http/decode.hpp"

namespace kavaro::http {

std::string Query::get(std::string_view key) const {
    for (const auto& [k, v] : items_)
        if (k == key) return v;
    return {};
}

bool Query::has(std::string_view key) const {
    for (const auto& [k, v] : items_)
        if (k == key) return true;
    return false;
}

void Query::set(std::string_view key, std::string value) {
    // Appending after the erase moves the key to the end: setting a on a=1&b=2&a=3 leaves b, then
    // a.
    std::erase_if(items_, [&](const auto& kv) { return kv.first == key; });
    items_.emplace_back(std::string(key), std::move(value));
}

std::optional<Target> decodeTarget(std::string_view target) {
    auto parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return std::nullopt;
    Target t{parsed->path(), {}};
    if (t.path.empty()) t.path = "/";
    boost::urls::encoding_opts opts;
    // Applies to the query alone: "a+b" reads as "a b" there, while a plus in the path stays.
    opts.space_as_plus = true;
    for (auto p : parsed->params(opts)) t.query.add(std::string(p.key), std::string(p.value));
    return t;
}

std::string_view Context::header(std::string_view name) const {
    auto it = req.find(name);
    return it == req.end() ? std::string_view() : std::string_view(it->value());
}

std::string_view Context::cookie(std::string_view name) const {
    auto [first, last] = req.equal_range(bhttp::field::cookie);
    for (auto it = first; it != last; ++it) {
        std::string_view rest = it->value();
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string_view pair = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            auto eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            if (pair.substr(0, eq) != name) continue;
            std::string_view value = pair.substr(eq + 1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            // The size check keeps a value that is one lone quote from counting as both ends of a
            // pair.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

std::optional<std::int64_t> Context::pathId(std::size_t index) const {
    if (index >= params.size()) return std::nullopt;
    std::string_view s = params[index];
    // from_chars accepts a leading minus but no plus, so "+7" needs this to give 7.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses "12a", where from_chars stops after 12; a number beyond 64 bits sets
    // ec.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

const Result<boost::json::value>& Context::json() const {
    if (!json_) json_ = parseJson(body());
    return *json_;
}

}  // namespace kavaro::http
