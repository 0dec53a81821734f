// The exam day itself: students, proctors, the closed loop and the mid-run restart.
#include "loadgen/scenario.hpp"

#include <fmt/core.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "loadgen/json_util.hpp"

namespace kavaro::bench {

using asio::awaitable;
using http::verb;

namespace {

// Called at both ends of a phase and twice a second by sampler, so a phase shorter than the
// sampling period still gets a reading at its start and at its end.
void sampleServers(Context& ctx) {
    for (const auto& n : ctx.nodes) ctx.monitor.sample(n.current());
}

// Opens a phase and makes it the one the recorder books to. The stats sit behind a unique_ptr, so
// recorder.phase and the returned reference stay valid when ctx.phases grows. One phase is open at
// a time: call endPhase before the next beginPhase, or the earlier one gets no end figures.
kb::PhaseStats& beginPhase(Context& ctx, std::string name) {
    ctx.phases.push_back(std::make_unique<kb::PhaseStats>());
    auto& p = *ctx.phases.back();
    p.name = std::move(name);
    p.begin = Clock::now();
    sampleServers(ctx);
    p.serverCpuBegin = ctx.monitor.cpuSeconds();
    for (const auto& n : ctx.nodes) p.nodes.push_back({n.addr, ctx.monitor.cpuSeconds(n.pids), 0});
    if (ctx.opt.dbPid > 0) p.dbCpuBegin = kb::familyCpuSeconds(ctx.opt.dbPid);
    p.selfCpuBegin = kb::selfCpuSeconds();
    // Set last, after the starting CPU figures are taken, so the recorder does not point at a
    // half-filled phase.
    ctx.recorder.phase = &p;
    return p;
}

// Takes the closing figures in the same order as beginPhase took the opening ones, then detaches
// the recorder. Without an open phase it does nothing.
void endPhase(Context& ctx) {
    auto* p = ctx.recorder.phase;
    if (p == nullptr) return;
    p->end = Clock::now();
    sampleServers(ctx);
    p->serverCpuEnd = ctx.monitor.cpuSeconds();
    // Nodes found only after the phase began (by port, after the setup) start from zero.
    p->nodes.resize(ctx.nodes.size());
    // p->nodes runs parallel to ctx.nodes by index. The pids are read afresh here, so a process
    // that restartServer appended during the phase is part of cpuEnd.
    for (std::size_t i = 0; i < ctx.nodes.size(); ++i) {
        p->nodes[i].addr = ctx.nodes[i].addr;
        p->nodes[i].cpuEnd = ctx.monitor.cpuSeconds(ctx.nodes[i].pids);
    }
    if (ctx.opt.dbPid > 0) p->dbCpuEnd = kb::familyCpuSeconds(ctx.opt.dbPid);
    p->selfCpuEnd = kb::selfCpuSeconds();
    ctx.recorder.phase = nullptr;
}

// A time already past completes at once, which studentDay relies on when it has fallen behind its
// plan. redirect_error puts a cancelled wait into ec instead of throwing, and ec is dropped, so
// the caller simply goes on.
awaitable<void> sleepUntil(Clock::time_point tp) {
    kb::asio::steady_timer t(co_await kb::asio::this_coro::executor);
    t.expires_at(tp);
    boost::system::error_code ec;
    co_await t.async_wait(kb::asio::redirect_error(kb::asio::use_awaitable, ec));
}

double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

}  // namespace

// Zero or negative durations return at once, so callers may pass a remaining time that has just
// run out.
awaitable<void> sleepFor(Seconds d) {
    kb::asio::steady_timer t(co_await kb::asio::this_coro::executor);
    t.expires_after(std::chrono::duration_cast<Clock::duration>(d));
    boost::system::error_code ec;
    co_await t.async_wait(kb::asio::redirect_error(kb::asio::use_awaitable, ec));
}

// The first few refusals are shown; thousands of identical lines would bury the report.
void noteRefusal(Context& ctx, const std::string& line) {
    constexpr int kShown = 10;
    // The counter goes up on every call, shown or not. Calls 1 to 10 print their line, call 11
    // brings the counter to 11 and prints the closing notice, and later calls print nothing.
    if (ctx.refusalsShown++ < kShown) fmt::print(stderr, "{}\n", line);
    if (ctx.refusalsShown == kShown + 1) fmt::print(stderr, "(further refusals not shown)\n");
}

std::string describe(const kb::Reply& r) {
    // A transport error has no HTTP answer behind it, so status and body are not used.
    if (r.transportError) return r.error;
    return fmt::format("HTTP {} {}", r.status, clip(r.body));
}

// ---------------------------------------------------------------------------------------
// Answers

std::string newAnswer(const QuestionState& q, Student& s) {
    auto& rng = s.rng;
    const auto& t = q.type;
    // This test must stay first: it catches questions without keys, so the branches below can take
    // a remainder by q.keys.size() without dividing by zero. The text holds s.seq, so two versions
    // of an essay answer differ.
    if (q.keys.empty() || t == "ESY" || t == "SKT" || t == "essay")
        return fmt::format("Jawaban uraian sesi {} soal {} versi {}", s.sessionId, q.id, s.seq);
    // Takes each key with a chance of one half and joins the picks in key order: from A, B, C, D
    // the picks A and C give "A,C". If none was picked, one random key is used, so the answer is
    // not left blank.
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
    // Keys ending in '1' form the left side, the others the right side, and every left key gets a
    // partner from the shuffled right side. Partners repeat when the right side is shorter: left
    // A1, B1, C1 with right B2, A2 gives A1:B2, B1:A2, C1:B2. Without right keys the answer is an
    // empty object.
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

// Changes the answers of `count` different questions, as a student does between two saves.
void changeAnswers(Student& s, int count) {
    const std::size_t n = s.questions.size();
    if (n == 0) return;
    // Consecutive questions from a random one: distinct, and how students move through a test.
    std::size_t first = s.rng() % n;
    // Capped at n, so no question is changed twice in one call. The index wraps: with 5 questions,
    // first = 4 and count = 3 it touches 4, 0 and 1.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, static_cast<std::size_t>(count)); ++i) {
        auto& q = s.questions[(first + i) % n];
        // The number runs per student across questions and grows with each change. saveDirty uses
        // it to tell whether an acknowledged value is still the current one.
        s.seq++;
        std::string v;
        // Tries up to four times for a value other than the present one. A question with a single
        // key can yield nothing else; it then keeps its value but still gets a new number and is
        // sent again.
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
    // Keeps the eight newest values and drops the oldest first.
    if (l.unacked.size() >= kKeep) l.unacked.erase(l.unacked.begin());
    l.unacked.push_back(std::move(v));
}

// ---------------------------------------------------------------------------------------
// Student requests

awaitable<bool> login(Context& ctx, kb::HttpClient& http, std::string username,
                      std::string password) {
    json::object body{{"username", username}, {"password", password}};
    const auto firstTry = Clock::now();
    // A login the server queues is asked again after its Retry-After and a random part of a
    // second, as the student page does, for as long as the page would keep waiting.
    static std::minstd_rand jitter(12345);
    // The loop header does not advance attempt: waiting in the server's queue is free, and just
    // the failures further down use up the five tries.
    for (int attempt = 1; attempt <= 5 && !ctx.stop;) {
        // The old cookie must go first, since a non-empty cookie after the request is taken as
        // proof that this login opened a session.
        http.cookie.clear();
        auto r = co_await http.request(verb::post, "/api/auth/login", json::serialize(body),
                                       "application/json", Route::Login);
        if (r.ok() && !http.cookie.empty()) {
            // Books the whole time from the first try, queue waits included, next to the single
            // requests booked under Route::Login.
            ctx.recorder.answered(Route::LoginUntilIn, 200, Clock::now() - firstTry);
            co_return true;
        }
        // Once ten minutes have passed, a 503 is no longer waited out here but counts as an
        // ordinary failed attempt.
        if (!r.transportError && r.status == 503 && r.retryAfter > 0 &&
            Clock::now() - firstTry < std::chrono::minutes(10)) {
            co_await sleepFor(Seconds(r.retryAfter) + std::chrono::milliseconds(jitter() % 1000));
            continue;
        }
        // Raised before the pause below, so the pauses after successive failures are 1, 2, 3, 4
        // and 5 s.
        ++attempt;
        if (r.ok()) {
            noteRefusal(ctx,
                        fmt::format("login {}: no cbt_session cookie in the answer", username));
            co_return false;
        }
        // A refusal such as a wrong password will not change by asking again, so it ends the
        // login. A 429 is left out because it is about pace; like transport errors and 5xx answers
        // it goes on to the pause.
        if (!r.transportError && r.status >= 400 && r.status < 500 && r.status != 429) {
            noteRefusal(ctx, fmt::format("login {} refused: {}", username, describe(r)));
            co_return false;
        }
        co_await sleepFor(Seconds(attempt - 1));
    }
    co_return false;
}

// Starts the exam and rebuilds the student's questions and ledger from the answer. The student
// must be logged in; a 401 leads to a new login and another try, which uses up one of the five
// attempts.
awaitable<bool> startExam(Context& ctx, Student& s) {
    json::object body{{"token", ctx.token}, {"username", s.username}};
    for (int attempt = 1; attempt <= 5 && !ctx.stop; ++attempt) {
        auto r =
            co_await s.http->request(verb::post, "/api/student/exams/start", json::serialize(body),
                                     "application/json", Route::StartExam);
        if (r.ok()) {
            auto v = parseBody(r.body);
            // data and the pointers taken from it below point into v, so v has to live until the
            // questions are copied out.
            const auto* data = member(&v, "data");
            auto sid = asInt(member(data, "session_id"));
            if (!sid) {
                noteRefusal(ctx, fmt::format("start {}: no session_id in the answer", s.username));
                co_return false;
            }
            s.sessionId = *sid;
            s.questions.clear();
            if (const auto* qs = member(data, "questions"); qs && qs->is_array()) {
                for (const auto& qv : qs->get_array()) {
                    QuestionState q;
                    // A missing or unreadable id becomes 0, and the test below then drops the
                    // question.
                    q.id = asInt(member(&qv, "id")).value_or(0);
                    q.type = asString(member(&qv, "question_type"));
                    if (const auto* opts = member(&qv, "options"); opts && opts->is_array())
                        for (const auto& ov : opts->get_array())
                            q.keys.push_back(asString(member(&ov, "key")));
                    if (q.id > 0) s.questions.push_back(std::move(q));
                }
            }
            // Made anew after the filtering, so ledger[i] and questions[i] are the same question.
            // saveDirty addresses both with one index, so neither may be reordered or shortened
            // alone.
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
            noteRefusal(ctx, fmt::format("start {} refused: {}", s.username, describe(r)));
            co_return false;
        }
        co_await sleepFor(Seconds(attempt));
    }
    co_return false;
}

// Sends every answer changed since the last acknowledged save, as the exam room does.
awaitable<bool> saveDirty(Context& ctx, Student& s, std::uint64_t& savesAcked,
                          std::uint64_t& answersAcked) {
    // Gathers the dirty answers, sends them in one request and settles the ledger by the reply.
    // The two counters are references held across the wait, so they must outlive the call; exam
    // day and closed loop pass different ones, which keeps their totals apart.
    json::array items;
    std::vector<std::pair<std::size_t, kb::SentValue>> sent;
    for (std::size_t i = 0; i < s.questions.size(); ++i) {
        const auto& q = s.questions[i];
        if (!q.dirty) continue;
        items.push_back(json::object{{"question_id", q.id}, {"selected_answer", q.current}});
        // Keeps the index, number and value as they go out, so the reply is settled against what
        // was sent and not against what the question holds by then.
        sent.push_back({i, kb::SentValue{q.currentSeq, q.current}});
    }
    // Nothing to send counts as saved: the result is true, yet no request goes out and no counter
    // moves.
    if (sent.empty()) co_return true;
    json::object body{{"session_id", s.sessionId}, {"answers", std::move(items)}};
    auto r =
        co_await s.http->request(verb::post, "/api/student/answers/save", json::serialize(body),
                                 "application/json", Route::SaveAnswers);
    if (r.ok()) {
        for (auto& [idx, v] : sent) {
            auto& l = s.ledger[idx];
            l.acked = true;
            l.ackedSeq = v.seq;
            l.ackedValue = std::move(v.value);
            // An answer changed again while the request was under way has a higher currentSeq. It
            // stays dirty and goes out with the next save.
            if (s.questions[idx].currentSeq == l.ackedSeq) s.questions[idx].dirty = false;
        }
        savesAcked++;
        answersAcked += sent.size();
        co_return true;
    }
    // No success came back, but the server may still have stored the values, for instance when
    // just the reply was lost. They are kept as possible values of the question, and the dirty
    // flags stay set.
    for (auto& [idx, v] : sent) rememberUnacked(s.ledger[idx], std::move(v));
    // The new login only prepares the next try. This save still reports false, and the caller's
    // next call sends the same answers again.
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
    // Counted before the request, while the acknowledged count rises after a good reply. The gap
    // between the two holds the reports whose fate is unknown or that were refused.
    s.violationsSent++;
    auto r = co_await s.http->request(verb::post, "/api/student/sessions/violation",
                                      json::serialize(body), "application/json", Route::Violation);
    if (r.ok()) s.violationsAcked++;
}

awaitable<void> finishExam(Context& ctx, Student& s) {
    json::object body{{"session_id", s.sessionId}};
    // Unlike the login and start loops this one does not look at ctx.stop, so a student already
    // working still gets a finish request after a stop.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto r = co_await s.http->request(verb::post, "/api/student/exams/finish",
                                          json::serialize(body), "application/json", Route::Finish);
        if (r.ok()) {
            s.finishAcked = true;
            co_return;
        }
        // A retry after an answer that never arrived may find the first finish applied.
        if (!r.transportError && r.body.find("selesai sebelumnya") != std::string::npos &&
            attempt > 1) {
            // Accepted from the second attempt on. On the first attempt the same text means that
            // something else ended the session, so it is not booked as this student's finish.
            s.finishAcked = true;
            co_return;
        }
        if (!r.transportError && r.status == 401) {
            ctx.relogins++;
            co_await login(ctx, *s.http, s.username, ctx.studentPassword);
            continue;
        }
        // Other answers below 500 are final and leave finishAcked unset; transport errors and 5xx
        // are tried again.
        if (!r.transportError && r.status < 500) co_return;
        co_await sleepFor(Seconds(attempt));
    }
}

