#include "http/server.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "common/cores.hpp"
#include "http/envelope.hpp"
#include "http/password_lane.hpp"

namespace kavaro::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

template <class Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

// OpenSSL's reason for the last failure, for the start-up error.
std::string opensslReason() {
    const unsigned long e = ERR_get_error();
    char buf[256] = "unknown error";
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

// TLS 1.2 and 1.3 only, forward-secret AEAD suites for 1.2 (1.3 has only such suites), no
// compression or renegotiation: what current browsers speak and nothing older.
Result<std::unique_ptr<asio::ssl::context>> makeTlsContext(const TlsFiles& files) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* native = ctx->native_handle();
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression |
                     asio::ssl::context::single_dh_use);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native,
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1)
        return fail(ErrorKind::Fault, "tls: " + opensslReason());
    // Thousands of idle keep-alive browsers: an idle connection gives its buffers back.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(native, files.certFile.c_str()) != 1)
        return fail(ErrorKind::Fault,
                    "tls: cannot use the certificate " + files.certFile + ": " + opensslReason());
    if (SSL_CTX_use_PrivateKey_file(native, files.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fail(ErrorKind::Fault,
                    "tls: cannot use the private key " + files.keyFile + ": " + opensslReason());
    if (SSL_CTX_check_private_key(native) != 1)
        return fail(ErrorKind::Fault, "tls: the private key " + files.keyFile +
                                          " does not belong to the certificate " + files.certFile);
    return ctx;
}

bool hostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Builds the context from the raw request. Nothing here trusts the target: a target that
// is not a valid origin-form URL (broken percent-encoding, ...) is a 400.
std::optional<Context> makeContext(const Request& req, const std::string& remote) {
    auto t = decodeTarget(req.target());
    if (!t) return std::nullopt;
    return std::optional<Context>(std::in_place, req, std::move(t->path), std::move(t->query),
                                  remote);
}

bhttp::response<bhttp::string_body> toResponse(const Request& req, Reply&& reply) {
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), req.version()};
    if (!reply.contentType.empty()) res.set(bhttp::field::content_type, reply.contentType);
    for (auto& [k, v] : reply.headers) res.insert(k, v);
    std::size_t length = reply.body.size();
    bool noBody = reply.status == 304 || reply.status == 204 || reply.status < 200;
    if (req.method() == bhttp::verb::head || noBody) {
        reply.body.clear();
    } else {
        res.body() = std::move(reply.body);
    }
    if (!noBody) res.content_length(length);
    res.keep_alive(req.keep_alive());
    return res;
}

bhttp::response<bhttp::string_body> plainError(unsigned status, std::string_view text) {
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), 11};
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    res.set(bhttp::field::connection, "close");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "SAMEORIGIN");
    res.set("Referrer-Policy", "same-origin");
    res.body() = std::string(text);
    res.prepare_payload();
    return res;
}

}  // namespace

