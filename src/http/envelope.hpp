#pragma once
// The JSON envelope every API handler answers with.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/context.hpp"

namespace kavaro::http {

// Serialises with <, > and & written as \u003c, \u003e, \u0026 (safe to embed in HTML).
std::string serializeJson(const boost::json::value& v);

// Writes value as JSON plus a line feed, Content-Type application/json.
void sendJSONResponse(Context& ctx, unsigned status, const boost::json::value& value);
// Writes {"status":"error","message":...} plus a line feed.
void sendJSONError(Context& ctx, unsigned status, std::string_view message);

// What a route answers a refusal and a "not found" with. Most routes keep the defaults; a
// route whose contract names another status for these cases passes one of the presets.
struct ErrorStatuses {
    unsigned refused = 400;
    unsigned notFound = 404;
};
// Routes whose contract answers every refusal 400, an id that names nothing included.
inline constexpr ErrorStatuses kAll400{400, 400};

// The status of an error, by its kind: Fault 500, Forbidden 403, Conflict 409, Refused and
// NotFound as the route says.
unsigned statusFor(ErrorKind kind, ErrorStatuses route = {});

// The text a fault is answered with (after the route's prefix): the cause stays in the log.
inline constexpr std::string_view kFaultMessage =
    "Terjadi gangguan pada server. Silakan coba lagi beberapa saat lagi.";

// Answers a failed call with statusFor(err.kind, route). A refusal shows prefix + message;
// a fault shows prefix + kFaultMessage and is logged in one
// [ERROR] line with the route and its cause (never the body, which may hold passwords).
void replyError(Context& ctx, const Error& err, ErrorStatuses route = {},
                std::string_view prefix = {});
inline void replyError(Context& ctx, const Error& err, std::string_view prefix) {
    replyError(ctx, err, ErrorStatuses{}, prefix);
}

// {"status":"success","message":message} with further keys added by the caller.
boost::json::object successBody(std::string_view message = {});

}  // namespace kavaro::http
