// kavaro_loadgen: an exam day against a running server.
//
// Builds its own roster, bank and exam through the API, then lets N students log in and
// start within a window, save changed answers every few seconds, report a violation now and
// then and finish, while M proctors poll the monitoring list. Optionally a closed loop of K
// clients saves as fast as the server answers, a raw SQLite run measures what the engine
// alone manages, and the server is restarted mid-run. Afterwards every acknowledged answer
// is looked up in the server's database file.
//
// One thread and asynchronous I/O: thousands of students cost sockets and a few kilobytes
// each, not threads, so the generator leaves the machine to the server.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <fmt/core.h>

#include "loadgen/client.hpp"
#include "loadgen/server_proc.hpp"
#include "loadgen/sqlite_checks.hpp"
#include "loadgen/stats.hpp"

namespace kb = kavaro::bench;
namespace json = boost::json;
using kb::asio::awaitable;
using kb::Clock;
using kb::http::verb;
using kb::Route;

namespace {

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
    int proctors = 2;
    double poll = 5;
    double violationEvery = 120;
    int closedClients = 0;
    double closedSeconds = 30;
    double rawSeconds = 10;
    std::string rawDir;
    pid_t serverPid = 0;
    std::string dbPath;
    double restartAt = 0;
    std::string restartCmd;
    int importChunk = 500;
    double timeout = 30;
    int rampConcurrency = 32;
    std::string jsonOut;
    std::uint64_t seed = 0;
};

