#pragma once
// Decoding request bodies: one JSON value, unknown keys ignored, wrong types reported.
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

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
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Records a type error for a nested value the caller decodes itself.
    void typeError(std::string_view key, std::string_view want, const boost::json::value& got);

private:
    const boost::json::object* obj_ = nullptr;
    std::string error_;
};

std::string_view jsonKindName(const boost::json::value& v);

}  // namespace kavaro::http
