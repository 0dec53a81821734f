#pragma once
// The route table: method + path patterns ({id} = one segment), each with its access
// class and the places where the guard finds the username, session id or district.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/context.hpp"

namespace kavaro::http {

enum class AccessClass { Public, Student, Staff, Officer };

// How the access guard treats a route. Only the class is needed for most routes; the
// other fields say where the request names what the caller must own.
struct Access {
    AccessClass cls = AccessClass::Public;
    bool usernameInQuery = false;        // student: query "username" must be the caller's
    bool usernameInBody = false;         // student: body "username" must be the caller's
    bool sessionInPath = false;          // student: path {id} must be the caller's exam session
    bool sessionInBody = false;          // student: body "session_id" must be the caller's
    bool districtInQuery = false;        // officer: a held officer's district replaces "cabang"
    bool sessionDistrictInPath = false;  // officer: path {id} session's student must be in district
    // The largest body the route takes, in bytes, granted only once the guard has let the
    // caller in (0: the server's default limit). For the file routes.
    std::size_t bodyLimit = 0;
    // The route checks a password: the server runs it in its password lane, on a bounded
    // share of the machine, instead of the worker pool.
    bool checksPassword = false;
};

using HandlerFn = std::function<void(Context&)>;

class AccessGuard;

// Built at start (add, setFallback, setGuard) before the server runs; from then on it
// does not change, and dispatch and needsWorker may be called from any thread at once.
class Router {
public:
    void add(bhttp::verb method, std::string pattern, Access access, HandlerFn fn);
    // Serves every path no route has (GET and HEAD).
    void setFallback(HandlerFn fn) { fallback_ = std::move(fn); }
    void setGuard(std::shared_ptr<AccessGuard> guard) { guard_ = std::move(guard); }
    // Peers whose X-Forwarded-Host names the host the browser asked for (a reverse proxy
    // that rewrites Host).
    void setTrustedProxies(std::vector<std::string> peers) { trustedProxies_ = std::move(peers); }

    // Security headers + matching + origin check + guard + handler: fills ctx.reply.
    void dispatch(Context& ctx) const;
    // True when the path is answered by a registered API route (runs on the worker pool);
    // static files are cheap and answered on the I/O thread.
    bool needsWorker(std::string_view path) const;
    // The larger body limit of the request's route (0 when it has none). Reads only the
    // method and path.
    std::size_t bodyBudget(const Context& ctx) const;
    // Whether the request's route checks a password (Access::checksPassword). Reads only
    // the method and path.
    bool checksPassword(const Context& ctx) const;
    // Whether the caller may send the route's larger body: the guard's first step, from the
    // headers alone (may read the login session from the database: call on a worker). Leaves
    // ctx as it found it.
    bool admitsLargeBody(Context& ctx) const;

    // What the table holds, for tests and listings.
    struct RouteInfo {
        bhttp::verb method;
        std::string pattern;
        Access access;
    };
    std::vector<RouteInfo> routes() const;

  private:
    struct Route {
        bhttp::verb method;
        std::string pattern;
        std::vector<std::string> segments;  // "{id}" marks a parameter
        int literals = 0;
        Access access;
        HandlerFn fn;
    };
    static bool match(const Route& r, const std::vector<std::string_view>& parts,
                      std::vector<std::string>* params);
    // The route for the method (HEAD looks up GET; the most literal segments win), or null;
    // `allowed` collects the methods the path has.
    const Route* find(const std::vector<std::string_view>& parts, bhttp::verb method,
                      std::vector<bhttp::verb>* allowed) const;

    bool trusted(std::string_view peer) const;

    std::vector<Route> routes_;
    HandlerFn fallback_;
    std::shared_ptr<AccessGuard> guard_;
    std::vector<std::string> trustedProxies_;
};

// Whether a browser's Origin header names another origin than the Host the request went
// to (scheme's default port ignored). An absent Origin is not foreign; "null" is.
bool foreignOrigin(std::string_view origin, std::string_view host);

// The three security headers every answer carries (dispatch sets them first, so refusals and
// static files have them too; the server sets them on the answers it gives itself).
void applySecurityHeaders(Reply& reply);

}  // namespace kavaro::http