void usage() {
    std::fputs(
        R"(usage: kavaro_loadgen [options]
  --host ADDR            server address, loopback only (127.0.0.1)
  --port N               server port (8080)
  --admin-user NAME      staff account used for the setup and the proctors (admin)
  --admin-password-env V environment variable holding its password (ADMIN_INITIAL_PASSWORD)
  --students N           simulated students in the exam-day scenario, 0 to skip it (3000)
  --window S             all students log in and start within S seconds (60)
  --interval S           each student saves changed answers every S seconds (5)
  --duration S           each student works S seconds after starting, then finishes (300)
  --batch N              answers changed per save: 1..N in the scenario, N in the closed loop (2)
  --questions N          questions in the generated bank (30)
  --proctors N           staff sessions polling the monitoring list (2)
  --poll S               monitoring poll period (5)
  --violation-every S    mean seconds between violations of one student, 0 for none (120)
  --closed K             closed-loop clients saving back to back, 0 to skip (0)
  --closed-seconds T     length of the closed loop (30)
  --raw-seconds R        raw SQLite reference length, 0 to skip (10)
  --raw-dir DIR          where the raw reference puts its temporary file ($TMPDIR or /tmp)
  --server-pid PID       server process for RSS/CPU (found by the listening port when absent)
  --db PATH              server database for the check (found from the server process)
  --restart-at S         SIGTERM the server S seconds into the scenario, then restart it
  --restart-cmd CMD      shell command that starts the server again and prints its pid
  --import-chunk N       students per CSV import request (500)
  --timeout S            per-request timeout (30)
  --ramp N               closed-loop logins in flight at once (32)
  --json FILE            also write the figures as JSON
  --seed N               random seed (time-based)
)",
        stderr);
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") return false;
        if (i + 1 >= argc) {
            fmt::print(stderr, "missing value for {}\n", a);
            return false;
        }
        std::string v = argv[++i];
        try {
            if (a == "--host") o.host = v;
            else if (a == "--port") o.port = static_cast<std::uint16_t>(std::stoi(v));
            else if (a == "--admin-user") o.adminUser = v;
            else if (a == "--admin-password-env") o.adminPasswordEnv = v;
            else if (a == "--students") o.students = std::stoi(v);
            else if (a == "--window") o.window = std::stod(v);
            else if (a == "--interval") o.interval = std::stod(v);
            else if (a == "--duration") o.duration = std::stod(v);
            else if (a == "--batch") o.batch = std::stoi(v);
            else if (a == "--questions") o.questions = std::stoi(v);
            else if (a == "--proctors") o.proctors = std::stoi(v);
            else if (a == "--poll") o.poll = std::stod(v);
            else if (a == "--violation-every") o.violationEvery = std::stod(v);
            else if (a == "--closed") o.closedClients = std::stoi(v);
            else if (a == "--closed-seconds") o.closedSeconds = std::stod(v);
            else if (a == "--raw-seconds") o.rawSeconds = std::stod(v);
            else if (a == "--raw-dir") o.rawDir = v;
            else if (a == "--server-pid") o.serverPid = static_cast<pid_t>(std::stol(v));
            else if (a == "--db") o.dbPath = v;
            else if (a == "--restart-at") o.restartAt = std::stod(v);
            else if (a == "--restart-cmd") o.restartCmd = v;
            else if (a == "--import-chunk") o.importChunk = std::stoi(v);
            else if (a == "--timeout") o.timeout = std::stod(v);
            else if (a == "--ramp") o.rampConcurrency = std::stoi(v);
            else if (a == "--json") o.jsonOut = v;
            else if (a == "--seed") o.seed = std::stoull(v);
            else {
                fmt::print(stderr, "unknown option {}\n", a);
                return false;
            }
        } catch (const std::exception&) {
            fmt::print(stderr, "bad value for {}: {}\n", a, v);
            return false;
        }
    }
    o.batch = std::max(1, o.batch);
    o.questions = std::max(1, o.questions);
    o.importChunk = std::max(1, o.importChunk);
    o.rampConcurrency = std::max(1, o.rampConcurrency);
    o.interval = std::max(0.2, o.interval);
    o.poll = std::max(0.5, o.poll);
    if (o.restartAt > 0 && o.restartCmd.empty()) {
        fmt::print(stderr, "--restart-at needs --restart-cmd\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Simulated people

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

    std::vector<std::unique_ptr<Student>> students;  // exam-day students
    std::vector<std::unique_ptr<Student>> closed;    // closed-loop clients
    std::vector<std::unique_ptr<kb::HttpClient>> proctors;

    // progress
    bool stop = false;
    bool scenarioRunning = false;
    int active = 0;
    int studentsStarted = 0;
    int studentsFailed = 0;
    std::uint64_t savesAcked = 0;
    std::uint64_t answersAcked = 0;
    std::uint64_t relogins = 0;

    // closed loop
    std::uint64_t closedSavesAcked = 0;
    std::uint64_t closedAnswersAcked = 0;
    double closedSeconds = 0;

    // server process
    pid_t serverPid = 0;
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

kb::PhaseStats& beginPhase(Context& ctx, std::string name) {
    ctx.phases.push_back(std::make_unique<kb::PhaseStats>());
    auto& p = *ctx.phases.back();
    p.name = std::move(name);
    p.begin = Clock::now();
    ctx.monitor.sample(ctx.serverPid);
    p.serverCpuBegin = ctx.monitor.cpuSeconds();
    ctx.recorder.phase = &p;
    return p;
}

void endPhase(Context& ctx) {
    auto* p = ctx.recorder.phase;
    if (p == nullptr) return;
    p->end = Clock::now();
    ctx.monitor.sample(ctx.serverPid);
    p->serverCpuEnd = ctx.monitor.cpuSeconds();
    ctx.recorder.phase = nullptr;
}

awaitable<void> sleepFor(Seconds d) {
    kb::asio::steady_timer t(co_await kb::asio::this_coro::executor);
    t.expires_after(std::chrono::duration_cast<Clock::duration>(d));
    boost::system::error_code ec;
    co_await t.async_wait(kb::asio::redirect_error(kb::asio::use_awaitable, ec));
}

awaitable<void> sleepUntil(Clock::time_point tp) {
    kb::asio::steady_timer t(co_await kb::asio::this_coro::executor);
    t.expires_at(tp);
    boost::system::error_code ec;
    co_await t.async_wait(kb::asio::redirect_error(kb::asio::use_awaitable, ec));
}

double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// ---------------------------------------------------------------------------------------
// JSON helpers (answers are read without exceptions)

const json::value* member(const json::value* v, std::string_view key) {
    if (v == nullptr) return nullptr;
    const auto* o = v->if_object();
    return o ? o->if_contains(key) : nullptr;
}

std::optional<std::int64_t> asInt(const json::value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* i = v->if_int64()) return *i;
    if (const auto* u = v->if_uint64()) return static_cast<std::int64_t>(*u);
    if (const auto* d = v->if_double()) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::string asString(const json::value* v) {
    if (v == nullptr) return {};
    if (const auto* s = v->if_string()) return std::string(*s);
    return {};
}

json::value parseBody(const std::string& body) {
    boost::system::error_code ec;
    auto v = json::parse(body, ec);
    if (ec) return nullptr;
    return v;
}

std::string clip(const std::string& s, std::size_t n = 300) {
    return s.size() <= n ? s : s.substr(0, n) + "...";
}

std::string describe(const kb::Reply& r) {
    if (r.transportError) return r.error;
    return fmt::format("HTTP {} {}", r.status, clip(r.body));
}

// ---------------------------------------------------------------------------------------
// Answers

std::string newAnswer(const QuestionState& q, Student& s) {
    auto& rng = s.rng;
    const auto& t = q.type;
    if (q.keys.empty() || t == "ESY" || t == "SKT" || t == "essay")
        return fmt::format("Jawaban uraian sesi {} soal {} versi {}", s.sessionId, q.id, s.seq);
    if (t == "PGX") {
        std::string out;
        for (const auto& k : q.keys)
            if (rng() % 2 == 0) out += (out.empty() ? "" : ",") + k;
        return out.empty() ? q.keys[rng() % q.keys.size()] : out;
    }
    if (t == "BNR") {
        json::object o;
        for (const auto& k : q.keys) o[k] = rng() % 2 ? "Y" : "N";
        return json::serialize(o);
    }
    if (t == "JD" || t == "JDX") {
        std::vector<std::string> left, right;
        for (const auto& k : q.keys) (k.ends_with('1') ? left : right).push_back(k);
        json::object o;
        if (!right.empty()) {
            std::shuffle(right.begin(), right.end(), rng);
            for (std::size_t i = 0; i < left.size(); ++i) o[left[i]] = right[i % right.size()];
        }
        return json::serialize(o);
    }
    return q.keys[rng() % q.keys.size()];
}

// Changes up to `count` answers, as a student does between two saves.
void changeAnswers(Student& s, int count) {
    if (s.questions.empty()) return;
    for (int i = 0; i < count; ++i) {
        auto& q = s.questions[s.rng() % s.questions.size()];
        s.seq++;
        std::string v;
        for (int tries = 0; tries < 4; ++tries) {
            v = newAnswer(q, s);
            if (v != q.current) break;
        }
        q.current = std::move(v);
        q.currentSeq = s.seq;
        q.dirty = true;
    }
}

void rememberUnacked(kb::AnswerLedger& l, kb::SentValue v) {
    constexpr std::size_t kKeep = 8;
    if (l.unacked.size() >= kKeep) l.unacked.erase(l.unacked.begin());
    l.unacked.push_back(std::move(v));
}

// ---------------------------------------------------------------------------------------
// Student requests

awaitable<bool> login(Context& ctx, kb::HttpClient& http, std::string username,
                      std::string password) {
    json::object body{{"username", username}, {"password", password}};
    for (int attempt = 1; attempt <= 5 && !ctx.stop; ++attempt) {
        http.cookie.clear();
        auto r = co_await http.request(verb::post, "/api/auth/login", json::serialize(body),
                                       "application/json", Route::Login);
        if (r.ok() && !http.cookie.empty()) co_return true;
        if (!r.transportError && r.status >= 400 && r.status < 500 && r.status != 429) {
            fmt::print(stderr, "login {} refused: {}\n", username, describe(r));
            co_return false;
        }
        co_await sleepFor(Seconds(attempt));
    }
    co_return false;
}

awaitable<bool> startExam(Context& ctx, Student& s) {
    json::object body{{"token", ctx.token}, {"username", s.username}};
    for (int attempt = 1; attempt <= 5 && !ctx.stop; ++attempt) {
        auto r = co_await s.http->request(verb::post, "/api/student/exams/start",
                                          json::serialize(body), "application/json",
                                          Route::StartExam);
        if (r.ok()) {
            auto v = parseBody(r.body);
            const auto* data = member(&v, "data");
            auto sid = asInt(member(data, "session_id"));
            if (!sid) {
                fmt::print(stderr, "start {}: no session_id in answer\n", s.username);
                co_return false;
            }
            s.sessionId = *sid;
            s.questions.clear();
            if (const auto* qs = member(data, "questions"); qs && qs->is_array()) {
                for (const auto& qv : qs->get_array()) {
                    QuestionState q;
                    q.id = asInt(member(&qv, "id")).value_or(0);
                    q.type = asString(member(&qv, "question_type"));
                    if (const auto* opts = member(&qv, "options"); opts && opts->is_array())
                        for (const auto& ov : opts->get_array())
                            q.keys.push_back(asString(member(&ov, "key")));
                    if (q.id > 0) s.questions.push_back(std::move(q));
                }
            }
            s.ledger.assign(s.questions.size(), {});
            for (std::size_t i = 0; i < s.questions.size(); ++i)
                s.ledger[i].questionId = s.questions[i].id;
            co_return true;
        }
        if (!r.transportError && r.status == 401) {
            ctx.relogins++;
            bool in = co_await login(ctx, *s.http, s.username, ctx.studentPassword);
            if (!in) co_return false;
            continue;
        }
        if (!r.transportError && r.status >= 400 && r.status < 500) {
            fmt::print(stderr, "start {} refused: {}\n", s.username, describe(r));
            co_return false;
        }
        co_await sleepFor(Seconds(attempt));
    }
    co_return false;
}

// Sends every answer changed since the last acknowledged save, as the exam room does.
awaitable<bool> saveDirty(Context& ctx, Student& s, std::uint64_t& savesAcked,
                          std::uint64_t& answersAcked) {
    json::array items;
    std::vector<std::pair<std::size_t, kb::SentValue>> sent;
    for (std::size_t i = 0; i < s.questions.size(); ++i) {
        const auto& q = s.questions[i];
        if (!q.dirty) continue;
        items.push_back(json::object{{"question_id", q.id}, {"selected_answer", q.current}});
        sent.push_back({i, kb::SentValue{q.currentSeq, q.current}});
    }
    if (sent.empty()) co_return true;
    json::object body{{"session_id", s.sessionId}, {"answers", std::move(items)}};
    auto r = co_await s.http->request(verb::post, "/api/student/answers/save",
                                      json::serialize(body), "application/json",
                                      Route::SaveAnswers);
    if (r.ok()) {
        for (auto& [idx, v] : sent) {
            auto& l = s.ledger[idx];
            l.acked = true;
            l.ackedSeq = v.seq;
            l.ackedValue = std::move(v.value);
            if (s.questions[idx].currentSeq == l.ackedSeq) s.questions[idx].dirty = false;
        }
        savesAcked++;
        answersAcked += sent.size();
        co_return true;
    }
    for (auto& [idx, v] : sent) rememberUnacked(s.ledger[idx], std::move(v));
    if (!r.transportError && r.status == 401) {
        ctx.relogins++;
        co_await login(ctx, *s.http, s.username, ctx.studentPassword);
    }
    co_return false;
}

awaitable<void> reportViolation(Student& s) {
    static constexpr const char* kTypes[] = {"tab_switch", "window_blur", "fullscreen_exit"};
    json::object body{{"session_id", s.sessionId},
                      {"violation_type", kTypes[s.rng() % 3]},
                      {"details", "Siswa meninggalkan jendela ujian"}};
    s.violationsSent++;
    auto r = co_await s.http->request(verb::post, "/api/student/sessions/violation",
                                      json::serialize(body), "application/json",
                                      Route::Violation);
    if (r.ok()) s.violationsAcked++;
}

awaitable<void> finishExam(Context& ctx, Student& s) {
    json::object body{{"session_id", s.sessionId}};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto r = co_await s.http->request(verb::post, "/api/student/exams/finish",
                                          json::serialize(body), "application/json",
                                          Route::Finish);
        if (r.ok()) {
            s.finishAcked = true;
            co_return;
        }
        // A retry after an answer that never arrived may find the first finish applied.
        if (!r.transportError && r.body.find("selesai sebelumnya") != std::string::npos &&
            attempt > 1) {
            s.finishAcked = true;
            co_return;
        }
        if (!r.transportError && r.status == 401) {
            ctx.relogins++;
            co_await login(ctx, *s.http, s.username, ctx.studentPassword);
            continue;
        }
        if (!r.transportError && r.status < 500) co_return;
        co_await sleepFor(Seconds(attempt));
    }
}

// One student's exam day: log in and start at its moment in the window, then work.
awaitable<void> studentDay(Context& ctx, Student& s, Clock::time_point startAt) {
    struct Done {
        Context& c;
        ~Done() { c.active--; }
    } done{ctx};
    co_await sleepUntil(startAt);
    if (ctx.stop) co_return;
    bool in = co_await login(ctx, *s.http, s.username, ctx.studentPassword);
    if (!in) {
        ctx.studentsFailed++;
        co_return;
    }
    co_await s.http->request(
        verb::get,
        fmt::format("/api/student/exams?class_name={}&username={}", ctx.className, s.username),
        "", "", Route::StudentExams);
    bool started = co_await startExam(ctx, s);
    if (!started) {
        ctx.studentsFailed++;
        co_return;
    }
    ctx.studentsStarted++;

    const auto& o = ctx.opt;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(o.duration));
    double violationChance = o.violationEvery > 0 ? o.interval / o.violationEvery : 0;
    // The first save comes somewhere within the first interval, as pages load at different times.
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   Seconds(uniform(s.rng, 0.2, 1.0) * o.interval));
    while (!ctx.stop && next < end) {
        co_await sleepUntil(next);
        if (ctx.stop) break;
        changeAnswers(s, 1 + static_cast<int>(s.rng() % static_cast<unsigned>(o.batch)));
        bool saved = co_await saveDirty(ctx, s, ctx.savesAcked, ctx.answersAcked);
        if (saved && uniform(s.rng, 0, 1) < violationChance) co_await reportViolation(s);
        next += std::chrono::duration_cast<Clock::duration>(
            Seconds(o.interval * uniform(s.rng, 0.9, 1.1)));
        // A failed save is retried sooner, like the page's next timer tick after an error.
        if (!saved) next = std::min(next, Clock::now() + std::chrono::seconds(1));
    }
    for (int i = 0; i < 3; ++i) {
        bool saved = co_await saveDirty(ctx, s, ctx.savesAcked, ctx.answersAcked);
        if (saved) break;
        co_await sleepFor(Seconds(1));
    }
    co_await finishExam(ctx, s);
}