// One student's exam day: log in and start at its moment in the window, then work.
awaitable<void> studentDay(Context& ctx, Student& s, Clock::time_point startAt) {
    // The spawner raises ctx.active and this destructor lowers it on every way out of the
    // coroutine, early returns and exceptions included. waitForActive would wait forever if one
    // path missed it.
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
    // The reply is not looked at: the request is there for the load a student's exam list puts on
    // the server.
    co_await s.http->request(
        verb::get,
        fmt::format("/api/student/exams?class_name={}&username={}", ctx.className, s.username), "",
        "", Route::StudentExams);
    bool started = co_await startExam(ctx, s);
    if (!started) {
        ctx.studentsFailed++;
        co_return;
    }
    ctx.studentsStarted++;

    const auto& o = ctx.opt;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(o.duration));
    // Turns a mean time between violations into a chance per save. With a save every 10 s and
    // violationEvery at 600, the chance is 10 / 600, about 0.017, or one report in 600 s on
    // average.
    double violationChance = o.violationEvery > 0 ? o.interval / o.violationEvery : 0;
    // The first save comes somewhere within the first interval, as pages load at different times.
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   Seconds(uniform(s.rng, 0.2, 1.0) * o.interval));
    while (!ctx.stop && next < end) {
        co_await sleepUntil(next);
        if (ctx.stop) break;
        // Changes between 1 and o.batch answers. o.batch is the divisor, so it must be at least 1.
        changeAnswers(s, 1 + static_cast<int>(s.rng() % static_cast<unsigned>(o.batch)));
        bool saved = co_await saveDirty(ctx, s, ctx.savesAcked, ctx.answersAcked);
        if (saved && uniform(s.rng, 0, 1) < violationChance) co_await reportViolation(s);
        // Counted from the planned time and not from the reply, so slow answers do not thin out
        // the load. An interval of 10 s gives steps of 9 to 11 s; if next is already past, the
        // following save goes out at once.
        next += std::chrono::duration_cast<Clock::duration>(
            Seconds(o.interval * uniform(s.rng, 0.9, 1.1)));
        // A failed save is retried sooner, like the page's next timer tick after an error.
        if (!saved) next = std::min(next, Clock::now() + std::chrono::seconds(1));
    }
    // Flushes what is still dirty before the finish, with up to three tries. The finish is sent
    // even if they all fail; the ledger then still shows the unacknowledged values.
    for (int i = 0; i < 3; ++i) {
        bool saved = co_await saveDirty(ctx, s, ctx.savesAcked, ctx.answersAcked);
        if (saved) break;
        co_await sleepFor(Seconds(1));
    }
    co_await finishExam(ctx, s);
}

