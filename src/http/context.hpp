#pragma once
// What a handler sees of a request, and what it writes back.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "usecase/login_sessions.hpp"

namespace kavaro::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;

using usecase::Caller;

// Decoded query parameters in their order; the first value of a key wins on lookup.
class Query {
public:
    std::string get(std::string_view key) const;  // "" when absent
    bool has(std::string_view key) const;
    void set(std::string_view key, std::string value);  // replaces every value of the key
    void add(std::string key, std::string value) { items_.emplace_back(std::move(key), std::move(value)); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// A file sent as the body of a reply: for downloads too large to hold in memory.
struct BodyFile {
    UniqueFd fd;             // read from offset 0 with pread
    std::uint64_t size = 0;  // bytes to send
};

// A request target split into its percent-decoded path ("/" when empty) and query.
struct Target {
    std::string path;
    Query query;
};
// nullopt when the target is not a valid origin-form URL (broken percent-encoding, ...).
std::optional<Target> decodeTarget(std::string_view target);

struct Reply {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers (Set-Cookie, ...)
    std::shared_ptr<const BodyFile> file;  // when set, sent in place of body
};

class Context {
public:
    Context(const Request& req, std::string path, Query query, std::string remoteAddr)
        : req(req), path(std::move(path)), query(std::move(query)), remoteAddr(std::move(remoteAddr)) {}

    const Request& req;
    std::string path;                 // percent-decoded path
    std::vector<std::string> params;  // values of {id} segments, in order
    Query query;
    std::string remoteAddr;           // the peer's IP address
    std::uint16_t remotePort = 0;     // the peer's TCP port
    bool secure = false;              // the request came over HTTPS
    std::optional<Caller> caller;     // set by the access guard
    Reply reply;

    std::string_view body() const { return req.body(); }
    std::string_view header(std::string_view name) const;
    std::string_view cookie(std::string_view name) const;
    // The first path parameter as a signed base-10 64-bit integer (nullopt when it does
    // not parse).
    std::optional<std::int64_t> pathId(std::size_t index = 0) const;
    // The body as one JSON value, parsed on first use and kept, so the guard and the
    // handler share one parse. The error is the decoder's description.
    const Result<boost::json::value>& json() const;

  private:
    mutable std::optional<Result<boost::json::value>> json_;
};

}  // namespace kavaro::http