awaitable<void> proctor(Context& ctx, kb::HttpClient& http, double phase) {
    // Proctors open the page at different moments; spread their polls over the period.
    co_await sleepFor(Seconds(phase * ctx.opt.poll));
    auto target = fmt::format("/api/admin/monitoring?exam_id={}", ctx.examId);
    while (ctx.scenarioRunning && !ctx.stop) {
        auto t0 = Clock::now();
        co_await http.request(verb::get, target, "", "", Route::Monitoring);
        auto next = t0 + std::chrono::duration_cast<Clock::duration>(Seconds(ctx.opt.poll));
        while (ctx.scenarioRunning && !ctx.stop && Clock::now() < next)
            co_await sleepFor(std::min<Seconds>(Seconds(0.5), next - Clock::now()));
    }
}

// ---------------------------------------------------------------------------------------
// Server process watching and the restart

awaitable<void> sampler(Context& ctx) {
    while (!ctx.stop) {
        ctx.monitor.sample(ctx.serverPid);
        co_await sleepFor(Seconds(0.5));
    }
}

awaitable<void> progress(Context& ctx, Clock::time_point t0) {
    std::uint64_t lastRequests = 0;
    auto last = Clock::now();
    while (ctx.scenarioRunning && !ctx.stop) {
        for (int i = 0; i < 20 && ctx.scenarioRunning && !ctx.stop; ++i)
            co_await sleepFor(Seconds(0.5));
        auto* p = ctx.recorder.phase;
        if (p == nullptr) continue;
        auto now = Clock::now();
        auto req = p->requests();
        double dt = Seconds(now - last).count();
        fmt::print(stderr,
                   "[{:5.0f} s] started {}/{} active {} failed {} | {:.0f} req/s | saves acked {} "
                   "| errors {} | server RSS {:.1f} MB\n",
                   Seconds(now - t0).count(), ctx.studentsStarted, ctx.opt.students, ctx.active,
                   ctx.studentsFailed, dt > 0 ? static_cast<double>(req - lastRequests) / dt : 0.0,
                   ctx.savesAcked, p->errors(), ctx.monitor.lastRssKb() / 1024.0);
        lastRequests = req;
        last = now;
    }
}

