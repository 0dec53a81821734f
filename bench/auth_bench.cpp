// Login and access-guard costs.
//
//   kavaro_auth_bench <path to kavaro> [seconds per phase, default 5] [clients per core, 2]
//                     [burst students, default 3000; 0 skips phase 3]
//
// (three rounds of phases 1-3; the figures are the medians)
//
// 1. Raw rate: password::check at the configured student cost on every core (the ceiling
//    for logins, which each cost one verification).
// 2. Logins per second through the real server (started in a temp directory on a free
//    loopback port), with 2 keep-alive clients per core posting /api/auth/login. Target: at
//    least 80% of the raw rate.
// 3. Import and burst: N students (default 3,000) imported through the CSV route (target:
//    under 10 s), then all of them logging in at once over 100 connections (target: the
//    last one in within 60 s). Each round re-imports the same students.
// 4. The access guard's cost per request with a warm login-session cache, in process.
//    Target: under 20 µs.
//
// The cost comes from PASSWORD_HASH_MEMORY_KIB / PASSWORD_HASH_ITERATIONS as for the server
// (unset: the built-in default); the server gets the same variables.
#include <signal.h>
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
// A computer lab's worth of browsers logging in at once, many labs together.
constexpr unsigned kBurstConnections = 100;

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
    std::string stored = *password::hash(kStudentPw, password::Account::Student);
    int prepare(unsigned) { return 0; }
    bool run(int) { return password::check(kStudentPw, stored); }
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

// One keep-alive connection to the server.
struct Conn {
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::unique_ptr<beast::tcp_stream> stream;
    beast::flat_buffer buf;

    explicit Conn(int port) : stream(std::make_unique<beast::tcp_stream>(*io)) {
        stream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    beast::http::response<beast::http::string_body> post(const std::string& target,
                                                         const std::string& contentType,
                                                         std::string body,
                                                         const std::string& cookie = {},
                                                         const std::string& forwardedFor = {}) {
        namespace http = beast::http;
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::content_type, contentType);
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        // The server trusts its loopback peer as a proxy: this names the client address.
        if (!forwardedFor.empty()) req.set("X-Forwarded-For", forwardedFor);
        req.body() = std::move(body);
        req.prepare_payload();
        boost::system::error_code ec;
        http::write(*stream, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(*stream, buf, res, ec);
        if (ec) {
            std::fprintf(stderr, "%s failed: %s\n", target.c_str(), ec.message().c_str());
            std::exit(1);
        }
        return res;
    }
    bool login(const std::string& user, const std::string& pw) {
        return loginStatus(user, pw) == 200;
    }
    int loginStatus(const std::string& user, const std::string& pw, const std::string& from = {}) {
        return post("/api/auth/login", "application/json",
                    R"({"username":")" + user + R"(","password":")" + pw + "\"}", {}, from)
            .result_int();
    }
};

struct Logins {
    int port;
    Conn prepare(unsigned) { return Conn(port); }
    bool run(Conn& c) { return c.login("siswa01", kStudentPw); }
};

std::string burstStudent(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%06d", i);
    return name;
}

// Imports `n` students without passwords through the CSV route (each gets the default
// password, hashed at the student cost); returns the seconds the request took.
double importStudents(int port, int n) {
    Conn c(port);
    auto res = c.post("/api/auth/login", "application/json",
                      R"({"username":"admin","password":"bench-admin-pw"})");
    const std::string setCookie(res[beast::http::field::set_cookie]);
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    std::string csv = "NIS,Nama,Kelas\n";
    for (int i = 1; i <= n; ++i) csv += burstStudent(i) + ",Siswa " + std::to_string(i) + ",XII\n";
    const auto start = Clock::now();
    res = c.post("/api/admin/students/import", "text/csv", std::move(csv), cookie);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (res.result_int() != 200) {
        std::fprintf(stderr, "import failed: %s\n", res.body().c_str());
        std::exit(1);
    }
    return s;
}

// All `n` imported students log in at once over `connections` connections; returns the
// seconds until the last one is in.
double loginBurst(int port, int n, unsigned connections) {
    std::atomic<int> next{1};
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < connections; ++t)
            pool.emplace_back([&] {
                Conn c(port);
                for (int i = next++; i <= n; i = next++)
                    if (!c.login(burstStudent(i), kStudentPw)) ++failed;
            });
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed) std::fprintf(stderr, "%d logins of the burst failed\n", failed.load());
    return s;
}

