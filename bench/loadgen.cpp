// kavaro_loadgen: an exam day against a running server.
//
// Builds its own roster, bank and exam through the API, then lets N students log in and
// start within a window, save changed answers every few seconds, report a violation now and
// then and finish, while M proctors poll the monitoring list of every exam and R officers of
// one district poll the exam's list. Optionally a closed loop of K
// clients saves as fast as the server answers, a raw SQLite run measures what the engine
// alone manages, and the server (or one node of several behind a proxy) is stopped mid-run
// and started again. Afterwards every acknowledged answer is looked up in the server's
// database (its SQLite file, or PostgreSQL through libpq).
//
// One thread and asynchronous I/O: thousands of students cost sockets and a few kilobytes
// each, not threads, so the generator leaves the machine to the server.
#include <fmt/core.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "loadgen/report.hpp"
#include "loadgen/scenario.hpp"

namespace kb = kavaro::bench;
using kb::Clock;
using kb::Context;
using kb::Options;
using kb::Seconds;

namespace {

// Written to stderr, as are the messages about bad options. main prints it whenever parseOptions
// returns false, so --help also ends with exit code 2.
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
  --proctors N           staff sessions polling the default monitoring list (2)
  --region-proctors N    officer sessions of one district polling the exam's list (0)
  --proctor-region TEXT  their district (Kota Semarang); students spread over 10 districts
  --proctor-gzip 0|1     proctors send Accept-Encoding: gzip, deflate as browsers do (1)
  --proctor-changes 0|1  proctors ask for the changes since their last list, as the page does (1)
  --poll S               monitoring poll period (5)
  --violation-every S    mean seconds between violations of one student, 0 for none (120)
  --closed K             closed-loop clients saving back to back, 0 to skip (0)
  --closed-seconds T     length of the closed loop (30)
  --raw-seconds R        raw SQLite reference length, 0 to skip (10)
  --raw-dir DIR          where the raw reference puts its temporary file ($TMPDIR or /tmp)
  --raw-sync normal|full the raw reference's synchronous setting (normal)
  --server-pid PID[=ADDR] server process for RSS/CPU (found by the listening port when
                         absent); repeat for each node behind a proxy, with the address the
                         proxy names it by in its X-Upstream-Addr answer header
  --db-pid PID           database server's parent process (PostgreSQL's postmaster) for its CPU
  --db PATH              server's SQLite file for the check (found from the server process)
  --db-url URL           check through libpq instead (the servers' DATABASE_URL)
  --restart-at S         stop a server S seconds into the scenario, then restart it
  --restart-cmd CMD      shell command that starts the server again and prints its pid
  --restart-node N       which --server-pid the restart stops (1)
  --restart-signal TERM|KILL  how it is stopped (TERM)
  --import-chunk N       students per CSV import request (500)
  --timeout S            per-request timeout (30)
  --ramp N               closed-loop logins in flight at once (32)
  --json FILE            also write the figures as JSON
  --seed N               random seed (time-based)
  --median FILE...       print the median of the key figures of earlier --json outputs
)",
        stderr);
}