awaitable<bool> waitHealthy(Context& ctx, kb::HttpClient& http, Seconds limit) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < deadline && !ctx.stop) {
        auto r = co_await http.request(verb::get, "/api/health", "", "", Route::Health);
        if (r.ok()) co_return true;
        co_await sleepFor(Seconds(0.1));
    }
    co_return false;
}

// Runs the restart command off the I/O thread; it prints the new server's pid.
void runRestartCommand(Context& ctx) {
    pid_t pid = 0;
    if (FILE* p = popen(ctx.opt.restartCmd.c_str(), "r")) {
        long v = 0;
        if (std::fscanf(p, "%ld", &v) == 1) pid = static_cast<pid_t>(v);
        pclose(p);
    }
    ctx.restartedPid = pid;
    ctx.restartCmdDone = true;
}

awaitable<void> restartServer(Context& ctx, Clock::time_point at) {
    // Short sleeps, so that a scenario ending before the restart time does not wait for it.
    while (Clock::now() < at && ctx.scenarioRunning && !ctx.stop)
        co_await sleepFor(std::min<Seconds>(Seconds(0.5), at - Clock::now()));
    if (ctx.stop || !ctx.scenarioRunning) co_return;
    if (ctx.serverPid <= 0) {
        ctx.restartError = "no server pid to stop";
        co_return;
    }
    fmt::print(stderr, "restart: sending SIGTERM to server pid {}\n", ctx.serverPid);
    auto t0 = Clock::now();
    ctx.recorder.outage = true;
    ctx.monitor.sample(ctx.serverPid);
    kill(ctx.serverPid, SIGTERM);
    for (int i = 0; i < 300 && !kb::processGone(ctx.serverPid); ++i) co_await sleepFor(Seconds(0.05));
    if (!kb::processGone(ctx.serverPid)) {
        ctx.restartError = "server did not exit within 15 s of SIGTERM";
        ctx.recorder.outage = false;
        co_return;
    }
    ctx.restartThread = std::thread([&ctx] { runRestartCommand(ctx); });
    for (int i = 0; i < 1200 && !ctx.restartCmdDone; ++i) co_await sleepFor(Seconds(0.05));
    if (!ctx.restartCmdDone || ctx.restartedPid <= 0) {
        ctx.restartError = "restart command gave no pid";
        ctx.recorder.outage = false;
        co_return;
    }
    ctx.serverPid = ctx.restartedPid;
    kb::HttpClient health(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
    bool up = co_await waitHealthy(ctx, health, Seconds(60));
    ctx.recorder.outage = false;
    if (!up) {
        ctx.restartError = "server did not answer /api/health within 60 s of the restart";
        co_return;
    }
    ctx.restartDowntime = Seconds(Clock::now() - t0).count();
    fmt::print(stderr, "restart: server pid {} serving again after {:.2f} s\n", ctx.serverPid,
               *ctx.restartDowntime);
}

// ---------------------------------------------------------------------------------------
// Setup through the staff API

bool expectCreated(const kb::Reply& r, std::string_view what, std::int64_t* id) {
    if (!r.ok()) {
        fmt::print(stderr, "setup: {} failed: {}\n", what, describe(r));
        return false;
    }
    if (id != nullptr) {
        auto v = parseBody(r.body);
        auto got = asInt(member(member(&v, "data"), "id"));
        if (!got) {
            fmt::print(stderr, "setup: {}: no data.id in {}\n", what, clip(r.body));
            return false;
        }
        *id = *got;
    }
    return true;
}

std::string questionPayload(int i) {
    // A mix of the kinds the exam room shows: mostly single choice, some of each other.
    static constexpr const char* kKinds[] = {"PG", "PG", "PG", "PG", "PG",
                                             "PGX", "BNR", "PG", "JDX", "ESY"};
    std::string kind = kKinds[i % 10];
    json::array options;
    std::string correct;
    if (kind == "PG" || kind == "PGX") {
        for (char k = 'A'; k <= 'E'; ++k)
            options.push_back(json::object{
                {"key", std::string(1, k)},
                {"text", fmt::format("Pilihan {} untuk soal nomor {}", k, i + 1)}});
        correct = kind == "PG" ? std::string(1, static_cast<char>('A' + i % 5)) : "A,C";
    } else if (kind == "BNR") {
        for (int k = 0; k < 3; ++k)
            options.push_back(json::object{{"key", std::to_string(k)},
                                           {"text", fmt::format("Pernyataan {}", k + 1)}});
        correct = "Y,N,Y";
    } else if (kind == "JDX") {
        for (const char* k : {"A1", "B1", "C1"})
            options.push_back(json::object{{"key", k}, {"text", fmt::format("Kiri {}", k)}});
        for (const char* k : {"A2", "B2", "C2"})
            options.push_back(json::object{{"key", k}, {"text", fmt::format("Kanan {}", k)}});
        correct = "A1-A2,B1-B2,C1-C2";
    } else {
        correct = "Panduan penilaian uraian";
    }
    json::object q{
        {"question_text", fmt::format("Soal beban nomor {}: bacalah teks berikut dengan "
                                      "saksama lalu jawab pertanyaannya.",
                                      i + 1)},
        {"question_type", kind},
        {"options", options.empty() ? std::string() : json::serialize(options)},
        {"correct_answer", correct},
        {"score_weight", 1.0}};
    return json::serialize(q);
}

awaitable<bool> importStudents(Context& ctx, kb::HttpClient& admin,
                               const std::vector<std::unique_ptr<Student>>& list) {
    for (std::size_t from = 0; from < list.size();
         from += static_cast<std::size_t>(ctx.opt.importChunk)) {
        std::size_t to = std::min(list.size(), from + static_cast<std::size_t>(ctx.opt.importChunk));
        std::string csv = "username,full_name,class_name,session_group,password\n";
        for (std::size_t i = from; i < to; ++i)
            csv += fmt::format("{},Siswa Beban {},{},Sesi 1,{}\n", list[i]->username, i + 1,
                               ctx.className, ctx.studentPassword);
        auto r = co_await admin.request(verb::post, "/api/admin/students/import", std::move(csv),
                                        "text/csv", Route::ImportStudents);
        if (!r.ok()) {
            fmt::print(stderr, "setup: student import failed: {}\n", describe(r));
            co_return false;
        }
        auto v = parseBody(r.body);
        auto n = asInt(member(&v, "imported_count"));
        if (!n || static_cast<std::size_t>(*n) != to - from) {
            fmt::print(stderr, "setup: import answered {} for {} students\n", clip(r.body),
                       to - from);
            co_return false;
        }
    }
    co_return true;
}

std::string randomText(std::mt19937_64& rng, std::string_view alphabet, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
}

void makeStudents(Context& ctx, std::vector<std::unique_ptr<Student>>& list, int n, char tag,
                  std::mt19937_64& rng) {
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<Student>();
        s->username = fmt::format("{}{}{:05d}", ctx.runId, tag, i + 1);
        s->http = std::make_unique<kb::HttpClient>(ctx.io.get_executor(), ctx.endpoint,
                                                   ctx.recorder);
        s->rng.seed(rng());
        list.push_back(std::move(s));
    }
}

