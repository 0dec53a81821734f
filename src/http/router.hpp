#pragma once
// The route table: method + path patterns ({id} = one segment), each with its access
// class and the places where the guard finds the username, session id or region.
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
    bool usernameInQuery = false;      // student: query "username" must be the caller's
    bool usernameInBody = false;       // student: body "username" must be the caller's
    bool sessionInPath = false;        // student: path {id} must be the caller's exam session
    bool sessionInBody = false;        // student: body "session_id" must be the caller's
    bool regionInQuery = false;        // officer: a held officer's region replaces "cabang"
    bool sessionRegionInPath = false;  // officer: path {id} session's student must be in region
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

    // LoggingMiddleware + matching + guard + handler: fills ctx.reply.
    void dispatch(Context& ctx) const;
    // True when the path is answered by a registered API route (runs on the worker pool);
    // static files are cheap and answered on the I/O thread.
    bool needsWorker(std::string_view path) const;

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

    std::vector<Route> routes_;
    HandlerFn fallback_;
    std::shared_ptr<AccessGuard> guard_;
};

// The three security headers LoggingMiddleware puts on every answer.
void applySecurityHeaders(Reply& reply);

}  // namespace kavaro::http
