#pragma once
// The HTTP/1.1 server: async I/O on a few threads (thousands of idle keep-alive browsers
// cost memory, not threads), API handlers on a worker pool (they may block on SQLite or
// password hashing), and a graceful shutdown with a deadline.
#include <chrono>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "http/router.hpp"

namespace kavaro::http {

struct ServerOptions {
    std::string port = "8080";
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{10};
    std::chrono::seconds idleTimeout{60};
    int ioThreads = 0;      // 0: one per core
    int workerThreads = 0;  // 0: from the core count
    std::size_t headerLimit = 16 * 1024;
    std::size_t bodyLimit = 64 * 1024 * 1024;
};

// ListenAndServe runs on one thread (it returns when the server stops); Shutdown is called
// from another. Requests share the router, which must not change while serving.
class Server {
public:
    Server(const Router& router, ServerOptions options);
    ~Server();
    // Binds the port on every interface and serves until Shutdown. Returns the listener's
    // error ("listen tcp :8080: bind: ...") when it cannot start.
    Result<void> ListenAndServe();
    // Stops accepting, closes idle connections and lets in-flight requests finish until
    // the deadline. Error when the deadline passed with requests still running.
    Result<void> Shutdown(std::chrono::steady_clock::duration deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavaro::http
