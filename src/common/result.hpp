#pragma once
// Error values shared by every layer: no exception crosses a layer boundary.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavaro {

struct Error {
    std::string message;  // the text shown to the user (use cases) or the wrapped cause
    int sqliteCode = 0;   // extended SQLite result code when the cause is the database
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), 0});
}

// Wraps a cause behind a prefix, keeping the database code: "failed to x: " + cause.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
    return std::unexpected(Error{std::string(prefix) + cause.message, cause.sqliteCode});
}

}  // namespace kavaro