// Reads argv as name and value pairs into o. A repeated option overwrites its earlier value,
// except --server-pid, which adds one entry each time. On false, o may be half filled and must not
// be used for a run.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") return false;
        if (a == "--median") {
            // Takes the whole rest of the command line as file names, so --median has to come
            // last. It returns before the floors below are applied, and an empty list counts as
            // wrong usage.
            o.medianOf.assign(argv + i + 1, argv + argc);
            return !o.medianOf.empty();
        }
        if (i + 1 >= argc) {
            fmt::print(stderr, "missing value for {}\n", a);
            return false;
        }
        // The next word is the value whatever it looks like: in "--port --seed" the text "--seed"
        // goes to std::stoi, which throws, and the user sees a bad value for --port.
        std::string v = argv[++i];
        // std::stoi, std::stod and their kin throw invalid_argument or out_of_range. Both derive
        // from std::exception, so one handler turns any of them into a message naming the option
        // and its value.
        try {
            if (a == "--host")
                o.host = v;
            else if (a == "--port")
                o.port = static_cast<std::uint16_t>(std::stoi(v));
            else if (a == "--admin-user")
                o.adminUser = v;
            else if (a == "--admin-password-env")
                o.adminPasswordEnv = v;
            else if (a == "--students")
                o.students = std::stoi(v);
            else if (a == "--window")
                o.window = std::stod(v);
            else if (a == "--interval")
                o.interval = std::stod(v);
            else if (a == "--duration")
                o.duration = std::stod(v);
            else if (a == "--batch")
                o.batch = std::stoi(v);
            else if (a == "--questions")
                o.questions = std::stoi(v);
            else if (a == "--proctors")
                o.proctors = std::stoi(v);
            else if (a == "--region-proctors")
                o.districtProctors = std::stoi(v);
            else if (a == "--proctor-region")
                o.proctorDistrict = v;
            else if (a == "--proctor-gzip")
                o.proctorGzip = std::stoi(v) != 0;
            else if (a == "--proctor-changes")
                o.proctorChanges = std::stoi(v) != 0;
            else if (a == "--poll")
                o.poll = std::stod(v);
            else if (a == "--violation-every")
                o.violationEvery = std::stod(v);
            else if (a == "--closed")
                o.closedClients = std::stoi(v);
            else if (a == "--closed-seconds")
                o.closedSeconds = std::stod(v);
            else if (a == "--raw-seconds")
                o.rawSeconds = std::stod(v);
            else if (a == "--raw-dir")
                o.rawDir = v;
            else if (a == "--raw-sync")
                o.rawFullSync = v == "full";
            else if (a == "--server-pid") {
                // Splits at the first '='. Text such as 4711=n1 gives pid 4711 and address n1;
                // without '=' eq is npos, substr(0, npos) is the whole text, and the address stays
                // empty.
                auto eq = v.find('=');
                o.servers.push_back({static_cast<pid_t>(std::stol(v.substr(0, eq))),
                                     eq == std::string::npos ? "" : v.substr(eq + 1)});
            } else if (a == "--db-pid")
                o.dbPid = static_cast<pid_t>(std::stol(v));
            else if (a == "--db")
                o.dbPath = v;
            else if (a == "--db-url")
                o.dbUrl = v;
            else if (a == "--restart-node")
                o.restartNode = std::stoi(v);
            else if (a == "--restart-signal") {
                // Thrown by hand so that a wrong signal name takes the same path as a number that
                // does not parse.
                if (v != "TERM" && v != "KILL") throw std::invalid_argument(v);
                o.restartSignal = v == "KILL" ? SIGKILL : SIGTERM;
            } else if (a == "--restart-at")
                o.restartAt = std::stod(v);
            else if (a == "--restart-cmd")
                o.restartCmd = v;
            else if (a == "--import-chunk")
                o.importChunk = std::stoi(v);
            else if (a == "--timeout")
                o.timeout = std::stod(v);
            else if (a == "--ramp")
                o.rampConcurrency = std::stoi(v);
            else if (a == "--json")
                o.jsonOut = v;
            else if (a == "--seed")
                o.seed = std::stoull(v);
            else {
                // Reached only after a value was taken, so an unknown option standing last is
                // reported as missing its value instead.
                fmt::print(stderr, "unknown option {}\n", a);
                return false;
            }
        } catch (const std::exception&) {
            fmt::print(stderr, "bad value for {}: {}\n", a, v);
            return false;
        }
    }
    // Values that are too small are raised to a floor, not refused: --interval 0 becomes 0.2 s,
    // --poll 0.1 becomes 0.5 s and --batch 0 becomes 1. This happens after the loop, so the order
    // of the options does not matter.
    o.batch = std::max(1, o.batch);
    o.restartNode = std::max(1, o.restartNode);
    o.questions = std::max(1, o.questions);
    o.importChunk = std::max(1, o.importChunk);
    o.rampConcurrency = std::max(1, o.rampConcurrency);
    o.interval = std::max(0.2, o.interval);
    o.poll = std::max(0.5, o.poll);
    // Checked before the run begins, because a server stopped halfway with no command to bring it
    // back would spoil everything measured after it.
    if (o.restartAt > 0 && o.restartCmd.empty()) {
        fmt::print(stderr, "--restart-at needs --restart-cmd\n");
        return false;
    }
    return true;
}

// Every simulated browser holds its own socket (a student, a proctor or an officer, plus
// the setup's few), so the soft limit of 1,024, or a hard limit of 20,000, refuses part of
// a large run before the server sees it. Raise the hard limit too where the process may
// (root), and say so when the run cannot get what it needs.
void raiseFileLimit(const Options& o) {
    // One descriptor for each client and 256 to spare: 3000 students, no closed loop, 2 proctors
    // and no officers need 3258. The first cast makes the whole sum unsigned, in the type the
    // limits use.
    const rlim_t need =
        static_cast<rlim_t>(o.students) + o.closedClients + o.proctors + o.districtProctors + 256;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    if (rl.rlim_max < need) {
        // Sets the soft and the hard limit together. Without the privilege the call fails and
        // leaves both as they were, and the code below settles for the present hard limit.
        rlimit raised{need, need};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    }
    // Raising the soft limit up to the hard one needs no privilege. When the hard limit already
    // covers the need, this is the whole job and no warning follows.
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < need)
        fmt::print(stderr,
                   "warning: open-file limit {} is below the {} this run needs; "
                   "raise it (ulimit -Hn) or the run refuses connections itself\n",
                   rl.rlim_cur, need);
}

}  // namespace

