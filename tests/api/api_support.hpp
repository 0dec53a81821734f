#pragma once
// Support for API tests: the real kavaro binary started in a temp directory on a free
// port, and a small HTTP client with a cookie jar.
#include <sys/types.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavaro::testing {

inline constexpr const char* kAdminPassword = "admin-test-pw";
inline constexpr const char* kStudentPassword = "siswa-test-pw";
inline constexpr const char* kOfficerPassword = "officer-test-pw";

class ServerProcess {
public:
    // Starts the server in `dir` (a fresh temp directory when empty) and waits until it
    // accepts connections. `env` entries override the defaults (the three passwords set
    // to the constants above); an entry with an empty value unsets the variable.
    static std::unique_ptr<ServerProcess> Start(std::map<std::string, std::string> env = {},
                                                std::filesystem::path dir = {});
    // Starts without waiting for the port (for start-up failures).
    static std::unique_ptr<ServerProcess> Spawn(std::map<std::string, std::string> env,
                                                std::filesystem::path dir, int port);
    ~ServerProcess();

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    // Sends the signal and waits for exit; returns the exit status (-1 on a crash).
    int Stop(int sig = 15, int timeoutMs = 10000);
    // Waits for the process to exit by itself; nullopt on timeout.
    std::optional<int> Wait(int timeoutMs);
    std::string Log() const;  // what the server wrote to stderr so far
    bool WaitForLog(const std::string& text, int timeoutMs) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path dir_;
    bool ownsDir_ = false;
    std::optional<int> exit_;
};

// Runs `kavaro ARGS...` in `dir` to its end, with the test environment (`env` on top).
struct CommandResult {
    int status = -1;     // exit status; -1 when it was killed by a signal
    std::string output;  // stdout and stderr
};
CommandResult RunKavaro(const std::vector<std::string>& args, const std::filesystem::path& dir,
                        std::map<std::string, std::string> env = {});

int FreePort();
// The suite runs on PostgreSQL (KAVARO_TEST_DATABASE_URL is set): each server directory gets
// its own database, which QueryDb and ExecDb below reach through the directory's cbt.db path.
bool OnPostgres();
// For a test of what only a SQLite file has (its pages, its lock file, its backup).
#define SKIP_ON_POSTGRES(why)                              \
    do {                                                   \
        if (::kavaro::testing::OnPostgres()) GTEST_SKIP() << why; \
    } while (0)
std::filesystem::path MakeTempDir();

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names; repeated ones joined by "\n"
    std::string body;
    boost::json::value json() const;  // parsed body (null when it is no JSON)
    std::string header(const std::string& name) const;
};

class HttpClient {
public:
    explicit HttpClient(int port) : port_(port) {}
    HttpResponse Request(const std::string& method, const std::string& target,
                         const std::string& body = {},
                         std::map<std::string, std::string> headers = {});
    HttpResponse Get(const std::string& target, std::map<std::string, std::string> headers = {}) {
        return Request("GET", target, {}, std::move(headers));
    }
    HttpResponse PostJson(const std::string& target, const boost::json::value& body) {
        return Request("POST", target, boost::json::serialize(body),
                       {{"Content-Type", "application/json"}});
    }
    HttpResponse PutJson(const std::string& target, const boost::json::value& body) {
        return Request("PUT", target, boost::json::serialize(body),
                       {{"Content-Type", "application/json"}});
    }
    // One file as the multipart form field `field`.
    HttpResponse PostFile(const std::string& target, const std::string& field,
                          const std::string& filename, const std::string& data);
    // Logs in through the API and keeps the session cookie.
    HttpResponse Login(const std::string& username, const std::string& password);
    std::string cookie;  // "cbt_session=..." sent with every request when set
    // When set, requests go over HTTPS and the server must show this certificate (PEM file)
    // for 127.0.0.1.
    std::string trustedCertFile;

private:
    int port_;
};

// Sends raw bytes and returns whatever the server answered before closing (or timeout).
std::string RawExchange(int port, const std::string& bytes, int timeoutMs = 3000);

// Opens the server's SQLite file and runs a query, returning rows of text.
std::vector<std::vector<std::string>> QueryDb(const std::filesystem::path& dbFile,
                                              const std::string& sql);
void ExecDb(const std::filesystem::path& dbFile, const std::string& sql);

// The "message" of an envelope (a marker text when the body has none).
std::string message(const HttpResponse& r);
// The server's database file.
std::filesystem::path dbOf(const ServerProcess& s);
// SQL (for ExecDb) making inserts into `table` for which `when` holds (a condition on NEW) fail
// as a broken constraint with `message`, on either engine; and SQL undoing it.
std::string RefuseInsertsSql(const std::string& name, const std::string& table,
                             const std::string& when, const std::string& message);
std::string DropTriggerSql(const std::string& name, const std::string& table);

// A client logged in as the seeded administrator.
HttpClient AdminClient(const ServerProcess& s);

// One server shared by every test of the binary that does not need its own.
ServerProcess& SharedServer();

// A name unique within this test run (for usernames, bank codes, ...).
std::string Unique(const std::string& prefix);

}  // namespace kavaro::testing
