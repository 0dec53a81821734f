#pragma once
// The access guard every non-public route runs before its handler, in two steps: who is
// calling (cookie and role, from the headers alone) and whether what the request names
// belongs to the caller (query, path and body). The steps are separate so the first can
// run before a body is read.
//
// Thread-safe: the guard holds no state of its own; any worker may call every method at
// once (the store and the repository are safe from any worker).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/context.hpp"
#include "http/router.hpp"
#include "repository/access_repository.hpp"
#include "usecase/login_sessions.hpp"

namespace kavaro::http {

inline constexpr std::string_view kSessionCookie = "cbt_session";

class AccessGuard {
  public:
    // Both must outlive the guard. Taken by reference: a guard without them cannot be built,
    // so no request can pass unchecked for want of one.
    AccessGuard(usecase::LoginSessionStore& store, repository::AccessRepository& lookup)
        : store_(store), lookup_(lookup) {}

    // Both steps. true: the request goes on (ctx.caller set, a held officer's district
    // applied); false: ctx.reply holds the 401/403/500 answer.
    bool check(Context& ctx, const Access& access) const {
        return authenticate(ctx, access) && checkNamed(ctx, access);
    }
    // The cookie names a live login session whose role fits the route's class; sets
    // ctx.caller. Reads no body.
    bool authenticate(Context& ctx, const Access& access) const;
    // Usernames and exam sessions the request names are the caller's own; a held officer
    // gets his district applied. Reads the body when the route names things there.
    // REQUIRES: authenticate(ctx, access) returned true.
    bool checkNamed(Context& ctx, const Access& access) const;

  private:
    usecase::LoginSessionStore& store_;
    repository::AccessRepository& lookup_;
};

}  // namespace kavaro::http