// target is taken by value on purpose: the coroutine keeps running after startProctors has
// returned, and the district address passed to it is a temporary string.
awaitable<void> proctor(Context& ctx, kb::HttpClient& http, double phase, std::string target,
                        Route route) {
    // Proctors open the page at different moments; spread their polls over the period.
    co_await sleepFor(Seconds(phase * ctx.opt.poll));
    // As the page: the first poll asks since 0 (the whole list and its version), each later
    // one since the version of the last answer.
    std::int64_t version = 0;
    const char sep = target.find('?') == std::string::npos ? '?' : '&';
    while (ctx.scenarioRunning && !ctx.stop) {
        // The period runs from the start of one poll to the start of the next. A reply that takes
        // longer than the period is followed by the next poll at once, and one proctor does not
        // have two polls open.
        auto t0 = Clock::now();
        if (!ctx.opt.proctorChanges) {
            co_await http.request(verb::get, target, "", "", route);
        } else {
            auto reply = co_await http.request(
                verb::get, fmt::format("{}{}since={}", target, sep, version), "", "", route);
            if (reply.ok()) {
                const auto body = parseBody(gunzipped(reply.body));
                // A failed or unreadable reply leaves version as it was, so the next poll asks for
                // the same changes again and misses none.
                if (auto v = asInt(member(&body, "version"))) version = *v;
            }
        }
        auto next = t0 + std::chrono::duration_cast<Clock::duration>(Seconds(ctx.opt.poll));
        // Waits in slices of at most half a second, so the end of the scenario is noticed soon
        // even with a long poll period.
        while (ctx.scenarioRunning && !ctx.stop && Clock::now() < next)
            co_await sleepFor(std::min<Seconds>(Seconds(0.5), next - Clock::now()));
    }
}

