#pragma once
// The HTTP/1.1 server: async I/O on a few threads (thousands of idle keep-alive browsers
// cost memory, not threads), API handlers on a worker pool (they may block on SQLite or
// password hashing), and a graceful shutdown with a deadline.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/router.hpp"

namespace kavaro::http {

inline constexpr std::size_t kDefaultBodyLimit = 1u << 20;

struct ServerOptions {
    std::string port = "8080";
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{10};
    std::chrono::seconds idleTimeout{60};
    int ioThreads = 0;      // 0: one per core
    int workerThreads = 0;  // 0: from the core count
    // Threads that check passwords (logins), apart from the workers; more than one lets a
    // login storm take more than one core from the exam.
    int passwordThreads = 1;
    // The longest a login waits in the password lane's queue; past it the caller is told
    // to ask again later (503 with Retry-After).
    std::chrono::milliseconds loginQueueWait{3000};
    std::size_t headerLimit = 16 * 1024;
    // Bodies of every route but those that name a larger budget (file uploads). The
    // largest honest JSON request, a full answer batch of an essay exam, stays far below.
    std::size_t bodyLimit = kDefaultBodyLimit;
};

// The answer to a login the password lane has no room for.
inline constexpr std::string_view kLoginQueuedMessage = "Mohon tunggu, antrean masuk …";

// The 413 answer's message for a limit ("... 1 MiB").
std::string tooLargeMessage(std::size_t limit);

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
