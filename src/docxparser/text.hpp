#pragma once
// Text helpers of the parsers, over the shared ones. Internal to the package.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace kavaro::docxparser {

// Trimmed of white space as Unicode defines it.
inline std::string trimmed(std::string_view s) {
    return std::string(trimSpace(s));
}

// A decimal integer with an optional sign and nothing else (no blanks); nullopt otherwise,
// also when it does not fit.
inline std::optional<std::int64_t> atoi64(std::string_view s) {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    if (negative) {
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

}  // namespace kavaro::docxparser