// The district as a query value (spaces and the few other bytes a district name holds).
std::string queryValue(std::string_view text) {
    std::string out;
    // Works byte by byte: a space becomes %20, and a UTF-8 letter of two bytes becomes two
    // escapes. The bytes must be unsigned, as std::isalnum is undefined for negative values.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Server process watching and the restart

awaitable<void> sampler(Context& ctx) {
    // Runs beside all phases until ctx.stop is set. While it runs the I/O context has work left,
    // so every way out of runAll has to set the flag.
    while (!ctx.stop) {
        sampleServers(ctx);
        co_await sleepFor(Seconds(0.5));
    }
}

awaitable<void> progress(Context& ctx, Clock::time_point t0) {
    std::uint64_t lastRequests = 0;
    auto last = Clock::now();
    while (ctx.scenarioRunning && !ctx.stop) {
        // Twenty slices of half a second make one line about every 10 s, while the end of the
        // scenario is still noticed quickly.
        for (int i = 0; i < 20 && ctx.scenarioRunning && !ctx.stop; ++i)
            co_await sleepFor(Seconds(0.5));
        auto* p = ctx.recorder.phase;
        if (p == nullptr) continue;
        auto now = Clock::now();
        auto req = p->requests();
        // Divides by the time that really passed, since sleeps overrun on a busy loop and a fixed
        // 10 s would distort the rate.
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

awaitable<bool> waitHealthy(Context& ctx, Seconds limit) {
    // Waiting for the server to come up is not load: nothing here is recorded.
    Recorder quiet;
    // Declared before http, which is given it, so it is destroyed after the client.
    quiet.timeout = ctx.recorder.timeout;
    HttpClient http(ctx.io.get_executor(), ctx.endpoint, quiet);
    // The limit is checked between requests, so a request under way at the deadline can still run
    // to its own timeout.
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
        // The command has to print the pid as the first thing in its output, and it has to end by
        // itself, because pclose waits for it. The new server must therefore go on in the
        // background. If no number can be read, the pid stays 0, which restartServer reports as an
        // error.
        long v = 0;
        if (std::fscanf(p, "%ld", &v) == 1) pid = static_cast<pid_t>(v);
        pclose(p);
    }
    ctx.restartedPid = pid;
    // Has to come after restartedPid: restartServer reads the pid as soon as it sees this flag.
    ctx.restartCmdDone = true;
}

awaitable<void> restartServer(Context& ctx, Clock::time_point at) {
    // Short sleeps, so that a scenario ending before the restart time does not wait for it.
    while (Clock::now() < at && ctx.scenarioRunning && !ctx.stop)
        co_await sleepFor(std::min<Seconds>(Seconds(0.5), at - Clock::now()));
    if (ctx.stop || !ctx.scenarioRunning) co_return;
    // restartNode counts from 1. A 0 wraps to a huge index, fails the range test below and ends up
    // as "no server pid to stop".
    const auto index = static_cast<std::size_t>(ctx.opt.restartNode - 1);
    const pid_t victim = index < ctx.nodes.size() ? ctx.nodes[index].current() : 0;
    // Must come before kill: a pid of 0 would signal the load generator's own process group, and a
    // negative one a whole group or more.
    if (victim <= 0) {
        ctx.restartError = "no server pid to stop";
        co_return;
    }
    const char* signame = ctx.opt.restartSignal == SIGKILL ? "SIGKILL" : "SIGTERM";
    fmt::print(stderr, "restart: sending {} to server pid {}\n", signame, victim);
    auto t0 = Clock::now();
    // Set before the signal, so that requests broken by it already fall into the outage. Each
    // return from here on has to clear it again.
    ctx.recorder.outage = true;
    // A last reading while the process still exists; after its exit there is nothing left to read.
    ctx.monitor.sample(victim);
    kill(victim, ctx.opt.restartSignal);
    // 300 steps of 0.05 s are the 15 s named in the error below.
    for (int i = 0; i < 300 && !kb::processGone(victim); ++i) co_await sleepFor(Seconds(0.05));
    if (!kb::processGone(victim)) {
        ctx.restartError = fmt::format("server did not exit within 15 s of {}", signame);
        ctx.recorder.outage = false;
        co_return;
    }
    // popen and the reading of its output block, which on the I/O thread would halt the students
    // too. The thread must be joined before ctx.restartThread is destroyed, or the program
    // terminates.
    ctx.restartThread = std::thread([&ctx] { runRestartCommand(ctx); });
    // Up to 1200 steps of 0.05 s, so the command has 60 s to give its pid.
    for (int i = 0; i < 1200 && !ctx.restartCmdDone; ++i) co_await sleepFor(Seconds(0.05));
    if (!ctx.restartCmdDone || ctx.restartedPid <= 0) {
        ctx.restartError = "restart command gave no pid";
        ctx.recorder.outage = false;
        co_return;
    }
    // Appended, not replaced: the node's CPU time at the end of the phase is asked for over both
    // the old and the new process.
    ctx.nodes[index].pids.push_back(ctx.restartedPid);
    bool up = co_await waitHealthy(ctx, Seconds(60));
    ctx.recorder.outage = false;
    if (!up) {
        ctx.restartError = "server did not answer /api/health within 60 s of the restart";
        co_return;
    }
    // Covers the shutdown, the restart command and the wait for a healthy answer, counted from
    // just before the signal. waitHealthy pauses 0.1 s between tries, so the figure is no finer
    // than that.
    ctx.restartDowntime = Seconds(Clock::now() - t0).count();
    fmt::print(stderr, "restart: server pid {} serving again after {:.2f} s\n",
               ctx.nodes[index].current(), *ctx.restartDowntime);
}

// ---------------------------------------------------------------------------------------
// Phases

awaitable<void> waitForActive(Context& ctx) {
    while (ctx.active > 0) co_await sleepFor(Seconds(0.05));
}

awaitable<void> examDay(Context& ctx) {
    auto& o = ctx.opt;
    beginPhase(ctx, fmt::format("exam day: {} students, start window {:g} s, save every {:g} s, "
                                "{:g} s each, {} proctors + {} of one district",
                                o.students, o.window, o.interval, o.duration, ctx.proctors.size(),
                                ctx.districtProctors.size()));
    // Must be true before the proctors, the progress printer and the restart are spawned, since
    // they leave as soon as they see it false.
    ctx.scenarioRunning = true;
    // Lies slightly ahead, so that all coroutines are spawned before the first student is due.
    auto t0 = Clock::now() + std::chrono::milliseconds(200);
    auto ex = ctx.io.get_executor();
    std::mt19937_64 rng(o.seed ^ 0x5eed);
    int n = static_cast<int>(ctx.students.size());
    for (int i = 0; i < n; ++i) {
        // Cuts the window into n equal slots and puts each student at a random moment of his own.
        // With a 60 s window and 30 students, student 3 starts between 6 and 8 s. Arrivals are
        // thus even but not in step.
        double offset = o.window * (static_cast<double>(i) + uniform(rng, 0, 1)) / n;
        // Raised here and not inside studentDay, or waitForActive could see zero before the first
        // student has run.
        ctx.active++;
        kb::asio::co_spawn(
            ex,
            studentDay(ctx, *ctx.students[static_cast<std::size_t>(i)],
                       t0 + std::chrono::duration_cast<Clock::duration>(Seconds(offset))),
            kb::asio::detached);
    }
    // The monitoring page by default lists every session of every exam; the officers of one
    // district watch one exam.
    int proctorsRunning = 0;
    auto startProctors = [&](std::vector<std::unique_ptr<kb::HttpClient>>& list,
                             const std::string& target, Route route) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            proctorsRunning++;
            // Runs from 0 up to but not including 1: four proctors get 0, 0.25, 0.5 and 0.75 of
            // the poll period as their delay.
            double phase = static_cast<double>(i) / static_cast<double>(list.size());
            // The handler also runs after an exception, so the count still reaches zero. It refers
            // to a local of examDay, which therefore must not return before the count is zero.
            kb::asio::co_spawn(ex, proctor(ctx, *list[i], phase, target, route),
                               [&proctorsRunning](std::exception_ptr) { proctorsRunning--; });
        }
    };
    startProctors(ctx.proctors, "/api/admin/monitoring", Route::Monitoring);
    startProctors(ctx.districtProctors,
                  fmt::format("/api/admin/monitoring?exam_id={}&cabang={}", ctx.examId,
                              queryValue(o.proctorDistrict)),
                  Route::MonitoringRegion);
    kb::asio::co_spawn(ex, progress(ctx, t0), kb::asio::detached);
    if (o.restartAt > 0)
        kb::asio::co_spawn(ex,
                           restartServer(ctx, t0 + std::chrono::duration_cast<Clock::duration>(
                                                       Seconds(o.restartAt))),
                           kb::asio::detached);
    co_await waitForActive(ctx);
    // Lowered once the last student is done. The phase is closed only after the proctors have left
    // too, so their last polls are still booked to it.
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
        // Sends the next save as soon as the last is answered, without think time, so the rate is
        // set by how fast the server replies.
        changeAnswers(s, ctx.opt.batch);
        bool ok = co_await saveDirty(ctx, s, ctx.closedSavesAcked, ctx.closedAnswersAcked);
        // Keeps a client from spinning when requests fail at once, as they do while the server is
        // down.
        if (!ok) co_await sleepFor(Seconds(0.2));
    }
}

