#pragma once
// Error values shared by every layer: no exception crosses a layer boundary.
//
// Every error has a kind, which decides how a route answers it (http::statusFor, the one
// place that maps kinds to statuses):
//  - Refused: the caller's request breaks a rule (or the database refused the data, e.g. a
//    taken username); the message is shown, with 400 unless the route's contract names
//    another status for refusals.
//  - NotFound: what the request names does not exist; 404 unless the route's contract names
//    another status.
//  - Forbidden: the caller may not do this to what he named; 403 on every route.
//  - Conflict: another request holds what this one needs (e.g. a backup being written);
//    409 on every route.
//  - Fault: storage or another part of the system failed; the route answers 500 with a
//    plain message and the fault, cause and all, goes to the log only. Never reported as
//    the caller's mistake.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavaro {

enum class ErrorKind { Fault, NotFound, Refused, Forbidden, Conflict };

struct Error {
    // The text shown to the user; for a fault, the wrapped cause, which is only logged.
    std::string message;
    int sqliteCode = 0;  // extended SQLite result code when the cause is the database
    ErrorKind kind = ErrorKind::Fault;
};

template <class T = void>
using Result = std::expected<T, Error>;

// A refusal: the message tells the caller what to change.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), 0, ErrorKind::Refused});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected(Error{std::move(message), 0, kind});
}

// Wraps a cause behind a prefix, keeping its kind and database code:
// "failed to x: " + cause.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& cause) {
    return std::unexpected(
        Error{std::string(prefix) + cause.message, cause.sqliteCode, cause.kind});
}

}  // namespace kavaro