std::optional<std::string> httpsLocation(std::string_view host, std::string_view httpsPort,
                                         std::string_view target) {
    std::string_view name = host;
    if (name.starts_with('[')) {
        // An IPv6 address: "[...]" with hex digits, dots and colons, then maybe ":port".
        const auto close = name.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        for (char c : name.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return std::nullopt;
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        name = name.substr(0, close + 1);
    } else if (const auto colon = name.find(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    if (name.empty() || !(name.front() == '[' || std::all_of(name.begin(), name.end(), hostChar)))
        return std::nullopt;
    if (!target.starts_with('/')) target = "/";
    std::string out = "https://";
    out.append(name);
    if (httpsPort != "443") out.append(":").append(httpsPort);
    out.append(target);
    return out;
}

std::string tooLargeMessage(std::size_t limit) {
    // File routes allow a little room for the form's own lines above their budget.
    const std::string size = limit >= (1u << 20) ? std::to_string(limit >> 20) + " MiB"
                                                 : std::to_string(limit) + " byte";
    return "Ukuran data yang dikirim melebihi batas " + size;
}

struct Server::Impl {
    struct Conn {
        beast::tcp_stream* stream;
        bool idle = false;
    };

    const Router& router;
    ServerOptions opt;
    asio::io_context ioc;
    std::unique_ptr<asio::thread_pool> workers;
    std::unique_ptr<PasswordLane> passwords;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::ssl::context> tls;          // set: the port speaks HTTPS
    std::unique_ptr<tcp::acceptor> redirectAcceptor;  // plain HTTP, answered with redirects
    std::vector<std::thread> ioThreads;

    std::mutex mu;
    std::condition_variable cv;
    std::unordered_set<std::shared_ptr<Conn>> conns;
    std::atomic<bool> stopping{false};
    bool stopped = false;

    Impl(const Router& r, ServerOptions o) : router(r), opt(std::move(o)) {
        unsigned cores = coreCount();
        if (opt.ioThreads <= 0) opt.ioThreads = static_cast<int>(cores);
        if (opt.workerThreads <= 0) opt.workerThreads = static_cast<int>(std::max(16u, 8 * cores));
        workers = std::make_unique<asio::thread_pool>(opt.workerThreads);
        passwords = std::make_unique<PasswordLane>(opt.passwordThreads, opt.loginQueueWait);
    }

    void setIdle(const std::shared_ptr<Conn>& c, bool idle) {
        std::lock_guard lock(mu);
        c->idle = idle;
    }

    // Registers a connection, so that a shutdown can close it when idle; nullptr when the
    // server is stopping already.
    std::shared_ptr<Conn> enter(beast::tcp_stream& stream, bool idle) {
        auto self = std::make_shared<Conn>(Conn{&stream, idle});
        std::lock_guard lock(mu);
        if (stopping) return nullptr;
        conns.insert(self);
        return self;
    }

    void leave(const std::shared_ptr<Conn>& self) {
        {
            std::lock_guard lock(mu);
            conns.erase(self);
        }
        cv.notify_all();
    }

    // Runs `session` for each connection the acceptor takes, until it is closed.
    template <class Session>
    asio::awaitable<void> accept(tcp::acceptor& acc, Session session) {
        for (;;) {
            auto [ec, sock] = co_await acc.async_accept(asio::make_strand(ioc), nothrow);
            if (ec) {
                if (stopping || ec == asio::error::operation_aborted) co_return;
                // Out of descriptors and the like: back off a little and go on serving.
                asio::steady_timer t(ioc, std::chrono::milliseconds(50));
                co_await t.async_wait(nothrow);
                continue;
            }
            asio::co_spawn(sock.get_executor(), (this->*session)(std::move(sock)), asio::detached);
            // Drain whatever else is queued now. One accept per completion would take a
            // whole turn of the scheduler per connection: under load (thousands of
            // browsers connecting at once) late arrivals would wait seconds in the
            // kernel's queue with their first request already sent.
            for (int i = 0; i < 256; ++i) {
                beast::error_code aec;
                tcp::socket more(asio::make_strand(ioc));
                acc.accept(more, aec);
                if (aec) break;
                asio::co_spawn(more.get_executor(), (this->*session)(std::move(more)),
                               asio::detached);
            }
        }
    }

    asio::awaitable<void> session(tcp::socket sock) {
        beast::error_code ignored;
        sock.set_option(tcp::no_delay(true), ignored);
        std::string remote;
        std::uint16_t remotePort = 0;
        if (auto ep = sock.remote_endpoint(ignored); !ignored) {
            remotePort = ep.port();
            auto addr = ep.address();
            if (addr.is_v6() && addr.to_v6().is_v4_mapped())
                addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
            remote = addr.to_string();
        }
        if (tls) {
            TlsStream stream(beast::tcp_stream(std::move(sock)), *tls);
            co_await run(stream, remote, remotePort);
        } else {
            beast::tcp_stream stream(std::move(sock));
            co_await run(stream, remote, remotePort);
        }
    }

    template <class Stream>
    asio::awaitable<void> run(Stream& stream, const std::string& remote, std::uint16_t remotePort) {
        beast::tcp_stream& tcpStream = beast::get_lowest_layer(stream);
        // A handshake not yet begun counts as idle: a shutdown does not wait for it.
        auto self = enter(tcpStream, kIsTls<Stream>);
        if (!self) co_return;
        bool open = true;
        if constexpr (kIsTls<Stream>) {
            tcpStream.expires_after(opt.readTimeout);
            auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, nothrow);
            open = !hec;
        }
        if (open) co_await serve(stream, self, remote, remotePort);
        if constexpr (kIsTls<Stream>) {
            // Say goodbye (close_notify), without waiting long for the browser's answer.
            if (open) {
                tcpStream.expires_after(std::chrono::seconds(1));
                co_await stream.async_shutdown(nothrow);
            }
        }
        beast::error_code ignored;
        tcpStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        tcpStream.close();
        leave(self);
    }

    // A connection to the redirect port: one request, answered with the HTTPS address.
    asio::awaitable<void> redirectSession(tcp::socket sock) {
        beast::tcp_stream stream(std::move(sock));
        auto self = enter(stream, true);
        if (!self) co_return;
        beast::flat_buffer buffer;
        bhttp::request_parser<bhttp::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(opt.headerLimit));
        stream.expires_after(opt.readTimeout);
        auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, nothrow);
        setIdle(self, false);
        if (!ec) {
            const auto& req = parser.get();
            auto location = httpsLocation(req[bhttp::field::host], opt.port, req.target());
            auto res = location ? plainError(307, "Kavaro: " + *location + "\n")
                                : plainError(400, "400 Bad Request: use https://");
            if (location) res.set(bhttp::field::location, *location);
            stream.expires_after(opt.writeTimeout);
            co_await bhttp::async_write(stream, res, nothrow);
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.close();
        leave(self);
    }

    template <class Stream>
    asio::awaitable<void> serve(Stream& stream, const std::shared_ptr<Conn>& self,
                                const std::string& remote, std::uint16_t remotePort) {
        beast::tcp_stream& tcpStream = beast::get_lowest_layer(stream);
        beast::flat_buffer buffer;
        bool first = true;
        for (;;) {
            if (buffer.size() == 0) {
                // Waiting for the next request: the keep-alive idle timeout applies.
                setIdle(self, true);
                if (stopping) co_return;
                tcpStream.expires_after(first ? opt.readTimeout : opt.idleTimeout);
                auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), nothrow);
                setIdle(self, false);
                if (ec) co_return;
                buffer.commit(n);
            }
            first = false;
            tcpStream.expires_after(opt.readTimeout);
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(opt.headerLimit));
            // The limit is known once the route is: checked by hand below, not by the
            // parser's own default while it reads the header.
            parser.body_limit(boost::none);
            auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, parser, nothrow);
            if (hec) {
                if (hec == bhttp::error::header_limit)
                    co_await writeError(stream, 431, "431 Request Header Fields Too Large");
                else if (hec != beast::error::timeout && hec != bhttp::error::end_of_stream &&
                         hec != asio::error::eof)
                    co_await writeError(stream, 400, "400 Bad Request");
                co_return;
            }
            // The context refers to the parser's message, whose body arrives below.
            const Request& req = parser.get();
            auto ctx = makeContext(req, remote);
            if (!ctx) {
                co_await writeError(stream, 400, "400 Bad Request: malformed request target");
                co_return;
            }
            ctx->remotePort = remotePort;
            ctx->secure = kIsTls<Stream>;
            const bool api = router.needsWorker(ctx->path);

            // Every body is held in memory: the default limit covers every JSON request, and
            // only a caller the guard lets in gets a file route's larger budget, so nobody
            // makes the server hold more than that without logging in.
            std::size_t limit = opt.bodyLimit;
            if (const std::size_t budget = api ? router.bodyBudget(*ctx) : 0; budget > limit) {
                bool admitted = false;
                co_await onWorker([&] { admitted = router.admitsLargeBody(*ctx); });
                if (admitted) limit = budget;
            }
            // A declared length over the limit is refused unread; a chunked body is stopped
            // by the parser once it passes the limit.
            if (auto len = parser.content_length(); len && *len > limit) {
                co_await writeTooLarge(stream, *ctx, limit);
                co_return;
            }
            parser.body_limit(limit);
            if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
                tcpStream.expires_after(opt.writeTimeout);
                auto [cec, cn] = co_await bhttp::async_write(stream, cont, nothrow);
                if (cec) co_return;
                tcpStream.expires_after(opt.readTimeout);
            }
            auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, nothrow);
            if (bec) {
                if (bec == bhttp::error::body_limit)
                    co_await writeTooLarge(stream, *ctx, limit);
                else if (bec != beast::error::timeout)
                    co_await writeError(stream, 400, "400 Bad Request");
                co_return;
            }
            bool keepAlive = req.keep_alive();

            if (api && router.checksPassword(*ctx)) {
                co_await checkPassword(*ctx);
            } else if (api) {
                // API handlers may block (database, password hashing): run them on the
                // worker pool so the I/O threads keep serving everyone else.
                co_await onWorker([&] { router.dispatch(*ctx); });
            } else {
                router.dispatch(*ctx);
            }
            if (ctx->reply.file) {
                const bool keep = keepAlive && !stopping;
                if (!co_await writeFileReply(stream, req, ctx->reply, keep) || !keep) co_return;
                continue;
            }
            auto res = toResponse(req, std::move(ctx->reply));
            if (stopping) {
                res.keep_alive(false);
                keepAlive = false;
            }
            tcpStream.expires_after(opt.writeTimeout);
            auto [wec, wn] = co_await bhttp::async_write(stream, res, nothrow);
            if (wec || !keepAlive) co_return;
        }
    }

    // A reply whose body is a file: the header, then the file 64 KiB at a time, each write
    // with its own timeout, so a download of any size holds one chunk in memory and a slow
    // but live client is not cut off. False when the connection has to close.
    template <class Stream>
    asio::awaitable<bool> writeFileReply(Stream& stream, const Request& req, const Reply& reply,
                                         bool keepAlive) {
        beast::tcp_stream& tcpStream = beast::get_lowest_layer(stream);
        bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status),
                                               req.version()};
        if (!reply.contentType.empty()) res.set(bhttp::field::content_type, reply.contentType);
        for (auto& [k, v] : reply.headers) res.insert(k, v);
        res.content_length(reply.file->size);
        res.keep_alive(keepAlive);
        bhttp::response_serializer<bhttp::empty_body> sr(res);
        tcpStream.expires_after(opt.writeTimeout);
        auto [hec, hn] = co_await bhttp::async_write_header(stream, sr, nothrow);
        if (hec) co_return false;
        if (req.method() == bhttp::verb::head) co_return true;
        std::vector<char> chunk(64 * 1024);
        for (std::uint64_t sent = 0; sent < reply.file->size;) {
            const auto want = std::min<std::uint64_t>(chunk.size(), reply.file->size - sent);
            const ssize_t n = ::pread(reply.file->fd.get(), chunk.data(), want,
                                      static_cast<off_t>(sent));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) co_return false;  // the promised length can no longer be kept
            tcpStream.expires_after(opt.writeTimeout);
            auto [wec, wn] = co_await asio::async_write(
                stream, asio::buffer(chunk.data(), static_cast<std::size_t>(n)), nothrow);
            if (wec) co_return false;
            sent += static_cast<std::uint64_t>(n);
        }
        co_return true;
    }

    // A login: in the password lane when it has room, else answered at once with when to
    // ask again, so a storm of logins waits in the browsers, not on the server's threads.
    asio::awaitable<void> checkPassword(Context& ctx) {
        if (auto retry = passwords->admit()) {
            applySecurityHeaders(ctx.reply);
            ctx.reply.headers.emplace_back("Retry-After", std::to_string(*retry));
            sendJSONError(ctx, 503, kLoginQueuedMessage);
            co_return;
        }
        const auto start = std::chrono::steady_clock::now();
        co_await onPool(passwords->pool(), [&] { router.dispatch(ctx); });
        passwords->finish(std::chrono::steady_clock::now() - start);
    }

    // Runs fn on the worker pool and resumes when it is done.
    template <class Fn>
    asio::awaitable<void> onWorker(Fn fn) {
        co_await onPool(*workers, std::move(fn));
    }

    template <class Fn>
    asio::awaitable<void> onPool(asio::thread_pool& pool, Fn fn) {
        co_await asio::co_spawn(
            pool.get_executor(),
            [&]() -> asio::awaitable<void> {
                fn();
                co_return;
            },
            asio::use_awaitable);
    }

    // 413 in the JSON envelope; the connection closes, as the rest of the body is unread.
    template <class Stream>
    asio::awaitable<void> writeTooLarge(Stream& stream, Context& ctx, std::size_t limit) {
        beast::tcp_stream& tcpStream = beast::get_lowest_layer(stream);
        applySecurityHeaders(ctx.reply);
        sendJSONError(ctx, 413, tooLargeMessage(limit));
        auto res = toResponse(ctx.req, std::move(ctx.reply));
        res.keep_alive(false);
        tcpStream.expires_after(opt.writeTimeout);
        co_await bhttp::async_write(stream, res, nothrow);
    }

    template <class Stream>
    asio::awaitable<void> writeError(Stream& stream, unsigned status, std::string_view text) {
        auto res = plainError(status, text);
        beast::get_lowest_layer(stream).expires_after(opt.writeTimeout);
        co_await bhttp::async_write(stream, res, nothrow);
    }
};

