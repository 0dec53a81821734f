// Login and access-guard costs.
//
//   kavaro_auth_bench <path to kavaro> [seconds per phase, default 5] [clients per core, 2]
//
// (three rounds of a raw phase and a login phase; the figures are the medians)
//
// 1. Raw rate: crypto_pwhash_str_verify at the configured cost on every core (the ceiling
//    for logins, which each cost one verification).
// 2. Logins per second through the real server (started in a temp directory on a free
//    loopback port), with 2 keep-alive clients per core posting /api/auth/login. Target: at
//    least 80% of the raw rate.
// 3. The access guard's cost per request with a warm login-session cache, in process.
//    Target: under 20 µs.
//
// The cost comes from PASSWORD_HASH_MEMORY_KIB / PASSWORD_HASH_ITERATIONS as for the server
// (unset: the built-in default); the server gets the same variables.
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/password.hpp"
#include "database/database.hpp"
#include "http/guard.hpp"
#include "repository/access_repository.hpp"
#include "repository/login_session_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/login_sessions.hpp"

using namespace kavaro;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kStudentPw = "bench-siswa-pw";

unsigned cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t envNumber(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : 0;
}

// Runs fn on `threads` threads until `seconds` have passed; returns calls per second.
template <class F>
double rate(unsigned threads, double seconds, F fn) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    auto start = Clock::now();
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto state = fn.prepare(t);
            while (!stop) {
                if (fn.run(state)) ++done;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    pool.clear();
    return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - start).count();
}

struct RawVerify {
    std::string stored = *password::hash(kStudentPw);
    int prepare(unsigned) { return 0; }
    bool run(int) {
        return crypto_pwhash_str_verify(stored.c_str(), kStudentPw, std::strlen(kStudentPw)) == 0;
    }
};

struct Server {
    pid_t pid = -1;
    int port = 0;
    fs::path dir;
};

int freePort() {
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

Server startServer(const std::string& path) {
    const std::string binary = fs::absolute(path).string();
    Server s;
    s.port = freePort();
    char tmpl[] = "/tmp/kavaro-auth-bench-XXXXXX";
    s.dir = mkdtemp(tmpl);
    s.pid = fork();
    if (s.pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(127);
        setenv("APP_PORT", std::to_string(s.port).c_str(), 1);
        setenv("ADMIN_INITIAL_PASSWORD", "bench-admin-pw", 1);
        setenv("DEFAULT_STUDENT_PASSWORD", kStudentPw, 1);
        setenv("DEFAULT_OFFICER_PASSWORD", "bench-officer-pw", 1);
        FILE* log = std::freopen("server.log", "w", stderr);
        (void)log;
        execl(binary.c_str(), binary.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        asio::io_context io;
        tcp::socket sock(io);
        boost::system::error_code ec;
        sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), s.port), ec);
        if (!ec) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "server did not start (see %s/server.log)\n", s.dir.c_str());
    std::exit(1);
}

void stopServer(Server& s) {
    kill(s.pid, SIGTERM);
    int status = 0;
    waitpid(s.pid, &status, 0);
    fs::remove_all(s.dir);
}

struct Logins {
    int port;
    struct Conn {
        std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
        std::unique_ptr<beast::tcp_stream> stream;
        beast::flat_buffer buf;
    };
    Conn prepare(unsigned) {
        Conn c;
        c.stream = std::make_unique<beast::tcp_stream>(*c.io);
        c.stream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        return c;
    }
    bool run(Conn& c) {
        namespace http = beast::http;
        http::request<http::string_body> req{http::verb::post, "/api/auth/login", 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::content_type, "application/json");
        req.body() = std::string(R"({"username":"siswa01","password":")") + kStudentPw + "\"}";
        req.prepare_payload();
        boost::system::error_code ec;
        http::write(*c.stream, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(*c.stream, c.buf, res, ec);
        if (ec) {
            std::fprintf(stderr, "login request failed: %s\n", ec.message().c_str());
            std::exit(1);
        }
        return res.result_int() == 200;
    }
};

double guardMicros() {
    fs::path dir = fs::temp_directory_path() / ("kavaro-guard-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto db = std::move(*database::Database::Open((dir / "g.db").string(), 5000, 4));
    (void)db->exclusive([](database::Conn& c) { return c.execScript(database::kSchemaSQL); });
    (void)db->write([](database::Conn& c) {
        return c.exec(
            "INSERT INTO users (username, password_hash, full_name, role, cabang) VALUES "
            "('mon', 'x', 'Mon', 'monitoring', 'Kota Semarang')");
    });
    repository::sqliteLoginSessionRepository sessionRepo(*db);
    auto store = std::make_shared<usecase::cachedLoginSessionStore>(sessionRepo);
    repository::User u;
    u.ID = 1;
    u.Username = "mon";
    u.Role = "monitoring";
    u.Cabang = "Kota Semarang";
    // A realistic cache: thousands of other live sessions.
    for (int i = 0; i < 3000; ++i) (void)store->create(u);
    std::string token = *store->create(u);
    http::AccessGuard guard(store, std::make_shared<repository::sqliteAccessRepository>(*db));

    http::Request req{http::bhttp::verb::get, "/api/admin/monitoring/regional?cabang=SEMUA", 11};
    req.set(http::bhttp::field::cookie, "cbt_student=1; cbt_session=" + token);
    const http::Access access{.cls = http::AccessClass::Officer, .regionInQuery = true};
    constexpr int n = 200000;
    auto start = Clock::now();
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        http::Query q;
        q.add("cabang", "SEMUA");
        http::Context ctx(req, "/api/admin/monitoring/regional", std::move(q), "127.0.0.1");
        ok += guard.check(ctx, access) ? 1 : 0;
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
    if (ok != n) std::fprintf(stderr, "guard refused %d of %d\n", n - ok, n);
    db.reset();
    fs::remove_all(dir);
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path to kavaro> [seconds per phase]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
    const unsigned clientsPerCore = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
    password::configure(envNumber("PASSWORD_HASH_MEMORY_KIB"),
                        envNumber("PASSWORD_HASH_ITERATIONS"));
    const auto cost = password::currentCost();
    std::printf("cost: Argon2id m=%llu KiB t=%llu, %u cores\n",
                static_cast<unsigned long long>(cost.memoryKiB),
                static_cast<unsigned long long>(cost.iterations), cores());

    // Phases alternate, so load from elsewhere on the machine touches both rates alike;
    // each rate is the median of its rounds.
    RawVerify raw;
    Server server = startServer(argv[1]);
    std::vector<double> raws, logins;
    for (int round = 0; round < 3; ++round) {
        raws.push_back(rate(cores(), seconds, raw));
        logins.push_back(rate(cores() * clientsPerCore, seconds, Logins{server.port}));
    }
    stopServer(server);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double rawRate = median(raws), loginRate = median(logins);
    std::printf("raw crypto_pwhash_str_verify: %.1f /s (rounds %.1f, %.1f, %.1f)\n", rawRate,
                raws[0], raws[1], raws[2]);
    std::printf("logins through the server:    %.1f /s (rounds %.1f, %.1f, %.1f)\n", loginRate,
                logins[0], logins[1], logins[2]);
    std::printf("logins / raw:                 %.0f%% (target >= 80%%)\n",
                100 * loginRate / rawRate);
    std::printf("guard, warm cache:            %.2f us per request (target < 20 us)\n",
                guardMicros());
    return 0;
}
