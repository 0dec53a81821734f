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
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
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

namespace {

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

    asio::awaitable<void> accept() {
        for (;;) {
            auto [ec, sock] = co_await acceptor->async_accept(asio::make_strand(ioc), nothrow);
            if (ec) {
                if (stopping || ec == asio::error::operation_aborted) co_return;
                // Out of descriptors and the like: back off a little and go on serving.
                asio::steady_timer t(ioc, std::chrono::milliseconds(50));
                co_await t.async_wait(nothrow);
                continue;
            }
            asio::co_spawn(sock.get_executor(), session(std::move(sock)), asio::detached);
            // Drain whatever else is queued now. One accept per completion would take a
            // whole turn of the scheduler per connection: under load (thousands of
            // browsers connecting at once) late arrivals would wait seconds in the
            // kernel's queue with their first request already sent.
            for (int i = 0; i < 256; ++i) {
                beast::error_code aec;
                tcp::socket more(asio::make_strand(ioc));
                acceptor->accept(more, aec);
                if (aec) break;
                asio::co_spawn(more.get_executor(), session(std::move(more)), asio::detached);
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
        beast::tcp_stream stream(std::move(sock));
        auto self = std::make_shared<Conn>(Conn{&stream, false});
        {
            std::lock_guard lock(mu);
            if (stopping) co_return;
            conns.insert(self);
        }
        co_await serve(stream, self, remote, remotePort);
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.close();
        {
            std::lock_guard lock(mu);
            conns.erase(self);
        }
        cv.notify_all();
    }

    asio::awaitable<void> serve(beast::tcp_stream& stream, const std::shared_ptr<Conn>& self,
                                const std::string& remote, std::uint16_t remotePort) {
        beast::flat_buffer buffer;
        bool first = true;
        for (;;) {
            if (buffer.size() == 0) {
                // Waiting for the next request: the keep-alive idle timeout applies.
                setIdle(self, true);
                if (stopping) co_return;
                stream.expires_after(first ? opt.readTimeout : opt.idleTimeout);
                auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), nothrow);
                setIdle(self, false);
                if (ec) co_return;
                buffer.commit(n);
            }
            first = false;
            stream.expires_after(opt.readTimeout);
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
                stream.expires_after(opt.writeTimeout);
                auto [cec, cn] = co_await bhttp::async_write(stream, cont, nothrow);
                if (cec) co_return;
                stream.expires_after(opt.readTimeout);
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
            stream.expires_after(opt.writeTimeout);
            auto [wec, wn] = co_await bhttp::async_write(stream, res, nothrow);
            if (wec || !keepAlive) co_return;
        }
    }

    // A reply whose body is a file: the header, then the file 64 KiB at a time, each write
    // with its own timeout, so a download of any size holds one chunk in memory and a slow
    // but live client is not cut off. False when the connection has to close.
    asio::awaitable<bool> writeFileReply(beast::tcp_stream& stream, const Request& req,
                                         const Reply& reply, bool keepAlive) {
        bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status),
                                               req.version()};
        if (!reply.contentType.empty()) res.set(bhttp::field::content_type, reply.contentType);
        for (auto& [k, v] : reply.headers) res.insert(k, v);
        res.content_length(reply.file->size);
        res.keep_alive(keepAlive);
        bhttp::response_serializer<bhttp::empty_body> sr(res);
        stream.expires_after(opt.writeTimeout);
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
            stream.expires_after(opt.writeTimeout);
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
    asio::awaitable<void> writeTooLarge(beast::tcp_stream& stream, Context& ctx,
                                        std::size_t limit) {
        applySecurityHeaders(ctx.reply);
        sendJSONError(ctx, 413, tooLargeMessage(limit));
        auto res = toResponse(ctx.req, std::move(ctx.reply));
        res.keep_alive(false);
        stream.expires_after(opt.writeTimeout);
        co_await bhttp::async_write(stream, res, nothrow);
    }

    asio::awaitable<void> writeError(beast::tcp_stream& stream, unsigned status, std::string_view text) {
        auto res = plainError(status, text);
        stream.expires_after(opt.writeTimeout);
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

Result<void> Server::ListenAndServe() {
    auto& im = *impl_;
    std::string where = "listen tcp :" + im.opt.port + ": ";
    unsigned short port = 0;
    {
        auto& p = im.opt.port;
        unsigned v = 0;
        auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        if (p.empty() || ec != std::errc() || ptr != p.data() + p.size() || v > 65535)
            return fail(where + "unknown port");
        port = static_cast<unsigned short>(v);
    }
    beast::error_code ec;
    auto acc = std::make_unique<tcp::acceptor>(im.ioc);
    // Every interface: dual-stack IPv6 when the host has it, else IPv4.
    tcp::endpoint ep(tcp::v6(), port);
    acc->open(ep.protocol(), ec);
    if (!ec) acc->set_option(asio::ip::v6_only(false), ec);
    if (ec) {
        ec.clear();
        acc = std::make_unique<tcp::acceptor>(im.ioc);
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
    {
        std::lock_guard lock(im.mu);
        if (im.stopping) return {};
        im.acceptor = std::move(acc);
    }
    asio::co_spawn(im.ioc, im.accept(), asio::detached);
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
    if (im.acceptor) {
        asio::post(im.acceptor->get_executor(), [acc = im.acceptor.get()] {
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
