#pragma once
// multipart/form-data bodies (file uploads). The whole body is already in memory (the
// server reads it up to its body limit), so parts are views into it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kavaro::http::multipart {

struct Part {
    std::string name;         // form field name
    std::string filename;     // empty for plain form values
    std::string contentType;  // the part's own Content-Type, may be empty
    std::string_view data;    // the part's bytes (a view into the body)
};

// The boundary parameter of a multipart Content-Type; an error when there is none.
Result<std::string> boundaryOf(std::string_view contentType);

// Splits a multipart body. Errors describe the fault ("multipart: ...").
Result<std::vector<Part>> Parse(std::string_view contentType, std::string_view body);

// The first file part (one with a file name) of that field name.
std::optional<Part> fileField(const std::vector<Part>& parts, std::string_view name);

}  // namespace kavaro::http::multipart