Server::Server(const Router& router, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

Server::~Server() {
    impl_->ioc.stop();
    for (auto& t : impl_->ioThreads)
        if (t.joinable()) t.join();
    impl_->workers->stop();
    impl_->workers->join();
    impl_->passwords->stop();
}

namespace {

// A listening socket on every interface: dual-stack IPv6 when the host has it, else IPv4.
Result<std::unique_ptr<tcp::acceptor>> listenOn(asio::io_context& ioc, const std::string& p) {
    std::string where = "listen tcp :" + p + ": ";
    unsigned v = 0;
    auto [ptr, pec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || pec != std::errc() || ptr != p.data() + p.size() || v > 65535)
        return fail(where + "unknown port");
    const auto port = static_cast<unsigned short>(v);
    beast::error_code ec;
    auto acc = std::make_unique<tcp::acceptor>(ioc);
    tcp::endpoint ep(tcp::v6(), port);
    acc->open(ep.protocol(), ec);
    if (!ec) acc->set_option(asio::ip::v6_only(false), ec);
    if (ec) {
        ec.clear();
        acc = std::make_unique<tcp::acceptor>(ioc);
        ep = tcp::endpoint(tcp::v4(), port);
        acc->open(ep.protocol(), ec);
        if (ec) return fail(where + "socket: " + ec.message());
    }
    acc->set_option(asio::socket_base::reuse_address(true), ec);
    acc->bind(ep, ec);
    if (ec) return fail(where + "bind: " + ec.message());
    acc->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(where + "listen: " + ec.message());
    acc->non_blocking(true, ec);
    return acc;
}

}  // namespace

Result<void> Server::ListenAndServe() {
    auto& im = *impl_;
    if (im.opt.tls) {
        auto ctx = makeTlsContext(*im.opt.tls);
        if (!ctx) return std::unexpected(ctx.error());
        im.tls = std::move(*ctx);
    }
    auto acc = listenOn(im.ioc, im.opt.port);
    if (!acc) return std::unexpected(acc.error());
    std::unique_ptr<tcp::acceptor> redirect;
    if (im.tls && !im.opt.redirectPort.empty()) {
        auto r = listenOn(im.ioc, im.opt.redirectPort);
        if (!r) return std::unexpected(r.error());
        redirect = std::move(*r);
    }
    {
        std::lock_guard lock(im.mu);
        if (im.stopping) return {};
        im.acceptor = std::move(*acc);
        im.redirectAcceptor = std::move(redirect);
    }
    asio::co_spawn(im.ioc, im.accept(*im.acceptor, &Impl::session), asio::detached);
    if (im.redirectAcceptor)
        asio::co_spawn(im.ioc, im.accept(*im.redirectAcceptor, &Impl::redirectSession),
                       asio::detached);
    auto guard = asio::make_work_guard(im.ioc);
    for (int i = 1; i < im.opt.ioThreads; ++i) im.ioThreads.emplace_back([&] { im.ioc.run(); });
    im.ioc.run();
    return {};
}

Result<void> Server::Shutdown(std::chrono::steady_clock::duration deadline) {
    auto& im = *impl_;
    auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(im.mu);
    im.stopping = true;
    for (tcp::acceptor* acc : {im.acceptor.get(), im.redirectAcceptor.get()}) {
        if (!acc) continue;
        asio::post(acc->get_executor(), [acc] {
            beast::error_code ec;
            acc->close(ec);
        });
    }
    // Close idle keep-alive connections now; busy ones close after their answer.
    auto closeIdle = [&] {
        for (auto& c : im.conns) {
            if (!c->idle) continue;
            // Runs on the connection's strand: while it is still registered there, its
            // stream is alive (the session unregisters before destroying it).
            std::weak_ptr<Impl::Conn> weak = c;
            asio::post(c->stream->get_executor(), [&im, weak] {
                auto conn = weak.lock();
                if (!conn) return;
                std::lock_guard l(im.mu);
                if (im.conns.count(conn)) conn->stream->cancel();
            });
        }
    };
    closeIdle();
    bool done = im.cv.wait_until(lock, until, [&] {
        closeIdle();
        return im.conns.empty();
    });
    lock.unlock();
    im.ioc.stop();
    if (!done) return fail("context deadline exceeded");
    return {};
}

}  // namespace kavaro::http
