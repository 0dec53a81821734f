/*
 * Parses request bodies and reads typed fields out of the resulting object. parseJson yields the
 * value, Fields looks keys up in it through raw(), and the typed getters turn what they find into
 * C++ values. A getter never stops the decoding: it records a mismatch and returns zero, so the
 * caller must check ok() once all fields are read. pathIdOr400 does the similar job for path ids,
 * writing the 400 reply itself.
 */
#include "http/decode.hpp"

#include <boost/json/parse.hpp>
#include <cmath>

namespace kavaro::http {

Result<boost::json::value> parseJson(std::string_view body) {
    // A body that is empty or only whitespace gets the fixed text "EOF" before the parser sees it.
    std::size_t i = 0;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\n' || body[i] == '\r' || body[i] == '\t')) ++i;
    if (i == body.size()) return fail("EOF");
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec);
    if (ec) return fail(ec.message());
    return v;
}

std::string_view jsonKindName(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "bool";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return "number";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
    }
    return "value";
}

Fields::Fields(const boost::json::value& v) {
    if (v.is_object()) {
        // Points into v without copying, so the parsed value must outlive this Fields. A null body
        // leaves obj_ null with no error, and every key then reads as absent.
        obj_ = &v.get_object();
    } else if (!v.is_null()) {
        error_ = "cannot unmarshal " + std::string(jsonKindName(v)) + " into an object";
    }
}

const boost::json::value* Fields::raw(std::string_view key) const {
    if (!obj_) return nullptr;
    auto it = obj_->find(key);
    if (it == obj_->end() || it->value().is_null()) return nullptr;
    return &it->value();
}

std::optional<std::int64_t> pathIdOr400(Context& ctx, std::string_view message, std::int64_t min) {
    auto id = ctx.pathId();
    if (!id || *id < min) {
        sendJSONError(ctx, 400, message);
        return std::nullopt;
    }
    return id;
}

void Fields::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

void Fields::typeError(std::string_view key, std::string_view want, const boost::json::value& got) {
    // Returns before building the text, since only the first error is kept.
    if (!error_.empty()) return;
    error_ = "cannot unmarshal " + std::string(jsonKindName(got)) + " into field " +
             std::string(key) + " of type " + std::string(want);
}

std::string Fields::str(std::string_view key) {
    const auto* v = raw(key);
    if (!v) return {};
    if (!v->is_string()) {
        typeError(key, "string", *v);
        return {};
    }
    return std::string(v->get_string());
}

std::int64_t Fields::i64(std::string_view key) {
    const auto* v = raw(key);
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64();
    // A value above INT64_MAX falls through to the type error instead of wrapping to a negative
    // number.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->get_uint64());
    if (v->is_double()) {
        double d = v->get_double();
        // Whole numbers written as doubles pass: 1e3 gives 1000, 2.5 is a type error. The bound
        // lies just below 2^63 (about 9.223e18), so the cast cannot overflow.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    typeError(key, "int64", *v);
    return 0;
}

double Fields::f64(std::string_view key) {
    const auto* v = raw(key);
    if (!v) return 0;
    if (v->is_double()) return v->get_double();
    // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them exactly.
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    typeError(key, "float64", *v);
    return 0;
}

bool Fields::boolean(std::string_view key) {
    const auto* v = raw(key);
    if (!v) return false;
    if (v->is_bool()) return v->get_bool();
    typeError(key, "bool", *v);
    return false;
}

}  // namespace kavaro::http
