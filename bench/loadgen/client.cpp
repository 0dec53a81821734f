/*
 * Sends the requests of one simulated browser over a connection that is opened on demand and kept
 * between requests. request() connects if needed, writes, reads the answer, hands the outcome to
 * the shared Recorder and keeps the session cookie for the next call. Failures come back in the
 * Reply and not as exceptions, because each asynchronous step redirects its error into a variable.
 * The connection, its buffer and its request counter belong together and are reset together, so a
 * client can have only one request under way at a time.
 */
#include "loadgen/client.hpp"

#include <string_view>

namespace kavaro::bench {

namespace {

constexpr std::size_t kMaxBody = 256u * 1024u * 1024u;  // monitoring lists grow with the roster
constexpr std::size_t kKeepBufferBytes = 16u * 1024u;   // give back large read buffers

// Pulls the cbt_session value out of the Set-Cookie headers of an answer.
void takeSessionCookie(const http::response<http::string_body>& res, std::string& cookie) {
    constexpr std::string_view kName = "cbt_session=";
    // Beast keeps fields of the same name next to each other, so the walk can stop at the first
    // other name. An answer that does not set the cookie leaves the stored one alone.
    for (auto it = res.find(http::field::set_cookie);
         it != res.end() && it->name() == http::field::set_cookie; ++it) {
        std::string_view v = it->value();
        if (!v.starts_with(kName)) continue;
        v.remove_prefix(kName.size());
        // "cbt_session=abc; Path=/" yields "abc"; without a ';' find returns npos and the rest of
        // the text is taken.
        cookie.assign(v.substr(0, v.find(';')));
    }
}

// The signs of a peer that closed the connection. A timeout is not among them, so a slow request
// is not sent a second time.
bool closedBeforeAnswer(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == http::error::partial_message;
}

}  // namespace

std::string transportKind(const beast::error_code& ec) {
    if (ec == beast::error::timeout) return "timeout";
    if (ec == asio::error::connection_refused) return "connection refused";
    if (ec == asio::error::connection_reset) return "connection reset";
    if (ec == asio::error::eof || ec == http::error::end_of_stream) return "connection closed";
    if (ec == asio::error::broken_pipe) return "broken pipe";
    if (ec == http::error::body_limit) return "body too large";
    return ec.message();
}

HttpClient::HttpClient(asio::any_io_executor ex, tcp::endpoint endpoint, Recorder& recorder)
    : stream_(ex), endpoint_(endpoint), recorder_(recorder) {}

// May be called repeatedly. A shutdown error is ignored because the peer may be gone already, and
// the buffer is emptied because leftover bytes would be read as the start of the next answer.
void HttpClient::close() {
    if (!open_) return;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    buffer_.clear();
    buffer_.shrink_to_fit();
    open_ = false;
    requestsOnConnection_ = 0;
}

asio::awaitable<beast::error_code> HttpClient::connect() {
    beast::error_code ec;
    auto t0 = Clock::now();
    stream_.expires_after(recorder_.timeout);
    co_await stream_.async_connect(endpoint_, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        stream_.close();
        co_return ec;
    }
    recorder_.connected(Clock::now() - t0);
    // Sends small requests at once, without Nagle's wait for an acknowledgement, which would
    // distort the latencies. A failure to set it does not fail the connect.
    stream_.socket().set_option(tcp::no_delay(true), ec);
    open_ = true;
    requestsOnConnection_ = 0;
    co_return beast::error_code{};
}

asio::awaitable<Reply> HttpClient::request(http::verb method, std::string target, std::string body,
                                           std::string contentType, Route route) {
    Reply reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!open_) {
            beast::error_code ec = co_await connect();
            if (ec) {
                reply.transportError = true;
                reply.error = transportKind(ec);
                recorder_.transportFailure(route, reply.error);
                co_return reply;
            }
        }
        // Read before the exchange. After a failed first attempt close() has set the counter to 0,
        // so the second attempt runs on a fresh connection and its failure is final.
        bool reused = requestsOnConnection_ > 0;

        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::user_agent, "kavaro-loadgen");
        req.set(http::field::accept, "application/json");
        if (!cookie.empty()) req.set(http::field::cookie, "cbt_session=" + cookie);
        if (!acceptEncoding.empty()) req.set(http::field::accept_encoding, acceptEncoding);
        if (!contentType.empty()) req.set(http::field::content_type, contentType);
        req.keep_alive(true);
        req.body() = body;
        req.prepare_payload();

        beast::error_code ec;
        // Taken anew in each attempt and after connecting, so the latency holds neither the
        // connect time nor a failed first try.
        auto t0 = Clock::now();
        // One deadline covers the write and the read together.
        stream_.expires_after(recorder_.timeout);
        co_await http::async_write(stream_, req, asio::redirect_error(asio::use_awaitable, ec));
        http::response_parser<http::string_body> parser;
        parser.body_limit(kMaxBody);
        if (!ec)
            co_await http::async_read(stream_, buffer_, parser,
                                      asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            close();
            if (reused && attempt == 0 && closedBeforeAnswer(ec)) continue;
            reply.transportError = true;
            reply.error = transportKind(ec);
            recorder_.transportFailure(route, reply.error);
            co_return reply;
        }
        auto latency = Clock::now() - t0;
        ++requestsOnConnection_;
        auto res = parser.release();
        reply.status = res.result_int();
        recorder_.answered(route, reply.status, latency, res.body().size());
        if (auto it = res.find(kUpstreamHeader); it != res.end()) recorder_.servedBy(it->value());
        takeSessionCookie(res, cookie);
        if (auto it = res.find(http::field::retry_after); it != res.end())
            reply.retryAfter = std::atoi(std::string(it->value()).c_str());
        bool keep = res.keep_alive();
        reply.body = std::move(res.body());
        if (!keep) {
            close();
        } else if (buffer_.capacity() > kKeepBufferBytes && buffer_.size() == 0) {
            buffer_.shrink_to_fit();
        }
        co_return reply;
    }
    co_return reply;  // not reached: the second attempt always returns
}

}  // namespace kavaro::bench
