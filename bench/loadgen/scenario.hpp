#pragma once
// The simulated exam day: options, the people in it, and the shared run state.
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loadgen/client.hpp"
#include "loadgen/server_proc.hpp"
#include "loadgen/sqlite_checks.hpp"
#include "loadgen/stats.hpp"

namespace kavaro::bench {

namespace kb = kavaro::bench;
using Seconds = std::chrono::duration<double>;

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8080;
    std::string adminUser = "admin";
    std::string adminPasswordEnv = "ADMIN_INITIAL_PASSWORD";
    int students = 3000;
    double window = 60;
    double interval = 5;
    double duration = 300;
    int batch = 2;
    int questions = 30;
    int proctors = 2;          // staff polling the default list (every exam, every district)
    int districtProctors = 0;  // officers of one district polling the exam's list
    std::string proctorDistrict = "Kota Semarang";
    bool proctorGzip = true;  // proctors accept gzip, as browsers do
    // Proctors send back the version of their last list and get only the changes, as the
    // monitoring page does; false: the whole list at every poll.
    bool proctorChanges = true;
    double poll = 5;
    double violationEvery = 120;
    int closedClients = 0;
    double closedSeconds = 30;
    double rawSeconds = 10;
    std::string rawDir;
    bool rawFullSync = false;
    // Server processes to watch: the one server, or every node behind a proxy together with
    // the address the proxy names it by. Empty: found by the listening port.
    struct ServerOption {
        pid_t pid = 0;
        std::string addr;
    };
    std::vector<ServerOption> servers;
    pid_t dbPid = 0;  // a database server's parent process, for its CPU (PostgreSQL)
    std::string dbPath;
    std::string dbUrl;  // check the stored answers through libpq instead of a SQLite file
    double restartAt = 0;
    std::string restartCmd;
    int restartNode = 1;  // which watched server the restart stops (1-based)
    int restartSignal = SIGTERM;
    int importChunk = 500;
    double timeout = 30;
    int rampConcurrency = 32;
    std::string jsonOut;
    std::uint64_t seed = 0;
    std::vector<std::string> medianOf;  // --median: summarise earlier runs instead of running
};

struct QuestionState {
    std::int64_t id = 0;
    std::string type;
    std::vector<std::string> keys;  // option keys as delivered
    std::string current;
    std::uint64_t currentSeq = 0;
    bool dirty = false;
};

struct Student {
    std::string username;
    std::unique_ptr<kb::HttpClient> http;
    std::mt19937_64 rng;
    std::int64_t sessionId = 0;
    std::vector<QuestionState> questions;
    std::vector<kb::AnswerLedger> ledger;  // parallel to questions
    std::uint64_t seq = 0;
    std::uint64_t violationsAcked = 0;
    std::uint64_t violationsSent = 0;
    bool finishAcked = false;
};

struct Context {
    Options opt;
    kb::asio::io_context io;
    kb::tcp::endpoint endpoint;
    kb::Recorder recorder;
    std::vector<std::unique_ptr<kb::PhaseStats>> phases;

    std::string runId;
    std::string className;
    std::string adminPassword;
    std::string studentPassword;
    std::string token;
    std::int64_t examId = 0;

    std::vector<std::unique_ptr<Student>> students;                 // exam-day students
    std::vector<std::unique_ptr<Student>> closed;                   // closed-loop clients
    std::vector<std::unique_ptr<kb::HttpClient>> proctors;          // default list
    std::vector<std::unique_ptr<kb::HttpClient>> districtProctors;  // one exam, one district
    bool monitoringMissing = false;  // the server has no monitoring route: no proctors ran

    // progress
    bool stop = false;
    bool scenarioRunning = false;
    int active = 0;
    int studentsStarted = 0;
    int studentsFailed = 0;
    std::uint64_t savesAcked = 0;
    std::uint64_t answersAcked = 0;
    std::uint64_t relogins = 0;
    int refusalsShown = 0;

    // closed loop
    std::uint64_t closedSavesAcked = 0;
    std::uint64_t closedAnswersAcked = 0;
    double closedSeconds = 0;

    // server processes: one per node; a restarted node's new pid joins its list
    struct WatchedNode {
        std::string addr;
        std::vector<pid_t> pids;
        pid_t current() const { return pids.empty() ? 0 : pids.back(); }
    };
    std::vector<WatchedNode> nodes;
    kb::ServerMonitor monitor;
    std::atomic<pid_t> restartedPid{0};
    std::atomic<bool> restartCmdDone{false};
    std::thread restartThread;
    std::optional<double> restartDowntime;
    std::string restartError;

    std::optional<kb::RawReferenceResult> raw;
    std::string rawError;
    bool setupFailed = false;
};

// The whole run after the raw reference: setup, exam day, closed loop.
asio::awaitable<void> runAll(Context& ctx);

// Pieces shared by the scenario and the setup.
asio::awaitable<void> sleepFor(Seconds d);
asio::awaitable<bool> login(Context& ctx, HttpClient& http, std::string username,
                            std::string password);
asio::awaitable<bool> waitHealthy(Context& ctx, Seconds limit);
asio::awaitable<bool> setup(Context& ctx);
std::string describe(const Reply& r);
std::string randomText(std::mt19937_64& rng, std::string_view alphabet, std::size_t n);

}  // namespace kavaro::bench
