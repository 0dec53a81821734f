#pragma once
// Error values shared by every layer: no exception crosses a layer boundary.
//
// Every error has a kind, which decides how a route answers it:
//  - Refused: the caller's request breaks a rule (or the database refused the data, e.g. a
//    taken username); the message is shown with the route's status.
//  - NotFound: what the request names does not exist; shown like a refusal, with the
//    route's status for it.
//  - Fault: storage or another part of the system failed; the route answers 500 and the
//    fault is logged. Never reported as the caller's mistake.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavaro {

enum class ErrorKind { Fault, NotFound, Refused };

struct Error {
    std::string message;  // the text shown to the user (use cases) or the wrapped cause
    int sqliteCode = 0;   // extended SQLite result code when the cause is the database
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