// Milliseconds of one failed login, median of `n`: a wrong password for an existing student
// (the first `n` imported ones, each once) and an unknown username. Each attempt comes from
// its own address, so the throttle stays out of it.
std::pair<double, double> failedLoginMillis(int port, int n, int round) {
    Conn c(port);
    std::vector<double> wrong, unknown;
    for (int i = 1; i <= n; ++i) {
        const std::string from = "10.1." + std::to_string(round) + "." + std::to_string(i);
        auto t0 = Clock::now();
        c.loginStatus(burstStudent(i + round * n), "salah", from + "1");
        auto t1 = Clock::now();
        c.loginStatus("X" + burstStudent(i + round * n), "salah", from + "2");
        auto t2 = Clock::now();
        wrong.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        unknown.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(wrong.begin(), wrong.end());
    std::sort(unknown.begin(), unknown.end());
    return {wrong[wrong.size() / 2], unknown[unknown.size() / 2]};
}

// One address guessing one password over many usernames: how many guesses are answered
// before the first refusal, and the seconds they took.
std::pair<int, double> sprayUntilRefused(int port, int round) {
    Conn c(port);
    const std::string from = "10.2.0." + std::to_string(round);
    const auto start = Clock::now();
    int answered = 0;
    while (answered < 1000 &&
           c.loginStatus("S" + std::to_string(round) + "_" + std::to_string(answered), "123456",
                         from) == 401)
        ++answered;
    return {answered, std::chrono::duration<double>(Clock::now() - start).count()};
}

// A lab of `n` students behind one address, each mistyping once before logging in (one
// after the other, as they sit down); returns the seconds until all are in, or -1 when one
// was refused.
double labLogin(int port, int n, int round) {
    Conn c(port);
    const std::string lab = "10.3.0." + std::to_string(round);
    const auto start = Clock::now();
    for (int i = 1; i <= n; ++i) {
        const std::string who = burstStudent(2000 + i + round * n);
        c.loginStatus(who, "keliru", lab);
        if (c.loginStatus(who, kStudentPw, lab) != 200) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
    repository::sqliteAccessRepository lookup(*db);
    http::AccessGuard guard(*store, lookup);

    http::Request req{http::bhttp::verb::get, "/api/admin/monitoring/regional?cabang=SEMUA", 11};
    req.set(http::bhttp::field::cookie, "cbt_student=1; cbt_session=" + token);
    const http::Access access{.cls = http::AccessClass::Officer, .districtInQuery = true};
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
        std::fprintf(stderr,
                     "usage: %s <path to kavaro> [seconds per phase] [clients per core] "
                     "[burst students]\n",
                     argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
    const unsigned clientsPerCore = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
    const int burst = argc > 4 ? std::atoi(argv[4]) : 3000;
    password::configure(password::Account::Student, envNumber("PASSWORD_HASH_MEMORY_KIB"),
                        envNumber("PASSWORD_HASH_ITERATIONS"));
    const auto cost = password::currentCost(password::Account::Student);
    std::printf("student cost: Argon2id m=%u KiB t=%u, %u cores\n", cost.memoryKiB,
                cost.iterations, cores());

    // Phases alternate, so load from elsewhere on the machine touches both rates alike;
    // each rate is the median of its rounds.
    RawVerify raw;
    Server server = startServer(argv[1]);
    std::vector<double> raws, logins, imports, bursts, wrongMs, unknownMs, labs, sprays;
    std::vector<int> sprayCounts;
    for (int round = 0; round < 3; ++round) {
        raws.push_back(rate(cores(), seconds, raw));
        logins.push_back(rate(cores() * clientsPerCore, seconds, Logins{server.port}));
        if (burst > 0) {
            imports.push_back(importStudents(server.port, burst));
            bursts.push_back(loginBurst(server.port, burst, kBurstConnections));
        }
        if (burst >= 2200) {
            auto [w, u] = failedLoginMillis(server.port, 100, round);
            wrongMs.push_back(w);
            unknownMs.push_back(u);
            labs.push_back(labLogin(server.port, 40, round));
        }
        auto [count, secs] = sprayUntilRefused(server.port, round);
        sprayCounts.push_back(count);
        sprays.push_back(secs);
    }
    stopServer(server);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double rawRate = median(raws), loginRate = median(logins);
    std::printf("raw password::check:          %.1f /s (rounds %.1f, %.1f, %.1f)\n", rawRate,
                raws[0], raws[1], raws[2]);
    std::printf("logins through the server:    %.1f /s (rounds %.1f, %.1f, %.1f)\n", loginRate,
                logins[0], logins[1], logins[2]);
    std::printf("logins / raw:                 %.0f%% (target >= 80%%)\n",
                100 * loginRate / rawRate);
    if (burst > 0) {
        std::printf("import of %d students:      %.2f s (rounds %.2f, %.2f, %.2f; target < 10 s)\n",
                    burst, median(imports), imports[0], imports[1], imports[2]);
        std::printf("login burst of %d students: %.2f s over %u connections (rounds %.2f, %.2f, "
                    "%.2f; target < 60 s)\n",
                    burst, median(bursts), kBurstConnections, bursts[0], bursts[1], bursts[2]);
    }
    if (!wrongMs.empty()) {
        std::printf("failed login, wrong password: %.2f ms (rounds %.2f, %.2f, %.2f)\n",
                    median(wrongMs), wrongMs[0], wrongMs[1], wrongMs[2]);
        std::printf("failed login, unknown user:   %.2f ms (rounds %.2f, %.2f, %.2f)\n",
                    median(unknownMs), unknownMs[0], unknownMs[1], unknownMs[2]);
        std::printf(
            "lab of 40 behind one address, one mistype each: %.2f s (rounds %.2f, %.2f, "
            "%.2f; target < 60 s, -1 = refused)\n",
            median(labs), labs[0], labs[1], labs[2]);
    }
    std::printf(
        "spray from one address:       %d guesses answered before the first 429, in "
        "%.2f s (rounds %d, %d, %d)\n",
        sprayCounts[1], median(sprays), sprayCounts[0], sprayCounts[1], sprayCounts[2]);
    std::printf("guard, warm cache:            %.2f us per request (target < 20 us)\n",
                guardMicros());
    return 0;
}
