#include "http/router.hpp"

#include <algorithm>

#include "http/envelope.hpp"
#include "http/guard.hpp"

namespace kavaro::http {
namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

void applySecurityHeaders(Reply& reply) {
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
    reply.headers.emplace_back("X-XSS-Protection", "1; mode=block");
}

void Router::add(bhttp::verb method, std::string pattern, Access access, HandlerFn fn) {
    Route r{method, pattern, {}, 0, access, std::move(fn)};
    for (auto seg : splitPath(pattern)) {
        bool param = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
        r.segments.emplace_back(param ? "{id}" : std::string(seg));
        if (!param) ++r.literals;
    }
    routes_.push_back(std::move(r));
}

bool Router::match(const Route& r, const std::vector<std::string_view>& parts,
                   std::vector<std::string>* params) {
    if (r.segments.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (r.segments[i] == "{id}") {
            if (parts[i].empty()) return false;
        } else if (r.segments[i] != parts[i]) {
            return false;
        }
    }
    if (params) {
        params->clear();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (r.segments[i] == "{id}") params->emplace_back(parts[i]);
    }
    return true;
}

bool Router::needsWorker(std::string_view path) const {
    auto parts = splitPath(path);
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const Route& r) { return match(r, parts, nullptr); });
}

void Router::dispatch(Context& ctx) const {
    applySecurityHeaders(ctx.reply);
    auto parts = splitPath(ctx.path);
    bhttp::verb method = ctx.req.method();
    bhttp::verb lookup = method == bhttp::verb::head ? bhttp::verb::get : method;

    const Route* best = nullptr;
    std::vector<bhttp::verb> allowed;
    for (const auto& r : routes_) {
        if (!match(r, parts, nullptr)) continue;
        if (std::find(allowed.begin(), allowed.end(), r.method) == allowed.end())
            allowed.push_back(r.method);
        if (r.method == lookup && (!best || r.literals > best->literals)) best = &r;
    }
    if (!best) {
        if (lookup == bhttp::verb::get && fallback_) {
            fallback_(ctx);
            return;
        }
        // The catch-all page route answers GET on every path.
        allowed.push_back(bhttp::verb::get);
        std::string allow;
        for (auto v : allowed) {
            auto add = [&](std::string_view name) {
                if (allow.find(name) != std::string::npos) return;
                if (!allow.empty()) allow += ", ";
                allow += name;
            };
            add(bhttp::to_string(v));
            if (v == bhttp::verb::get) add("HEAD");
        }
        ctx.reply.status = 405;
        ctx.reply.contentType = "text/plain; charset=utf-8";
        ctx.reply.body = "Method Not Allowed\n";
        ctx.reply.headers.emplace_back("Allow", allow);
        return;
    }
    match(*best, parts, &ctx.params);
    if (best->access.cls != AccessClass::Public) {
        if (!guard_) {
            sendJSONError(ctx, 401, "Sesi login tidak valid. Silakan login kembali.");
            return;
        }
        if (!guard_->check(ctx, best->access)) return;
    }
    best->fn(ctx);
}

}  // namespace kavaro::http
