#pragma once
// One simulated browser connection: a keep-alive HTTP/1.1 client with its own login cookie.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>

#include "loadgen/stats.hpp"

namespace kavaro::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Reply {
    bool transportError = false;  // no HTTP answer: connect, write, read or timeout failure
    std::string error;            // short kind of the transport failure
    unsigned status = 0;
    int retryAfter = 0;  // seconds of a Retry-After header, 0 without one
    std::string body;

    bool ok() const { return !transportError && status >= 200 && status < 300; }
};

class HttpClient {
  public:
    HttpClient(asio::any_io_executor ex, tcp::endpoint endpoint, Recorder& recorder);

    // Sends one request and records its latency and outcome under `route`. A request that
    // fails on a reused keep-alive connection before any answer is retried once on a fresh
    // connection, as browsers do when the server closed an idle connection.
    asio::awaitable<Reply> request(http::verb method, std::string target, std::string body,
                                   std::string contentType, Route route);

    void close();

    std::string cookie;          // value of cbt_session, empty before login
    std::string acceptEncoding;  // sent as Accept-Encoding when not empty (as browsers do)

  private:
    asio::awaitable<beast::error_code> connect();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    tcp::endpoint endpoint_;
    Recorder& recorder_;
    bool open_ = false;
    unsigned requestsOnConnection_ = 0;
};

// Short, stable name for a transport failure ("timeout", "connection refused", ...).
std::string transportKind(const beast::error_code& ec);

}  // namespace kavaro::bench