// Settles options, address, password and seed first, then runs the raw reference, then the
// scenario on ctx.io, and reports last. Exit code 2 means wrong usage or a failed setup; otherwise
// the code comes from printMedians or report.
int main(int argc, char** argv) {
    Context ctx;
    if (!parseOptions(argc, argv, ctx.opt)) {
        usage();
        return 2;
    }
    auto& o = ctx.opt;
    // Medians need only the earlier JSON files, so this branch comes before the checks of address
    // and password.
    if (!o.medianOf.empty()) return kb::printMedians(o.medianOf);
    boost::system::error_code ec;
    // make_address reads a literal address and looks up no names, so "localhost" is refused with
    // the same message as an address outside the loopback range.
    auto addr = kb::asio::ip::make_address(o.host, ec);
    if (ec || !addr.is_loopback()) {
        fmt::print(stderr, "--host must be a loopback address (127.0.0.0/8 or ::1), got {}\n",
                   o.host);
        return 2;
    }
    ctx.endpoint = kb::tcp::endpoint(addr, o.port);
    // A variable that is set but empty counts as missing. A run of the raw reference alone, with
    // no students and no closed-loop clients, talks to no server and goes on without a password.
    if (const char* pw = std::getenv(o.adminPasswordEnv.c_str()); pw && *pw) {
        ctx.adminPassword = pw;
    } else if (o.students > 0 || o.closedClients > 0) {
        fmt::print(stderr, "set {} to the password of {}\n", o.adminPasswordEnv, o.adminUser);
        return 2;
    }
    // Seed 0 means "take the clock". The chosen number is stored back in the options, so the raw
    // reference below is given the same seed as the generator here.
    if (o.seed == 0) o.seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    std::mt19937_64 rng(o.seed);
    // The id goes into the class name, which keeps the data of several runs apart in one database.
    // The alphabets here leave out characters that are easily confused, such as 0 and o or 1 and
    // l.
    ctx.runId = "lg" + kb::randomText(rng, "abcdefghijkmnpqrstuvwxyz23456789", 5);
    ctx.className = "BEBAN-" + ctx.runId;
    ctx.studentPassword =
        kb::randomText(rng, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789", 16);
    ctx.token = kb::randomText(rng, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 6);
    // Seconds become whole milliseconds with a floor of one second: 2.5 gives 2500 ms and 0.5
    // gives 1000 ms. HttpClient reads this value before each connect and each request.
    ctx.recorder.timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::max(1.0, o.timeout) * 1000));
    // Has to come before the first client connects, because a socket beyond the limit fails to
    // open and would be counted as a failure of the run.
    raiseFileLimit(o);

    // Without --server-pid the server is looked up by its port once it answers (setup).
    for (const auto& sv : o.servers) ctx.nodes.push_back({sv.addr, {sv.pid}});

    // Blocks until it is done, and the event loop has not started yet, so the reference does not
    // share the machine with this run's own load.
    if (o.rawSeconds > 0) {
        kb::RawReferenceOptions ro;
        if (!o.rawDir.empty())
            ro.dir = o.rawDir;
        else if (const char* t = std::getenv("TMPDIR"); t && *t)
            ro.dir = t;
        else
            ro.dir = "/tmp";
        ro.seconds = o.rawSeconds;
        ro.batch = o.batch;
        // At least 500 sessions, more when the run itself is larger: 3000 students give 3000,
        // while no students and 64 closed-loop clients give 500.
        ro.sessions = std::max({500, o.students, o.closedClients});
        ro.questions = o.questions;
        ro.seed = o.seed;
        ro.fullSync = o.rawFullSync;
        fmt::print(stderr, "raw SQLite reference: {:g} s in {}\n", o.rawSeconds, ro.dir);
        // A failure here does not end the run. Its text is kept for the report, ctx.raw stays
        // empty, and the comparisons with raw SQLite are then left out.
        auto r = kb::runRawReference(ro);
        if (r)
            ctx.raw = std::move(*r);
        else
            ctx.rawError = r.error().message;
    }

    // Ctrl-C sets a flag and leaves the loop running, so open work can end and the report still
    // follows. The handler also runs with an error set when signals.cancel() ends the wait, and
    // must do nothing then.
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
    // Stronger than the interrupt: io.stop() makes run() return with coroutines still suspended,
    // so the completion handler of runAll does not run and main goes on with what was recorded so
    // far.
    watchdog.async_wait([&ctx](const boost::system::error_code& e) {
        if (e) return;
        fmt::print(stderr, "run exceeded its time bound: stopping\n");
        ctx.stop = true;
        ctx.io.stop();
    });

    if (o.students > 0 || o.closedClients > 0) {
        // The completion handler runs when runAll ends, normally or by an exception. It must
        // cancel the signal wait and the watchdog, because io.run() returns only when no work is
        // left and would otherwise sit until the time bound.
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
    // The restart thread may outlast the event loop. It is joined before the report reads ctx, and
    // destroying a std::thread that is still joinable would terminate the process.
    if (ctx.restartThread.joinable()) ctx.restartThread.join();
    // After a failed setup the recorded phases are still printed, since they show which requests
    // failed, but no stored answers are checked and no targets are judged.
    if (ctx.setupFailed) {
        for (auto& p : ctx.phases) kb::printPhase(*p);
        return 2;
    }
    return report(ctx);
}
