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

// Answers a failed call by the error's kind: a refusal or "not found" with the route's
// `status` and prefix + message; a fault with 500 and prefix + message, and one [ERROR]
// line in the log naming the route (never the body, which may hold passwords).
void replyError(Context& ctx, const Error& err, unsigned status, std::string_view prefix = {});

// {"status":"success","message":message} with further keys added by the caller.
boost::json::object successBody(std::string_view message = {});

}  // namespace kavaro::http
