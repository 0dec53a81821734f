/*
 * Holds the route table and takes a request through it. dispatch finds the route, falls back to
 * the pages or a 405, refuses state changes from foreign origins, asks the guard and then runs the
 * handler. bodyBudget, checksPassword and admitsLargeBody use the same find, so they judge a
 * request by the route dispatch would choose. Nothing here locks routes_, and find returns
 * pointers into it, so routes must be added before requests are served.
 */
#include "http/router.hpp"

#include <algorithm>

#include "http/envelope.hpp"
#include "http/guard.hpp"

namespace kavaro::http {
namespace {

// The parts are views into path, which must outlive them. A trailing slash gives an empty last
// part: "/api/health/" becomes api, health and "", so it does not match "/api/health".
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

// Lists the reading methods, so that an unfamiliar verb counts as changing state.
bool changesState(bhttp::verb m) {
    return m != bhttp::verb::get && m != bhttp::verb::head && m != bhttp::verb::options;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Each proxy may append to a forwarded header; for "exam.local, inner" this gives "exam.local".
std::string_view firstEntry(std::string_view list) {
    list = list.substr(0, list.find(','));
    while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
    while (!list.empty() && list.back() == ' ') list.remove_suffix(1);
    return list;
}

}  // namespace

// Compares the peer as plain text, so an entry must be spelled exactly as the peer address is.
// dispatch believes X-Forwarded-Host only from such a peer, since any client can send that header.
bool Router::trusted(std::string_view peer) const {
    return std::find(trustedProxies_.begin(), trustedProxies_.end(), peer) != trustedProxies_.end();
}

bool foreignOrigin(std::string_view origin, std::string_view host) {
    if (origin.empty()) return false;  // not sent: not a browser's cross-origin request
    // authority becomes a view into this copy, so the copy must live until the comparison.
    std::string o = lowerAscii(origin);
    std::string_view authority;
    std::string_view defaultPort;
    if (o.starts_with("http://")) {
        authority = std::string_view(o).substr(7);
        defaultPort = ":80";
    } else if (o.starts_with("https://")) {
        authority = std::string_view(o).substr(8);
        defaultPort = ":443";
    } else {
        return true;  // "null" (a sandboxed or file page) and other schemes
    }
    if (authority.ends_with(defaultPort)) authority.remove_suffix(defaultPort.size());
    std::string h = lowerAscii(host);
    std::string_view hv = h;
    if (hv.ends_with(defaultPort)) hv.remove_suffix(defaultPort.size());
    return authority.empty() || authority != hv;
}

void applySecurityHeaders(Reply& reply) {
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
    reply.headers.emplace_back("Referrer-Policy", "same-origin");
}

void Router::add(bhttp::verb method, std::string pattern, Access access, HandlerFn fn) {
    // pattern is copied here and not moved, because the loop below still cuts its segments from
    // it.
    Route r{method, pattern, {}, 0, access, std::move(fn)};
    for (auto seg : splitPath(pattern)) {
        // The size test comes first because front() on an empty segment is undefined. Whatever
        // name stands in the braces, the segment is stored as {id}.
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
            // A parameter needs a value: "/exams/" does not match "/exams/{id}".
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

// Ignores the method, so a known path with a wrong method counts too.
bool Router::needsWorker(std::string_view path) const {
    auto parts = splitPath(path);
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const Route& r) { return match(r, parts, nullptr); });
}

const Router::Route* Router::find(const std::vector<std::string_view>& parts, bhttp::verb method,
                                  std::vector<bhttp::verb>* allowed) const {
    if (method == bhttp::verb::head) method = bhttp::verb::get;
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        if (!match(r, parts, nullptr)) continue;
        // Collects the methods of all routes on this path, whichever method was asked for;
        // dispatch needs them for the Allow header.
        if (allowed && std::find(allowed->begin(), allowed->end(), r.method) == allowed->end())
            allowed->push_back(r.method);
        // More literal segments win: for "/exams/active" the route of that name has 2 and
        // "/exams/{id}" has 1. On a tie the route added first stays.
        if (r.method == method && (!best || r.literals > best->literals)) best = &r;
    }
    return best;
}

std::size_t Router::bodyBudget(const Context& ctx) const {
    const Route* r = find(splitPath(ctx.path), ctx.req.method(), nullptr);
    // A path without a route gets a budget of 0.
    return r ? r->access.bodyLimit : 0;
}

bool Router::checksPassword(const Context& ctx) const {
    if (ctx.req.method() != bhttp::verb::post) return false;
    const Route* r = find(splitPath(ctx.path), ctx.req.method(), nullptr);
    return r && r->access.checksPassword;
}

bool Router::admitsLargeBody(Context& ctx) const {
    const Route* r = find(splitPath(ctx.path), ctx.req.method(), nullptr);
    if (!r || r->access.bodyLimit == 0) return false;
    if (r->access.cls == AccessClass::Public) return true;
    // Without a guard nobody can be authenticated, so a route that is not public gets no large
    // body.
    if (!guard_) return false;
    const bool admitted = guard_->authenticate(ctx, r->access);
    // The request is answered later by dispatch, which runs the guard again.
    ctx.reply = Reply{};
    ctx.caller.reset();
    return admitted;
}

std::vector<Router::RouteInfo> Router::routes() const {
    std::vector<RouteInfo> out;
    out.reserve(routes_.size());
    for (const auto& r : routes_) out.push_back({r.method, r.pattern, r.access});
    return out;
}

void Router::dispatch(Context& ctx) const {
    // Done first so that the early answers below carry these headers too.
    applySecurityHeaders(ctx.reply);
    auto parts = splitPath(ctx.path);
    bhttp::verb lookup =
        ctx.req.method() == bhttp::verb::head ? bhttp::verb::get : ctx.req.method();

    std::vector<bhttp::verb> allowed;
    const Route* best = find(parts, lookup, &allowed);
    if (!best) {
        // A GET with no route of its own goes to the pages, even where the path has routes for
        // other methods.
        if (lookup == bhttp::verb::get && fallback_) {
            fallback_(ctx);
            return;
        }
        // The catch-all page route answers GET on every path.
        allowed.push_back(bhttp::verb::get);
        std::string allow;
        for (auto v : allowed) {
            auto add = [&](std::string_view name) {
                // GET may be in the list already when it is added above. A DELETE on a path with
                // only a POST route yields "POST, GET, HEAD".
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
    // find matched without collecting parameters; this second match fills them for the chosen
    // route.
    match(*best, parts, &ctx.params);
    // SameSite=Lax still sends the cookie from another port of this host (same site, other
    // origin); a browser names the page's origin on such requests, so refuse what changes
    // state on behalf of a page that is not ours.
    if (changesState(lookup) && foreignOrigin(ctx.header("Origin"), ctx.header("Host")) &&
        !(trusted(ctx.remoteAddr) &&
          !foreignOrigin(ctx.header("Origin"), firstEntry(ctx.header("X-Forwarded-Host"))))) {
        sendJSONError(ctx, 403, "Permintaan dari halaman lain ditolak");
        return;
    }
    // The origin check above has already run, for public routes as well.
    if (best->access.cls != AccessClass::Public) {
        if (!guard_) {
            sendJSONError(ctx, 401, "Sesi login tidak valid. Silakan login kembali.");
            return;
        }
        // On refusal nothing is added here, so the reply is whatever check left in ctx.
        if (!guard_->check(ctx, best->access)) return;
    }
    best->fn(ctx);
}

}  // namespace kavaro::http
