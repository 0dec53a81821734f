/*
 * Writes JSON replies with its own serializer and maps errors to HTTP statuses. The senders all
 * end in sendJSONResponse, which runs the recursive write() over the value and fills the reply's
 * status, content type and body. replyError sits on top: it picks the status with statusFor, then
 * decides whether the client sees the error's own message or the general fault text. Each send
 * overwrites those three reply fields, so the last one counts.
 */
#include "http/envelope.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "common/log.hpp"

namespace kavaro::http {

namespace {

// Numbers as people (and other JSON writers) expect them: 75, 75.5, 66.66666666666666,
// never 7.5E1. Shortest text that reads back to the same double.
void writeDouble(std::string& out, double d) {
    // JSON has no notation for NaN or infinity, so they go out as null.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    double a = std::fabs(d);
    std::to_chars_result r;
    // Fixed notation serves the ordinary range: 0.5 stays 0.5, while 1e21 is written 1e+21 rather
    // than as 22 digits. Zero is named separately because it lies below the lower bound. Within
    // these limits the shortest text fits buf easily, which is why r.ec is not examined.
    if (a == 0 || (a >= 1e-6 && a < 1e21))
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    out.append(buf, r.ptr);
}

void writeString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // The bytes must be unsigned: as signed char, UTF-8 bytes from 0x80 up would be negative and
    // pass the c < 0x20 test below. As it is, they are copied through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Calls itself for nested arrays and objects, so stack use grows with the depth of the value.
// Object keys pass through writeString too and get the same escapes as values.
void write(std::string& out, const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: out += "null"; break;
        case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: out += std::to_string(v.get_int64()); break;
        case boost::json::kind::uint64: out += std::to_string(v.get_uint64()); break;
        case boost::json::kind::double_: writeDouble(out, v.get_double()); break;
        case boost::json::kind::string: writeString(out, v.get_string()); break;
        case boost::json::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.get_array()) {
                if (!first) out.push_back(',');
                first = false;
                write(out, e);
            }
            out.push_back(']');
            break;
        }
        case boost::json::kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& kv : v.get_object()) {
                if (!first) out.push_back(',');
                first = false;
                writeString(out, kv.key());
                out.push_back(':');
                write(out, kv.value());
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string serializeJson(const boost::json::value& v) {
    std::string out;
    out.reserve(256);
    write(out, v);
    return out;
}

void sendJSONResponse(Context& ctx, unsigned status, const boost::json::value& value) {
    ctx.reply.status = status;
    ctx.reply.contentType = "application/json";
    ctx.reply.body = serializeJson(value);
    ctx.reply.body.push_back('\n');
}

void sendJSONError(Context& ctx, unsigned status, std::string_view message) {
    boost::json::object o;
    o["status"] = "error";
    o["message"] = message;
    sendJSONResponse(ctx, status, o);
}

unsigned statusFor(ErrorKind kind, ErrorStatuses route) {
    switch (kind) {
        case ErrorKind::Refused:
            return route.refused;
        case ErrorKind::NotFound:
            return route.notFound;
        case ErrorKind::Forbidden:
            return 403;
        case ErrorKind::Conflict:
            return 409;
        case ErrorKind::Fault:
            // Leaves the switch for the shared 500 below, which also catches a kind that no case
            // names.
            break;
    }
    return 500;
}

void replyError(Context& ctx, const Error& err, ErrorStatuses route, std::string_view prefix) {
    const unsigned status = statusFor(err.kind, route);
    if (err.kind != ErrorKind::Fault)
        return sendJSONError(ctx, status, std::string(prefix) + err.message);
    // Only faults get this far. The cause goes to the log with method and path, while the reply
    // below carries the prefix and the general text, so a prefix must be fit for the client to
    // read.
    log::error(fmt::format("{} {}: {}{}", std::string_view(ctx.req.method_string()), ctx.path,
                           prefix, err.message));
    sendJSONError(ctx, status, std::string(prefix) + std::string(kFaultMessage));
}

boost::json::object successBody(std::string_view message) {
    boost::json::object o;
    o["status"] = "success";
    // With an empty message the key is left out altogether, not sent as "".
    if (!message.empty()) o["message"] = message;
    return o;
}

}  // namespace kavaro::http
