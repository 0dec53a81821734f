#pragma once
// The access guard every non-public route runs before its handler.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/context.hpp"
#include "http/router.hpp"

namespace kavaro::http {

// Where login sessions live; lookups are keyed and never touch a password hash.
class LoginSessionStore {
public:
    virtual ~LoginSessionStore() = default;
    // The caller of a live login session (extends its sliding lifetime), or nullopt.
    virtual std::optional<Caller> lookup(std::string_view token) = 0;
};

// What the guard needs to know about exam sessions named by a request.
class AccessLookup {
public:
    virtual ~AccessLookup() = default;
    // The owner (user id) of an exam session; nullopt when no such session.
    virtual Result<std::optional<std::int64_t>> sessionOwner(std::int64_t sessionId) = 0;
    // Whether the student of an exam session falls inside the region by the shared region
    // filter; nullopt when no such session.
    virtual Result<std::optional<bool>> sessionInRegion(std::int64_t sessionId,
                                                        std::string_view region) = 0;
};

inline constexpr std::string_view kSessionCookie = "cbt_session";

class AccessGuard {
public:
    AccessGuard(std::shared_ptr<LoginSessionStore> store, std::shared_ptr<AccessLookup> lookup)
        : store_(std::move(store)), lookup_(std::move(lookup)) {}

    // true: the request goes on (ctx.caller set, a held officer's region applied);
    // false: ctx.reply holds the 401/403/500 answer.
    bool check(Context& ctx, const Access& access) const;

private:
    std::shared_ptr<LoginSessionStore> store_;
    std::shared_ptr<AccessLookup> lookup_;
};

}  // namespace kavaro::http
