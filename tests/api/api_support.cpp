/*
 * Runs the server binary as a child process and reaches it from outside: over HTTP or raw TCP,
 * through its log file, and directly in its database. Start picks a port, has Spawn fork and exec
 * the binary, then polls until the port accepts; the returned ServerProcess owns the child, and
 * the directory too if Spawn made it. That directory ties the helpers together: it holds the log
 * and, on SQLite, the data file, while on PostgreSQL the server's environment and the query
 * helpers both derive the database name from its path.
 */
#include "api_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "database/dialect.hpp"
#include "database/postgres.hpp"
#include "test_postgres.hpp"

#ifndef KAVARO_BINARY
// execv does not search PATH, and the child has already changed into the server directory, so a
// relative value is resolved from there.
#define KAVARO_BINARY "kavaro"
#endif

namespace kavaro::testing {
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = boost::asio::ip::tcp;

// mkdtemp overwrites the six X's in place, hence the writable string. Removing the directory is up
// to the caller.
fs::path MakeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kavaro-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Binding port 0 lets the kernel choose a free port, which getsockname reads back. The socket is
// closed again so that the server can bind the number itself.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A completed connect is enough to show that something listens on the port; no request is sent.
static bool canConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// ---- PostgreSQL ---------------------------------------------------------------
// With KAVARO_TEST_DATABASE_URL set (a role that may create databases), every server
// directory gets its own database, made on first use and kept for the directory's life, so a
// server restarted in the same directory finds its data again as it would in its file.

bool OnPostgres() {
    return pg::Enabled();
}

namespace {

// The database of a server directory ("<dir>/cbt.db" names the same one), made when missing.
std::string databaseUrlFor(const fs::path& dir) {
    // Canonical form makes different spellings of one directory give one key; the weak variant
    // also accepts a path whose last parts do not exist yet.
    const std::string key = fs::weakly_canonical(fs::absolute(dir)).string();
    char name[40];
    // "kt_" plus 16 hex digits is 19 characters, within the buffer and PostgreSQL's 63-byte limit
    // for names. std::hash only promises equal results within one run of the program.
    std::snprintf(name, sizeof name, "kt_%016zx", std::hash<std::string>{}(key));
    static std::mutex mu;
    static std::set<std::string> made;  // guarded by mu
    // Held until the functions below exist too, so a second thread asking for the same directory
    // cannot get a half-prepared database.
    std::lock_guard lock(mu);
    if (!made.contains(name)) {
        const std::string conninfo = pg::CreateDatabase(name, false);
        // Tests move times with SQLite's datetime('now', '-2 hours').
        auto db = pg::Connect(conninfo);
        // datetime('now', '-2 hours') at 12:00:00 UTC yields that day's 10:00:00 as text, in the
        // format SQLite uses. kt_refuse raises its first trigger argument as the message, with a
        // code from the integrity-constraint class (23), so a refused insert looks like a
        // constraint failure; RefuseInsertsSql builds triggers on it.
        pg::Run(db.get(), R"(
            CREATE OR REPLACE FUNCTION datetime(t text, m text DEFAULT '0 seconds') RETURNS text
            LANGUAGE sql STABLE AS $$
              SELECT to_char((CASE WHEN t = 'now' THEN statement_timestamp() AT TIME ZONE 'UTC'
                                   ELSE t::timestamp END) + m::interval,
                             'YYYY-MM-DD HH24:MI:SS') $$;
            CREATE OR REPLACE FUNCTION kt_refuse() RETURNS trigger LANGUAGE plpgsql AS $$
              BEGIN RAISE EXCEPTION USING MESSAGE = TG_ARGV[0], ERRCODE = '23000'; END $$)");
        // Recorded only after the set-up succeeded; if it throws, the next call tries again.
        made.insert(name);
    }
    return pg::ConninfoFor(name);
}

// A bare "cbt.db" has no parent path and stands for the current directory.
fs::path dirOfDb(const fs::path& dbFile) {
    return dbFile.has_parent_path() ? dbFile.parent_path() : fs::path(".");
}

}  // namespace

// The environment every started binary gets, with `env` on top (an empty value unsets).
static std::map<std::string, std::string> testEnv(int port, const fs::path& dir,
                                                  std::map<std::string, std::string> env) {
    std::map<std::string, std::string> vars = {
        {"APP_PORT", std::to_string(port)},
        {"ADMIN_INITIAL_PASSWORD", kAdminPassword},
        {"DEFAULT_STUDENT_PASSWORD", kStudentPassword},
        {"DEFAULT_OFFICER_PASSWORD", kOfficerPassword},
        // Tests log in a lot; a cheap hash cost keeps them quick.
        {"PASSWORD_HASH_MEMORY_KIB", "1024"},
        {"PASSWORD_HASH_ITERATIONS", "1"},
        {"STAFF_PASSWORD_HASH_MEMORY_KIB", "1024"},
        {"STAFF_PASSWORD_HASH_ITERATIONS", "1"},
    };
    // Set before `env` is applied, so a test can still point the server at another database or,
    // with an empty value, at none.
    if (OnPostgres()) vars["DATABASE_URL"] = databaseUrlFor(dir);
    for (auto& [k, v] : env) vars[k] = v;
    return vars;
}

// In the child after fork: runs the binary in `dir` with stderr to `errFd`.
[[noreturn]] static void execKavaro(const fs::path& dir, int errFd,
                                    const std::map<std::string, std::string>& vars,
                                    const std::vector<std::string>& args) {
    // _exit rather than exit: the child shares the test program's atexit handlers and unflushed
    // stdio buffers, which must not run or be written twice.
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(errFd, 2);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(errFd, 1);
    // Variables not named here are inherited from the test process.
    for (auto& [k, v] : vars) {
        if (v.empty())
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>("kavaro")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KAVARO_BINARY, argv.data());
    // Reached only when execv failed; the parent then sees exit status 127.
    _exit(127);
}

// Returns right after the fork, without waiting for the server to listen, so a caller can also
// watch a start-up that is meant to fail.
std::unique_ptr<ServerProcess> ServerProcess::Spawn(std::map<std::string, std::string> env,
                                                    fs::path dir, int port) {
    auto p = std::unique_ptr<ServerProcess>(new ServerProcess());
    // Only a directory made here is deleted by the destructor. One passed in survives, which lets
    // a second server start on the same data.
    if (dir.empty()) {
        dir = MakeTempDir();
        p->ownsDir_ = true;
    }
    p->dir_ = dir;
    p->port_ = port;
    // Built before the fork, since on PostgreSQL it may create the database, and the child should
    // do as little as possible before exec.
    const auto vars = testEnv(port, dir, std::move(env));
    std::string logPath = (dir / "server.log").string();
    pid_t pid = fork();
    if (pid == 0) {
        // Appending keeps the log of an earlier server in the same directory, so Log and
        // WaitForLog see its lines as well.
        int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        execKavaro(dir, fd, vars, {});
    }
    p->pid_ = pid;
    return p;
}

CommandResult RunKavaro(const std::vector<std::string>& args, const fs::path& dir,
                        std::map<std::string, std::string> env) {
    const auto vars = testEnv(FreePort(), dir, std::move(env));
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        execKavaro(dir, out[1], vars, args);
    }
    // While the parent still held the write end, the read loop below would never see end of file.
    close(out[1]);
    CommandResult r;
    char buf[4096];
    ssize_t n;
    // Drains the pipe before waitpid: a child with more output than the pipe holds would block on
    // writing and never exit. A read interrupted by a signal is repeated.
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a child ended by a signal, here and in ServerProcess::Wait.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::unique_ptr<ServerProcess> ServerProcess::Start(std::map<std::string, std::string> env,
                                                    fs::path dir) {
    int port = FreePort();
    auto p = Spawn(std::move(env), std::move(dir), port);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (canConnect(port)) return p;
        // Wait(0) looks once without sleeping, so a server that dies early fails the test at once
        // instead of after 30 seconds. The log goes into the message because unwinding destroys
        // `p`, and with it a temporary directory.
        if (auto st = p->Wait(0))
            throw std::runtime_error("server exited during start-up (" + std::to_string(*st) +
                                     "):\n" + p->Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("server did not start:\n" + p->Log());
}

// A child can be reaped only once, so its status is kept in exit_ and later calls answer from
// there. The loop checks before it looks at the clock, so a timeout of 0 still gets one check.
std::optional<int> ServerProcess::Wait(int timeoutMs) {
    if (exit_) return exit_;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exit_;
        }
        if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// Sends `sig`, and SIGKILL if the child outlives the timeout. The result is the exit code, or -1
// when a signal ended it. Once the child is reaped nothing is sent, as its pid may belong to
// another process by then.
int ServerProcess::Stop(int sig, int timeoutMs) {
    if (exit_) return *exit_;
    kill(pid_, sig);
    if (auto st = Wait(timeoutMs)) return *st;
    kill(pid_, SIGKILL);
    return Wait(5000).value_or(-1);
}

// The process goes first, so it no longer writes into the directory being removed. The pid_ > 0
// test matters because kill treats 0 and negative values as groups of processes. The error_code
// overload keeps a failed removal from throwing out of the destructor.
ServerProcess::~ServerProcess() {
    if (!exit_ && pid_ > 0) Stop(SIGKILL, 5000);
    if (ownsDir_) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string ServerProcess::Log() const {
    std::ifstream in(dir_ / "server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Rereads the whole log every 20 ms, so text written before the call counts too. A timeout of 0
// returns false without looking.
bool ServerProcess::WaitForLog(const std::string& text, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (Log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A body that is not valid JSON becomes a null value instead of an exception.
boost::json::value HttpResponse::json() const {
    boost::system::error_code ec;
    auto v = boost::json::parse(body, ec);
    return ec ? boost::json::value() : v;
}

// exchange stores names in lower case, so the lookup lowers its argument to match. An absent
// header gives an empty string.
std::string HttpResponse::header(const std::string& name) const {
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
}

// Writes the request and reads the whole answer.
template <class Stream>
static HttpResponse exchange(Stream& stream, const bhttp::request<bhttp::string_body>& req,
                             bool head) {
    bhttp::write(stream, req);
    beast::flat_buffer buf;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    // The answer to HEAD may carry a Content-Length with no body after it; without this the read
    // would wait for those bytes.
    if (head) parser.skip(true);
    bhttp::read(stream, buf, parser);
    auto res = parser.release();
    HttpResponse out;
    out.status = static_cast<int>(res.result_int());
    for (auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto& slot = out.headers[name];
        // Repeated headers share one entry, split by newlines: two Set-Cookie lines become
        // "a=1\nb=2".
        if (!slot.empty()) slot += "\n";
        slot += std::string(f.value());
    }
    out.body = res.body();
    return out;
}

// Each call opens its own connection, so the cookie is what carries a login from one request to
// the next.
HttpResponse HttpClient::Request(const std::string& method, const std::string& target,
                                 const std::string& body,
                                 std::map<std::string, std::string> headers) {
    boost::asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(60));
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(port_)));
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    if (req.method() == bhttp::verb::unknown) req.method_string(method);
    req.set(bhttp::field::host, "127.0.0.1");
    if (!cookie.empty()) req.set(bhttp::field::cookie, cookie);
    // set replaces an existing field, so a caller's header wins over the host and cookie above.
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // Computes Content-Length, so it must follow the body. An empty POST sends a length of 0,
    // while a GET without a body sends none.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        req.prepare_payload();
    if (trustedCertFile.empty()) {
        auto out = exchange(stream, req, method == "HEAD");
        // Errors on closing are ignored, here and for TLS below: the answer is already read, and
        // the server may have closed first.
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        return out;
    }
    // HTTPS, checking the server's certificate against the one trusted file and its name.
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
    ctx.load_verify_file(trustedCertFile);
    ctx.set_verify_mode(boost::asio::ssl::verify_peer);
    ctx.set_verify_callback(boost::asio::ssl::host_name_verification("127.0.0.1"));
    beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), ctx);
    // Throws if the certificate fails either check, before any of the request is sent.
    tls.handshake(boost::asio::ssl::stream_base::client);
    auto out = exchange(tls, req, method == "HEAD");
    beast::error_code ec;
    tls.shutdown(ec);
    return out;
}

// Keeps only the name=value pair: "cbt_session=abc; Path=/" is stored as "cbt_session=abc". An
// answer without that cookie leaves the previous one in place.
HttpResponse HttpClient::Login(const std::string& username, const std::string& password) {
    auto r = PostJson("/api/auth/login", {{"username", username}, {"password", password}});
    auto sc = r.header("set-cookie");
    auto pos = sc.find("cbt_session=");
    if (pos != std::string::npos) {
        auto end = sc.find(';', pos);
        cookie = sc.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    return r;
}

// Builds a form with one file part. `data` must not contain the boundary, and field and filename
// are inserted without escaping.
HttpResponse HttpClient::PostFile(const std::string& target, const std::string& field,
                                  const std::string& filename, const std::string& data) {
    const std::string b = "----kavaroTestFileBoundary";
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"; filename=\"" + filename +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" +
                       b + "--\r\n";
    return Request("POST", target, body, {{"Content-Type", "multipart/form-data; boundary=" + b}});
}

// Relies on the password testEnv hands the server; if a test overrides or changes it, the client
// comes back without a session.
HttpClient AdminClient(const ServerProcess& s) {
    HttpClient c(s.port());
    c.Login("admin", kAdminPassword);
    return c;
}

// Sends the bytes exactly as given, so malformed requests are possible too. It returns what
// arrived until the server closed or the time ran out, so a connection the server keeps open costs
// the whole timeout. A failed connect gives an empty string.
std::string RawExchange(int port, const std::string& bytes, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return {};
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. What the server answered before closing is still read
        // below.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string out;
    char buf[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is checked regularly.
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

std::vector<std::vector<std::string>> QueryDb(const fs::path& dbFile, const std::string& sql) {
    if (OnPostgres()) {
        auto c = pg::Connect(databaseUrlFor(dirOfDb(dbFile)));
        // Test queries are written in SQLite's dialect and translated here.
        auto r = pg::Run(c.get(), database::toPostgres(sql).sql);
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            std::vector<std::string> row;
            for (int j = 0; j < PQnfields(r.get()); ++j)
                row.push_back(database::sqliteText(r.get(), i, j));
            rows.push_back(std::move(row));
        }
        return rows;
    }
    sqlite3* db = nullptr;
    std::vector<std::vector<std::string>> rows;
    // Read-only also means that a missing file is an error; a default open would create an empty
    // database.
    if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + dbFile.string());
    // Waits up to 5 seconds for a lock the running server may hold, instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::string err = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("bad test query: " + err);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            auto* t = sqlite3_column_text(st, i);
            // NULL and an empty string both come back as "".
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

void ExecDb(const fs::path& dbFile, const std::string& sql) {
    if (OnPostgres()) {
        auto c = pg::Connect(databaseUrlFor(dirOfDb(dbFile)));
        pg::Run(c.get(), database::toPostgres(sql).sql);
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // Copied before sqlite3_free releases it; the pointer stays null on success.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("test exec failed: " + msg);
}

// `when` goes into the trigger as is and must be valid in the dialect in use. `message` lands
// inside a quoted SQL literal, so a single quote in it has to be doubled.
std::string RefuseInsertsSql(const std::string& name, const std::string& table,
                             const std::string& when, const std::string& message) {
    if (OnPostgres())
        return "CREATE TRIGGER " + name + " BEFORE INSERT ON " + table + " FOR EACH ROW WHEN (" +
               when + ") EXECUTE FUNCTION kt_refuse('" + message + "');";
    return "CREATE TRIGGER " + name + " BEFORE INSERT ON " + table + " WHEN " + when +
           " BEGIN SELECT RAISE(ABORT, '" + message + "'); END;";
}

// PostgreSQL names triggers per table and needs the ON part; SQLite finds them by name alone.
std::string DropTriggerSql(const std::string& name, const std::string& table) {
    return "DROP TRIGGER " + name + (OnPostgres() ? " ON " + table : std::string()) + ";";
}

// The fallback carries the whole body, so a failed comparison shows what the server really sent.
std::string message(const HttpResponse& r) {
    auto v = r.json();
    if (!v.is_object() || !v.as_object().contains("message")) return "<no message: " + r.body + ">";
    return std::string(v.at("message").as_string());
}

fs::path dbOf(const ServerProcess& s) {
    return s.dir() / "cbt.db";
}

// Started by the first caller and stopped when the test program exits. Its data carries over
// between the tests that use it, so names they create should come from Unique.
ServerProcess& SharedServer() {
    static std::unique_ptr<ServerProcess> server = ServerProcess::Start();
    return *server;
}

// The pid part separates test programs running at once, the counter calls within one: with pid
// 1234567, "x" gives "x34567_1", then "x34567_2".
std::string Unique(const std::string& prefix) {
    static std::atomic<int> n{0};
    return prefix + std::to_string(getpid() % 100000) + "_" + std::to_string(++n);
}

}  // namespace kavaro::testing