awaitable<bool> prepareClient(Context& ctx, Student& s) {
    bool in = co_await login(ctx, *s.http, s.username, ctx.studentPassword);
    if (!in) co_return false;
    bool started = co_await startExam(ctx, s);
    // A client without questions must be kept out: changeAnswers would change nothing, saveDirty
    // would return true without a request, and closedClient would loop without ever giving up the
    // I/O thread.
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
        // Tops up to at most rampConcurrency logins in flight; the outer loop looks again every 20
        // ms.
        while (next < ctx.closed.size() && inFlight < o.rampConcurrency) {
            inFlight++;
            Student* s = ctx.closed[next++].get();
            // If prepareClient throws, ok arrives as false, so the student is counted as done but
            // not as usable.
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
    // The time really taken, not the configured one: a request open at the end is still waited for
    // and its save counted, so the window runs a little longer.
    ctx.closedSeconds = Seconds(Clock::now() - start).count();
    endPhase(ctx);

    beginPhase(ctx, "closed loop: finishing");
    // Finishes go out under the same limit as the logins, through ctx.active, which finishClient
    // lowers.
    for (auto* s : usable) {
        ctx.active++;
        kb::asio::co_spawn(ex, finishClient(ctx, *s), kb::asio::detached);
        while (ctx.active >= o.rampConcurrency) co_await sleepFor(Seconds(0.01));
    }
    co_await waitForActive(ctx);
    endPhase(ctx);
}

// Controls the whole run: sampler, setup, then exam day and closed loop one after the other, since
// the recorder holds one phase at a time.
awaitable<void> runAll(Context& ctx) {
    kb::asio::co_spawn(ctx.io.get_executor(), sampler(ctx), kb::asio::detached);
    beginPhase(ctx, "setup (roster import, bank, questions, exam)");
    bool ok = co_await setup(ctx);
    endPhase(ctx);
    if (!ok) {
        ctx.setupFailed = true;
        // Without this the sampler would go on and keep the I/O context from running dry.
        ctx.stop = true;
        co_return;
    }
    auto& o = ctx.opt;
    // A fallback for when no node is known yet: the process listening on the port becomes the
    // single node, with an empty address.
    if (ctx.nodes.empty()) {
        if (pid_t pid = findListeningPid(o.port); pid > 0) ctx.nodes.push_back({"", {pid}});
    }
    if (ctx.nodes.empty())
        fmt::print(stderr, "no server pid found for port {}: RSS is not watched\n", o.port);
    // Asks the server process for its database path only if neither a path nor a URL was given, so
    // explicit options win.
    if (o.dbPath.empty() && o.dbUrl.empty() && !ctx.nodes.empty())
        o.dbPath = serverDbPath(ctx.nodes.front().current());
    // Tested before any load starts, so a run whose restart has no target ends here and not in the
    // middle of the exam day.
    if (o.restartAt > 0 && static_cast<std::size_t>(o.restartNode) > ctx.nodes.size()) {
        fmt::print(stderr, "--restart-at needs the server pid (--server-pid)\n");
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
}  // namespace kavaro::bench
