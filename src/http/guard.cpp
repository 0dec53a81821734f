/*
 * Decides whether a request may reach its handler. authenticate turns the login cookie into a
 * caller and matches the role with the route's class; checkNamed then compares the usernames,
 * sessions and district in the request with that caller, as the route's Access flags direct. The
 * second step reads the ctx.caller set by the first, so the order is fixed. Wherever a step
 * returns false, it has already written the answer.
 */
#include "http/guard.hpp"

#include "domain/districts.hpp"
#include "http/decode.hpp"
#include "http/envelope.hpp"

namespace kavaro::http {
namespace {

constexpr std::string_view kUnauthorized =
    "Sesi login tidak valid atau telah berakhir. Silakan login kembali.";
constexpr std::string_view kForbidden = "Akses ditolak";

bool roleFits(AccessClass cls, std::string_view role) {
    switch (cls) {
        case AccessClass::Public:
            return true;
        case AccessClass::Student:
            return role == "student";
        case AccessClass::Staff:
            return role == "admin" || role == "teacher";
        case AccessClass::Officer:
            return role == "admin" || role == "teacher" || domain::isOfficerRole(role);
    }
    // Reached only by a value outside the listed classes, which is refused.
    return false;
}

// Returns false so that a check can write the 403 and stop in one statement.
bool refuse(Context& ctx) {
    sendJSONError(ctx, 403, kForbidden);
    return false;
}

}  // namespace

bool AccessGuard::authenticate(Context& ctx, const Access& access) const {
    std::string_view token = ctx.cookie(kSessionCookie);
    std::optional<Caller> caller;
    if (!token.empty()) {
        auto found = store_.lookup(token);
        // A failed lookup is answered as an error, not as a 401. A lookup that works but finds no
        // session leaves caller empty and shares the 401 below with a missing cookie.
        if (!found) {
            replyError(ctx, found.error());
            return false;
        }
        caller = std::move(*found);
    }
    if (!caller) {
        sendJSONError(ctx, 401, kUnauthorized);
        return false;
    }
    if (!roleFits(access.cls, caller->role)) return refuse(ctx);
    // Set only once the role fits, so a refused request carries no caller. The move must follow
    // roleFits, which still reads the role.
    ctx.caller = std::move(caller);
    return true;
}

bool AccessGuard::checkNamed(Context& ctx, const Access& access) const {
    const Caller& caller = *ctx.caller;

    auto ownsSession = [&](std::int64_t sessionId) -> bool {
        auto owner = lookup_.SessionOwner(sessionId);
        if (!owner) {
            replyError(ctx, owner.error());
            return false;
        }
        // An unknown session passes, so the route gives its own not-found answer.
        if (*owner && **owner != caller.userId) return refuse(ctx);
        return true;
    };

    if (access.cls == AccessClass::Student) {
        if (access.usernameInQuery) {
            std::string u = ctx.query.get("username");
            // An empty name passes; StartStudentExam resolves it and compares the account itself.
            if (!u.empty() && u != caller.username) return refuse(ctx);
        }
        if (access.usernameInBody || access.sessionInBody) {
            // A body that does not decode is left to the handler's own 400 answer.
            if (const auto& body = ctx.json(); body && body->is_object()) {
                Fields f(*body);
                if (access.usernameInBody) {
                    std::string u = f.str("username");
                    if (!u.empty() && u != caller.username) return refuse(ctx);
                }
                if (access.sessionInBody) {
                    std::int64_t id = f.i64("session_id");
                    if (id > 0 && !ownsSession(id)) return false;
                }
            }
        }
        if (access.sessionInPath) {
            if (auto id = ctx.pathId(); id && *id > 0 && !ownsSession(*id)) return false;
        }
    }

    if (access.cls == AccessClass::Officer && domain::isHeldOfficer(caller.role, caller.district)) {
        // Overwrites what the client sent, so handlers reading "cabang" see only the officer's own
        // district.
        if (access.districtInQuery) ctx.query.set("cabang", caller.district);
        if (access.sessionDistrictInPath) {
            if (auto id = ctx.pathId(); id && *id > 0) {
                auto in = lookup_.SessionInDistrict(*id, caller.district);
                if (!in) {
                    replyError(ctx, in.error());
                    return false;
                }
                // Only a definite false is refused; an empty inner value goes on to the route.
                if (*in && !**in) return refuse(ctx);
            }
        }
    }
    return true;
}

}  // namespace kavaro::http