awaitable<bool> setup(Context& ctx) {
    auto& o = ctx.opt;
    std::mt19937_64 rng(o.seed);
    kb::HttpClient admin(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
    bool healthy = co_await waitHealthy(ctx, admin, Seconds(60));
    if (!healthy) {
        fmt::print(stderr, "setup: the server does not answer GET /api/health\n");
        co_return false;
    }
    bool in = co_await login(ctx, admin, o.adminUser, ctx.adminPassword);
    if (!in) {
        fmt::print(stderr, "setup: staff login as {} failed\n", o.adminUser);
        co_return false;
    }
    makeStudents(ctx, ctx.students, o.students, 's', rng);
    makeStudents(ctx, ctx.closed, o.closedClients, 'c', rng);
    bool imported = co_await importStudents(ctx, admin, ctx.students);
    if (!imported) co_return false;
    imported = co_await importStudents(ctx, admin, ctx.closed);
    if (!imported) co_return false;

    std::int64_t bankId = 0;
    json::object bank{{"code", "LG-" + ctx.runId},
                      {"title", "Bank Soal Uji Beban " + ctx.runId},
                      {"description", "Dibuat oleh kavaro-loadgen"}};
    auto r = co_await admin.request(verb::post, "/api/admin/banks", json::serialize(bank),
                                    "application/json", Route::CreateBank);
    if (!expectCreated(r, "create bank", &bankId)) co_return false;
    for (int i = 0; i < o.questions; ++i) {
        auto q = co_await admin.request(verb::post,
                                        fmt::format("/api/admin/banks/{}/questions", bankId),
                                        questionPayload(i), "application/json",
                                        Route::CreateQuestion);
        if (!expectCreated(q, "create question", nullptr)) co_return false;
    }

    double planned = o.window + o.duration + o.closedSeconds + 600;
    json::object exam{
        {"bank_id", bankId},
        {"title", "Ujian Beban " + ctx.runId},
        {"description", "Dibuat oleh kavaro-loadgen"},
        {"token", ctx.token},
        {"duration_minutes", static_cast<std::int64_t>(std::ceil(planned / 60.0))},
        {"min_duration_minutes", 0},
        {"is_multistage", 0},
        {"randomize_questions", 1},
        {"randomize_options", 1},
        {"target_classes", json::array{json::value(ctx.className)}}};
    r = co_await admin.request(verb::post, "/api/admin/exams", json::serialize(exam),
                               "application/json", Route::CreateExam);
    if (!expectCreated(r, "create exam", &ctx.examId)) co_return false;
    {
        auto v = parseBody(r.body);
        auto tok = asString(member(member(&v, "data"), "token"));
        if (!tok.empty()) ctx.token = tok;
    }

    for (int i = 0; i < o.proctors && o.students > 0; ++i) {
        auto p = std::make_unique<kb::HttpClient>(ctx.io.get_executor(), ctx.endpoint,
                                                  ctx.recorder);
        bool proctorIn = co_await login(ctx, *p, o.adminUser, ctx.adminPassword);
        if (!proctorIn) co_return false;
        ctx.proctors.push_back(std::move(p));
    }
    admin.close();
    co_return true;
}

// ---------------------------------------------------------------------------------------
// Phases

awaitable<void> waitForActive(Context& ctx) {
    while (ctx.active > 0) co_await sleepFor(Seconds(0.05));
}

awaitable<void> examDay(Context& ctx) {
    auto& o = ctx.opt;
    beginPhase(ctx, fmt::format("exam day: {} students, start window {:g} s, save every {:g} s, "
                                "{:g} s each, {} proctors",
                                o.students, o.window, o.interval, o.duration, ctx.proctors.size()));
    ctx.scenarioRunning = true;
    auto t0 = Clock::now() + std::chrono::milliseconds(200);
    auto ex = ctx.io.get_executor();
    std::mt19937_64 rng(o.seed ^ 0x5eed);
    int n = static_cast<int>(ctx.students.size());
    for (int i = 0; i < n; ++i) {
        double offset = o.window * (static_cast<double>(i) + uniform(rng, 0, 1)) / n;
        ctx.active++;
        kb::asio::co_spawn(
            ex,
            studentDay(ctx, *ctx.students[static_cast<std::size_t>(i)],
                       t0 + std::chrono::duration_cast<Clock::duration>(Seconds(offset))),
            kb::asio::detached);
    }
    int proctorsRunning = 0;
    for (std::size_t i = 0; i < ctx.proctors.size(); ++i) {
        proctorsRunning++;
        double phase = static_cast<double>(i) / static_cast<double>(ctx.proctors.size());
        kb::asio::co_spawn(ex, proctor(ctx, *ctx.proctors[i], phase),
                           [&proctorsRunning](std::exception_ptr) { proctorsRunning--; });
    }
    kb::asio::co_spawn(ex, progress(ctx, t0), kb::asio::detached);
    if (o.restartAt > 0)
        kb::asio::co_spawn(ex,
                           restartServer(ctx, t0 + std::chrono::duration_cast<Clock::duration>(
                                                       Seconds(o.restartAt))),
                           kb::asio::detached);
    co_await waitForActive(ctx);
    ctx.scenarioRunning = false;
    while (proctorsRunning > 0) co_await sleepFor(Seconds(0.05));
    endPhase(ctx);
}

awaitable<void> closedClient(Context& ctx, Student& s, Clock::time_point end) {
    struct Done {
        Context& c;
        ~Done() { c.active--; }
    } done{ctx};
    while (!ctx.stop && Clock::now() < end) {
        changeAnswers(s, ctx.opt.batch);
        bool ok = co_await saveDirty(ctx, s, ctx.closedSavesAcked, ctx.closedAnswersAcked);
        if (!ok) co_await sleepFor(Seconds(0.2));
    }
}

awaitable<bool> prepareClient(Context& ctx, Student& s) {
    bool in = co_await login(ctx, *s.http, s.username, ctx.studentPassword);
    if (!in) co_return false;
    bool started = co_await startExam(ctx, s);
    co_return started && !s.questions.empty();
}

awaitable<void> finishClient(Context& ctx, Student& s) {
    struct Done {
        Context& c;
        ~Done() { c.active--; }
    } done{ctx};
    co_await finishExam(ctx, s);
}

awaitable<void> closedLoop(Context& ctx) {
    auto& o = ctx.opt;
    auto ex = ctx.io.get_executor();
    // Logins and starts first, a few at a time, outside the measured window.
    beginPhase(ctx, fmt::format("closed loop: login and start of {} clients", ctx.closed.size()));
    std::size_t next = 0;
    std::vector<Student*> usable;
    int inFlight = 0;
    while ((next < ctx.closed.size() || inFlight > 0) && !ctx.stop) {
        while (next < ctx.closed.size() && inFlight < o.rampConcurrency) {
            inFlight++;
            Student* s = ctx.closed[next++].get();
            kb::asio::co_spawn(ex, prepareClient(ctx, *s),
                               [&inFlight, &usable, s](std::exception_ptr, bool ok) {
                                   inFlight--;
                                   if (ok) usable.push_back(s);
                               });
        }
        co_await sleepFor(Seconds(0.02));
    }
    endPhase(ctx);
    if (ctx.stop || usable.empty()) co_return;

    beginPhase(ctx, fmt::format("closed loop: {} clients saving {} answers per request for {:g} s",
                                usable.size(), o.batch, o.closedSeconds));
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(Seconds(o.closedSeconds));
    for (auto* s : usable) {
        ctx.active++;
        kb::asio::co_spawn(ex, closedClient(ctx, *s, end), kb::asio::detached);
    }
    co_await waitForActive(ctx);
    ctx.closedSeconds = Seconds(Clock::now() - start).count();
    endPhase(ctx);

    beginPhase(ctx, "closed loop: finishing");
    for (auto* s : usable) {
        ctx.active++;
        kb::asio::co_spawn(ex, finishClient(ctx, *s), kb::asio::detached);
        while (ctx.active >= o.rampConcurrency) co_await sleepFor(Seconds(0.01));
    }
    co_await waitForActive(ctx);
    endPhase(ctx);
}

awaitable<void> runAll(Context& ctx) {
    kb::asio::co_spawn(ctx.io.get_executor(), sampler(ctx), kb::asio::detached);
    beginPhase(ctx, "setup (roster import, bank, questions, exam)");
    bool ok = co_await setup(ctx);
    endPhase(ctx);
    if (!ok) {
        ctx.setupFailed = true;
        ctx.stop = true;
        co_return;
    }
    fmt::print(stderr, "setup done: exam {} with {} questions, {} + {} students\n", ctx.examId,
               ctx.opt.questions, ctx.students.size(), ctx.closed.size());
    if (!ctx.students.empty()) co_await examDay(ctx);
    if (!ctx.closed.empty() && !ctx.stop) co_await closedLoop(ctx);
    ctx.stop = true;  // ends the sampler
}

// ---------------------------------------------------------------------------------------
// Report

struct Verdict {
    json::object targets;
    bool allMet = true;
    void check(const std::string& name, bool met, const std::string& figure) {
        fmt::print("  [{}] {}: {}\n", met ? "met" : "MISSED", name, figure);
        targets[name] = json::object{{"met", met}, {"figure", figure}};
        allMet = allMet && met;
    }
};

std::vector<kb::SessionLedger> ledgers(const Context& ctx) {
    std::vector<kb::SessionLedger> out;
    for (const auto* list : {&ctx.students, &ctx.closed})
        for (const auto& s : *list) {
            if (s->sessionId <= 0) continue;
            out.push_back({s->sessionId, &s->ledger, s->violationsAcked, s->violationsSent,
                           s->finishAcked});
        }
    return out;
}

int report(Context& ctx) {
    json::object out;
    const auto& o = ctx.opt;
    out["run_id"] = ctx.runId;
    out["options"] = json::object{{"students", o.students},     {"window_s", o.window},
                                  {"interval_s", o.interval},   {"duration_s", o.duration},
                                  {"batch", o.batch},           {"questions", o.questions},
                                  {"proctors", o.proctors},     {"closed_clients", o.closedClients},
                                  {"closed_s", o.closedSeconds}, {"raw_s", o.rawSeconds},
                                  {"restart_at_s", o.restartAt}};

    double rawTps = 0;
    if (ctx.raw) {
        auto& raw = *ctx.raw;
        auto lat = kb::summarize(raw.latencyUs);
        rawTps = raw.seconds > 0 ? static_cast<double>(raw.transactions) / raw.seconds : 0;
        fmt::print("\n== raw SQLite reference (one connection, WAL, synchronous NORMAL) ==\n");
        fmt::print("{} transactions of {} answers in {:.1f} s = {:.0f} transactions/s ({:.0f} "
                   "answers/s); per transaction p50 {:.3f} ms, p99 {:.3f} ms\n",
                   raw.transactions, o.batch, raw.seconds, rawTps,
                   static_cast<double>(raw.answers) / std::max(raw.seconds, 1e-9), lat.p50Ms,
                   lat.p99Ms);
        out["raw_reference"] = json::object{{"transactions", raw.transactions},
                                            {"seconds", raw.seconds},
                                            {"transactions_per_s", rawTps},
                                            {"p50_ms", lat.p50Ms},
                                            {"p99_ms", lat.p99Ms}};
    } else if (!ctx.rawError.empty()) {
        fmt::print("\nraw SQLite reference failed: {}\n", ctx.rawError);
    }

    json::array phases;
    for (auto& p : ctx.phases) {
        kb::printPhase(*p);
        phases.push_back(kb::phaseToJson(*p));
    }
    out["phases"] = std::move(phases);

    fmt::print("\n== students ==\n");
    fmt::print("started {}/{}, failed to start {}, re-logins {}, saves acknowledged {} ({} "
               "answers)\n",
               ctx.studentsStarted, o.students, ctx.studentsFailed, ctx.relogins, ctx.savesAcked,
               ctx.answersAcked);
    out["students"] = json::object{{"started", ctx.studentsStarted},
                                   {"failed", ctx.studentsFailed},
                                   {"relogins", ctx.relogins},
                                   {"saves_acked", ctx.savesAcked},
                                   {"answers_acked", ctx.answersAcked}};

    double closedRate = 0;
    if (ctx.closedSeconds > 0) {
        closedRate = static_cast<double>(ctx.closedSavesAcked) / ctx.closedSeconds;
        fmt::print("closed loop: {} saves acknowledged in {:.1f} s = {:.0f} saves/s ({:.0f} "
                   "answers/s)\n",
                   ctx.closedSavesAcked, ctx.closedSeconds, closedRate,
                   static_cast<double>(ctx.closedAnswersAcked) / ctx.closedSeconds);
        if (rawTps > 0)
            fmt::print("save route / raw SQLite reference: {:.1f}%\n", 100.0 * closedRate / rawTps);
        out["closed_loop"] = json::object{{"saves_acked", ctx.closedSavesAcked},
                                          {"seconds", ctx.closedSeconds},
                                          {"saves_per_s", closedRate},
                                          {"ratio_to_raw", rawTps > 0 ? closedRate / rawTps : 0.0}};
    }

    double peakMb = static_cast<double>(ctx.monitor.peakRssKb()) / 1024.0;
    fmt::print("\n== server process ==\n");
    if (ctx.monitor.peakRssKb() > 0)
        fmt::print("peak RSS {:.1f} MB (VmHWM and 0.5 s VmRSS samples), up to {} threads, CPU "
                   "{:.1f} s\n",
                   peakMb, ctx.monitor.maxThreads(), ctx.monitor.cpuSeconds());
    else
        fmt::print("not watched (no server pid)\n");
    if (o.restartAt > 0) {
        if (ctx.restartDowntime)
            fmt::print("restart: serving again {:.2f} s after SIGTERM\n", *ctx.restartDowntime);
        else
            fmt::print("restart: {}\n", ctx.restartError.empty() ? "did not happen"
                                                                  : ctx.restartError);
        out["restart"] = json::object{{"downtime_s", ctx.restartDowntime.value_or(-1)},
                                      {"error", ctx.restartError}};
    }
    out["server"] = json::object{{"peak_rss_mb", peakMb},
                                 {"max_threads", ctx.monitor.maxThreads()},
                                 {"cpu_s", ctx.monitor.cpuSeconds()}};

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    double selfCpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    fmt::print("load generator: CPU {:.1f} s, peak RSS {:.1f} MB\n", selfCpu,
               static_cast<double>(ru.ru_maxrss) / 1024.0);
    out["loadgen"] = json::object{{"cpu_s", selfCpu}, {"peak_rss_mb", ru.ru_maxrss / 1024.0}};

    int rc = 0;
    std::optional<kb::VerifyReport> ver;
    auto sessions = ledgers(ctx);
    fmt::print("\n== stored answers ==\n");
    if (sessions.empty()) {
        fmt::print("not checked: no exam session was started\n");
        rc = o.students > 0 || o.closedClients > 0 ? 1 : 0;
    } else if (ctx.opt.dbPath.empty()) {
        fmt::print("not checked: no database path (give --db or --server-pid)\n");
        rc = 1;
    } else {
        auto r = kb::verifyDatabase(ctx.opt.dbPath, sessions);
        if (!r) {
            fmt::print("check failed: {}\n", r.error().message);
            rc = 1;
        } else {
            ver = *r;
            fmt::print("sessions {}; acknowledged answers {}: stored {}, LOST {}, overwritten by "
                       "an older unacknowledged save {}; unacknowledged saves that landed {}\n",
                       ver->sessions, ver->answersAcked, ver->answersStored, ver->answersLost,
                       ver->staleOverwrites, ver->unackedApplied);
            fmt::print("violations acknowledged {}, rows stored {}, sessions short of rows {}\n",
                       ver->violationsAcked, ver->violationsStored, ver->violationsMissing);
            fmt::print("finishes acknowledged {}: completed in the database {}, with a result {}\n",
                       ver->finishAcked, ver->completedInDb, ver->resultsInDb);
            for (const auto& e : ver->examples) fmt::print("  lost: {}\n", e);
            if (ver->answersLost + ver->staleOverwrites + ver->violationsMissing > 0) rc = 1;
            out["verification"] =
                json::object{{"answers_acked", ver->answersAcked},
                             {"answers_lost", ver->answersLost},
                             {"stale_overwrites", ver->staleOverwrites},
                             {"violations_missing_sessions", ver->violationsMissing},
                             {"finish_acked", ver->finishAcked},
                             {"completed_in_db", ver->completedInDb},
                             {"results_in_db", ver->resultsInDb}};
        }
    }

    fmt::print("\n== targets ==\n");
    Verdict v;
    for (auto& p : ctx.phases) {
        if (!p->name.starts_with("exam day")) continue;
        std::uint64_t errors = p->errors() + static_cast<std::uint64_t>(ctx.studentsFailed);
        v.check("exam day: zero errors", errors == 0, fmt::format("{} errors", errors));
        double worst = 0;
        std::string worstRoute = "-";
        for (std::size_t i = 0; i < kb::kRouteCount; ++i) {
            if (static_cast<Route>(i) == Route::Connect) continue;
            auto lat = kb::summarize(p->routes[i].latencyUs);
            if (lat.count > 0 && lat.p99Ms > worst) {
                worst = lat.p99Ms;
                worstRoute = std::string(kb::routeName(static_cast<Route>(i)));
            }
        }
        v.check("exam day: p99 under 250 ms on every route", worst < 250.0,
                fmt::format("worst p99 {:.1f} ms ({})", worst, worstRoute));
    }
    if (ver) {
        v.check("no acknowledged answer lost", ver->answersLost + ver->staleOverwrites == 0,
                fmt::format("{} lost", ver->answersLost + ver->staleOverwrites));
    }
    if (o.students > 0 && ctx.monitor.peakRssKb() > 0)
        v.check("server RSS under 300 MB", peakMb < 300.0, fmt::format("{:.1f} MB", peakMb));
    if (ctx.closedSeconds > 0 && rawTps > 0)
        v.check("closed-loop saves at least 25% of raw SQLite", closedRate >= 0.25 * rawTps,
                fmt::format("{:.1f}%", 100.0 * closedRate / rawTps));
    if (o.restartAt > 0)
        v.check("restart: students continue without logging in again",
                ctx.restartDowntime.has_value() && ctx.relogins == 0,
                fmt::format("{} re-logins", ctx.relogins));
    out["targets"] = std::move(v.targets);

    if (!o.jsonOut.empty()) {
        std::ofstream f(o.jsonOut);
        f << json::serialize(out) << "\n";
    }
    return rc;
}

void raiseFileLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Context ctx;
    if (!parseOptions(argc, argv, ctx.opt)) {
        usage();
        return 2;
    }
    auto& o = ctx.opt;
    boost::system::error_code ec;
    auto addr = kb::asio::ip::make_address(o.host, ec);
    if (ec || !addr.is_loopback()) {
        fmt::print(stderr, "--host must be a loopback address (127.0.0.0/8 or ::1), got {}\n",
                   o.host);
        return 2;
    }
    ctx.endpoint = kb::tcp::endpoint(addr, o.port);
    if (const char* pw = std::getenv(o.adminPasswordEnv.c_str()); pw && *pw) {
        ctx.adminPassword = pw;
    } else if (o.students > 0 || o.closedClients > 0) {
        fmt::print(stderr, "set {} to the password of {}\n", o.adminPasswordEnv, o.adminUser);
        return 2;
    }
    if (o.seed == 0) o.seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    std::mt19937_64 rng(o.seed);
    ctx.runId = "lg" + randomText(rng, "abcdefghijkmnpqrstuvwxyz23456789", 5);
    ctx.className = "BEBAN-" + ctx.runId;
    ctx.studentPassword = randomText(
        rng, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789", 16);
    ctx.token = randomText(rng, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 6);
    ctx.recorder.timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::max(1.0, o.timeout) * 1000));
    raiseFileLimit();

    ctx.serverPid = o.serverPid > 0 ? o.serverPid : kb::findListeningPid(o.port);
    if (ctx.serverPid <= 0)
        fmt::print(stderr, "no server pid found for port {}: RSS is not watched\n", o.port);
    if (o.dbPath.empty() && ctx.serverPid > 0) o.dbPath = kb::serverDbPath(ctx.serverPid);
    if (o.restartAt > 0 && ctx.serverPid <= 0) {
        fmt::print(stderr, "--restart-at needs the server pid\n");
        return 2;
    }

    if (o.rawSeconds > 0) {
        kb::RawReferenceOptions ro;
        if (!o.rawDir.empty()) ro.dir = o.rawDir;
        else if (const char* t = std::getenv("TMPDIR"); t && *t) ro.dir = t;
        else ro.dir = "/tmp";
        ro.seconds = o.rawSeconds;
        ro.batch = o.batch;
        ro.sessions = std::max({500, o.students, o.closedClients});
        ro.questions = o.questions;
        ro.seed = o.seed;
        fmt::print(stderr, "raw SQLite reference: {:g} s in {}\n", o.rawSeconds, ro.dir);
        auto r = kb::runRawReference(ro);
        if (r) ctx.raw = std::move(*r);
        else ctx.rawError = r.error().message;
    }

    kb::asio::signal_set signals(ctx.io, SIGINT);
    signals.async_wait([&ctx](const boost::system::error_code& e, int) {
        if (e) return;
        fmt::print(stderr, "interrupted: students finish now\n");
        ctx.stop = true;
    });
    // A hard bound on the whole run, whatever the server does.
    double bound = o.window + o.duration + o.closedSeconds + o.restartAt + 900;
    kb::asio::steady_timer watchdog(ctx.io);
    watchdog.expires_after(std::chrono::duration_cast<Clock::duration>(Seconds(bound)));
    watchdog.async_wait([&ctx](const boost::system::error_code& e) {
        if (e) return;
        fmt::print(stderr, "run exceeded its time bound: stopping\n");
        ctx.stop = true;
        ctx.io.stop();
    });

    if (o.students > 0 || o.closedClients > 0) {
        kb::asio::co_spawn(ctx.io, runAll(ctx), [&](std::exception_ptr e) {
            if (e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    fmt::print(stderr, "load run failed: {}\n", x.what());
                }
                ctx.setupFailed = true;
            }
            ctx.stop = true;
            signals.cancel();
            watchdog.cancel();
        });
        ctx.io.run();
    }
    if (ctx.restartThread.joinable()) ctx.restartThread.join();
    if (ctx.setupFailed) {
        for (auto& p : ctx.phases) kb::printPhase(*p);
        return 2;
    }
    if (o.students == 0 && o.closedClients == 0) {
        // Raw reference alone.
        report(ctx);
        return ctx.raw ? 0 : 1;
    }
    return report(ctx);
}
