#pragma once
// Decoding request bodies: one JSON value, unknown keys ignored, wrong types reported.
// Handlers decode with decodeOr400 / decodeOptional below, each request record having its
// decode(Fields&, Record&) in http/requests.hpp.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace kavaro::http {

// Parses the body as one JSON value; the error text is the decoder's description.
Result<boost::json::value> parseJson(std::string_view body);

// Reads the fields of a request object. Absent or null keys give zero values; a value of
// the wrong type records an error (the first one is kept) and gives the zero value.
class Fields {
public:
    explicit Fields(const boost::json::value& v);
    std::string str(std::string_view key);
    std::int64_t i64(std::string_view key);
    double f64(std::string_view key);
    bool boolean(std::string_view key);
    // The raw value (arrays, objects); nullptr when absent or null.
    const boost::json::value* raw(std::string_view key) const;
    bool has(std::string_view key) const { return raw(key) != nullptr; }
    // The whole object; nullptr when the value is null (or no object).
    const boost::json::object* object() const { return obj_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Records a type error for a nested value the caller decodes itself.
    void typeError(std::string_view key, std::string_view want, const boost::json::value& got);
    // Records an error worded by the caller (kept only when it is the first).
    void fail(std::string message);

  private:
    const boost::json::object* obj_ = nullptr;
    std::string error_;
};

std::string_view jsonKindName(const boost::json::value& v);

// Whether a 400 answer to an undecodable body carries the decoder's description.
enum class DecoderText { Append, Omit };

// Decodes the request's body into T with decode(Fields&, T&). A body that is no JSON, or a
// key of the wrong type, is answered 400 with prefix (+ the decoder's description) and gives
// nullopt: the handler just returns.
template <class T>
std::optional<T> decodeOr400(Context& ctx, std::string_view prefix,
                             DecoderText text = DecoderText::Append) {
    const Result<boost::json::value>& body = ctx.json();
    std::string error;
    if (body) {
        Fields f(*body);
        T out{};
        decode(f, out);
        if (f.ok()) return out;
        error = f.error();
    } else {
        error = body.error().message;
    }
    sendJSONError(ctx, 400,
                  text == DecoderText::Append ? std::string(prefix) + error : std::string(prefix));
    return std::nullopt;
}

// The path's {id} when it parses as a decimal 64-bit integer of at least `min`; otherwise
// answers 400 with message and gives nullopt.
std::optional<std::int64_t> pathIdOr400(Context& ctx, std::string_view message,
                                        std::int64_t min = 1);

// For routes whose body is optional: a missing or undecodable body gives T{}.
template <class T>
T decodeOptional(const Context& ctx) {
    const Result<boost::json::value>& body = ctx.json();
    if (!body) return T{};
    Fields f(*body);
    T out{};
    decode(f, out);
    return f.ok() ? out : T{};
}

}  // namespace kavaro::http
