// The report at the end of a run, the stored-answer check, and the median of several runs.
#include <fmt/core.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "loadgen/json_util.hpp"
#include "loadgen/pg_checks.hpp"
#include "loadgen/scenario.hpp"

namespace kavaro::bench {

using asio::awaitable;
using http::verb;

// ---------------------------------------------------------------------------------------
// Report

struct Verdict {
    // Keyed by the name of the check, so each check needs its own name or it replaces the earlier
    // entry in the JSON.
    json::object targets;
    bool allMet = true;
    void check(const std::string& name, bool met, const std::string& figure) {
        fmt::print("  [{}] {}: {}\n", met ? "met" : "MISSED", name, figure);
        targets[name] = json::object{{"met", met}, {"figure", figure}};
        allMet = allMet && met;
    }
};

// Joins the students and the closed-loop clients into one list for the database check. The entries
// point at the ledgers inside ctx, so ctx must outlive the list and its clients must stay in
// place.
std::vector<kb::SessionLedger> ledgers(const Context& ctx) {
    std::vector<kb::SessionLedger> out;
    for (const auto* list : {&ctx.students, &ctx.closed})
        for (const auto& s : *list) {
            // Clients without a positive session id started no exam session, so there is nothing
            // to look up for them.
            if (s->sessionId <= 0) continue;
            out.push_back(
                {s->sessionId, &s->ledger, s->violationsAcked, s->violationsSent, s->finishAcked});
        }
    return out;
}

// Prints each section and collects the same figures in out for the JSON file. The return value
// speaks for the stored answers: 0 when they were checked and complete, 1 when they were not.
// Missed targets are printed and recorded but do not change it.
int report(Context& ctx) {
    json::object out;
    const auto& o = ctx.opt;
    out["run_id"] = ctx.runId;
    out["options"] = json::object{{"students", o.students},
                                  {"window_s", o.window},
                                  {"interval_s", o.interval},
                                  {"duration_s", o.duration},
                                  {"batch", o.batch},
                                  {"questions", o.questions},
                                  {"proctors", o.proctors},
                                  {"region_proctors", o.districtProctors},
                                  {"proctor_region", o.proctorDistrict},
                                  {"proctor_gzip", o.proctorGzip},
                                  {"closed_clients", o.closedClients},
                                  {"closed_s", o.closedSeconds},
                                  {"raw_s", o.rawSeconds},
                                  {"raw_sync", o.rawFullSync ? "full" : "normal"},
                                  {"restart_at_s", o.restartAt}};

    // Stays 0 when the reference was skipped or failed. Later parts test for that before they
    // divide by it or judge against it.
    double rawTps = 0;
    if (ctx.raw) {
        auto& raw = *ctx.raw;
        auto lat = kb::summarize(raw.latencyUs);
        rawTps = raw.seconds > 0 ? static_cast<double>(raw.transactions) / raw.seconds : 0;
        fmt::print("\n== raw SQLite reference (one connection, WAL, synchronous {}) ==\n",
                   o.rawFullSync ? "FULL" : "NORMAL");
        fmt::print(
            "{} transactions of {} answers in {:.1f} s = {:.0f} transactions/s ({:.0f} "
            "answers/s); per transaction p50 {:.3f} ms, p99 {:.3f} ms\n",
            raw.transactions, o.batch, raw.seconds, rawTps,
            static_cast<double>(raw.answers) / std::max(raw.seconds, 1e-9), lat.p50Ms, lat.p99Ms);
        out["raw_reference"] = json::object{{"transactions", raw.transactions},
                                            {"seconds", raw.seconds},
                                            {"transactions_per_s", rawTps},
                                            {"p50_ms", lat.p50Ms},
                                            {"p99_ms", lat.p99Ms}};
    } else if (!ctx.rawError.empty()) {
        fmt::print("\nraw SQLite reference failed: {}\n", ctx.rawError);
    }

    // A run of the raw reference alone ends here, so it writes its JSON itself. It succeeds if the
    // reference produced a result.
    if (o.students == 0 && o.closedClients == 0) {
        if (!o.jsonOut.empty()) std::ofstream(o.jsonOut) << json::serialize(out) << "\n";
        return ctx.raw ? 0 : 1;
    }

    json::array phases;
    for (auto& p : ctx.phases) {
        kb::printPhase(*p);
        phases.push_back(kb::phaseToJson(*p));
    }
    out["phases"] = std::move(phases);

    fmt::print("\n== students ==\n");
    if (o.students > 0)
        fmt::print(
            "started {}/{}, failed to start {}, re-logins {}, saves acknowledged {} ({} "
            "answers)\n",
            ctx.studentsStarted, o.students, ctx.studentsFailed, ctx.relogins, ctx.savesAcked,
            ctx.answersAcked);
    out["students"] = json::object{{"started", ctx.studentsStarted},
                                   {"failed", ctx.studentsFailed},
                                   {"relogins", ctx.relogins},
                                   {"saves_acked", ctx.savesAcked},
                                   {"answers_acked", ctx.answersAcked}};
    if (ctx.monitoringMissing)
        fmt::print("proctors: none ran, the server answers 404 on GET /api/admin/monitoring\n");
    out["proctors_ran"] = static_cast<std::int64_t>(ctx.proctors.size());
    out["region_proctors_ran"] = static_cast<std::int64_t>(ctx.districtProctors.size());
    out["monitoring_route_missing"] = ctx.monitoringMissing;

    double closedRate = 0;
    // This is the measured length of the loop, not the requested one in the options, and it is 0
    // when no loop ran. 6000 saves in 30 s give 200 saves/s; against 1000 raw transactions/s that
    // is 20.0%.
    if (ctx.closedSeconds > 0) {
        closedRate = static_cast<double>(ctx.closedSavesAcked) / ctx.closedSeconds;
        fmt::print(
            "closed loop: {} saves acknowledged in {:.1f} s = {:.0f} saves/s ({:.0f} "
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

    // The monitor counts in KB, so 307200 KB are 300 MB, which just misses the target below
    // because that asks for less than 300.
    double peakMb = static_cast<double>(ctx.monitor.peakRssKb()) / 1024.0;
    fmt::print("\n== server process ==\n");
    if (ctx.monitor.peakRssKb() > 0)
        fmt::print(
            "peak RSS {:.1f} MB (VmHWM and 0.5 s VmRSS samples), up to {} threads, CPU "
            "{:.1f} s\n",
            peakMb, ctx.monitor.maxThreads(), ctx.monitor.cpuSeconds());
    else
        fmt::print("not watched (no server pid)\n");
    if (o.restartAt > 0) {
        if (ctx.restartDowntime)
            fmt::print("restart: serving again {:.2f} s after the stop signal\n",
                       *ctx.restartDowntime);
        else
            fmt::print("restart: {}\n",
                       ctx.restartError.empty() ? "did not happen" : ctx.restartError);
        // Present only when a restart was asked for; a downtime of -1 means the server was not
        // seen serving again.
        out["restart"] = json::object{{"downtime_s", ctx.restartDowntime.value_or(-1)},
                                      {"error", ctx.restartError}};
    }
    out["server"] = json::object{{"peak_rss_mb", peakMb},
                                 {"max_threads", ctx.monitor.maxThreads()},
                                 {"cpu_s", ctx.monitor.cpuSeconds()}};

    rusage ru{};
    // ru_maxrss is in KB on Linux, hence the division by 1024 below.
    getrusage(RUSAGE_SELF, &ru);
    double selfCpu = kb::selfCpuSeconds();
    fmt::print("load generator: CPU {:.1f} s in all (raw reference included), peak RSS {:.1f} MB\n",
               selfCpu, static_cast<double>(ru.ru_maxrss) / 1024.0);
    out["loadgen"] = json::object{{"cpu_s", selfCpu}, {"peak_rss_mb", ru.ru_maxrss / 1024.0}};

    int rc = 0;
    std::optional<kb::VerifyReport> ver;
    auto sessions = ledgers(ctx);
    fmt::print("\n== stored answers ==\n");
    // Without a single session nothing was shown about stored answers, so a run that asked for
    // clients fails here.
    if (sessions.empty()) {
        fmt::print("not checked: no exam session was started\n");
        rc = o.students > 0 || o.closedClients > 0 ? 1 : 0;
    } else if (o.dbPath.empty() && o.dbUrl.empty()) {
        fmt::print("not checked: no database (give --db, --db-url or --server-pid)\n");
        rc = 1;
    } else {
        // When both a URL and a file are known, the URL decides.
        auto r = o.dbUrl.empty() ? kb::verifyDatabase(o.dbPath, sessions)
                                 : kb::verifyPostgres(o.dbUrl, sessions);
        if (!r) {
            fmt::print("check failed: {}\n", r.error().message);
            rc = 1;
        } else {
            ver = *r;
            fmt::print(
                "sessions {}; acknowledged answers {}: stored {}, LOST {}, overwritten by "
                "an older unacknowledged save {}; unacknowledged saves that landed {}\n",
                ver->sessions, ver->answersAcked, ver->answersStored, ver->answersLost,
                ver->staleOverwrites, ver->unackedApplied);
            fmt::print("violations acknowledged {}, rows stored {}, sessions short of rows {}\n",
                       ver->violationsAcked, ver->violationsStored, ver->violationsMissing);
            fmt::print("finishes acknowledged {}: completed in the database {}, with a result {}\n",
                       ver->finishAcked, ver->completedInDb, ver->resultsInDb);
            for (const auto& e : ver->examples) fmt::print("  lost: {}\n", e);
            // Lost answers, stale overwrites and missing violation rows fail the run.
            // Unacknowledged saves that landed do not: a save can be stored although its answer
            // never reached the client.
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
    // Only the exam-day phase has error and latency targets; setup and closed-loop phases are
    // passed over.
    for (auto& p : ctx.phases) {
        if (!p->name.starts_with("exam day")) continue;
        // Students who never got started count as errors too: 2 failed requests and 1 such student
        // make 3.
        std::uint64_t errors = p->errors() + static_cast<std::uint64_t>(ctx.studentsFailed);
        v.check("exam day: zero errors", errors == 0, fmt::format("{} errors", errors));
        // The exam's routes against 250 ms; the proctors' lists, which grow with the roster,
        // against 1 s; a student's wait to log in, which a storm queues, against 5 s.
        auto isMonitoring = [](Route r) {
            return r == Route::Monitoring || r == Route::MonitoringRegion;
        };
        auto isLogin = [](Route r) {
            return r == Route::Login || r == Route::LoginQueued || r == Route::LoginUntilIn;
        };
        // Judged only when at least one login was measured, since an empty sample has no
        // meaningful p99.
        if (auto lat =
                kb::summarize(p->routes[static_cast<std::size_t>(Route::LoginUntilIn)].latencyUs);
            lat.count > 0)
            v.check("exam day: login p99 under 5 s (first try until in)", lat.p99Ms < 5000.0,
                    fmt::format("p99 {:.1f} ms", lat.p99Ms));
        // Two passes over the same routes, first the exam's own and then the monitoring lists,
        // each looking for the slowest p99 and judging it against its own limit.
        for (const bool monitoring : {false, true}) {
            double worst = 0;
            std::string worstRoute = "-";
            for (std::size_t i = 0; i < kb::kRouteCount; ++i) {
                const auto route = static_cast<Route>(i);
                // Connecting is not a server route and logins have their own target above. The
                // last comparison keeps just the half of the routes that this pass is about.
                if (route == Route::Connect || isLogin(route) || isMonitoring(route) != monitoring)
                    continue;
                auto lat = kb::summarize(p->routes[i].latencyUs);
                // Routes without samples are ignored. With p99 values of 40, 180 and 90 ms the
                // pass ends at 180 together with that route's name, so the printed figure tells
                // where to look.
                if (lat.count > 0 && lat.p99Ms > worst) {
                    worst = lat.p99Ms;
                    worstRoute = std::string(kb::routeName(route));
                }
            }
            // Without samples worst is still 0 and would read as a target met, so the check is
            // dropped instead.
            if (monitoring && worstRoute == "-") continue;  // no proctors ran
            v.check(monitoring ? "exam day: monitoring p99 under 1 s"
                               : "exam day: p99 under 250 ms on every exam route",
                    worst < (monitoring ? 1000.0 : 250.0),
                    fmt::format("worst p99 {:.1f} ms ({})", worst, worstRoute));
        }
    }
    if (ver) {
        // A stale overwrite counts as lost here, because the answer the student was told is saved
        // is no longer the one in the database.
        v.check("no acknowledged answer lost", ver->answersLost + ver->staleOverwrites == 0,
                fmt::format("{} lost", ver->answersLost + ver->staleOverwrites));
    }
    if (o.students > 0 && ctx.monitor.peakRssKb() > 0)
        v.check("server RSS under 300 MB", peakMb < 300.0, fmt::format("{:.1f} MB", peakMb));
    // Needs both measurements. With 4000 raw transactions/s the save route has to reach 1000
    // saves/s.
    if (ctx.closedSeconds > 0 && rawTps > 0)
        v.check("closed-loop saves at least 25% of raw SQLite", closedRate >= 0.25 * rawTps,
                fmt::format("{:.1f}%", 100.0 * closedRate / rawTps));
    // Both parts matter: no re-logins alone would also be true if the server never came back, so a
    // measured downtime is required as well.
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

// ---------------------------------------------------------------------------------------
// Median of several runs (the figures a closing note quotes)

double numberAt(const json::value* v) {
    // Gives NaN for a missing or mistyped member, which the caller treats as "no figure in this
    // run". Doubles are tested first because asInt would cut 0.82 down to 0. A bool counts as 1 or
    // 0.
    if (v == nullptr) return std::nan("");
    if (const auto* d = v->if_double()) return *d;
    if (auto i = asInt(v)) return static_cast<double>(*i);
    if (const auto* b = v->if_bool()) return *b ? 1 : 0;
    return std::nan("");
}

// Builds a table with one row per figure and one value per file, then prints the median beside the
// single values. A file that is not a report ends the call with 2 before anything of the table is
// printed.
int printMedians(const std::vector<std::string>& files) {
    // A vector and not a map, so the rows keep the order in which the figures were first added.
    std::vector<std::pair<std::string, std::vector<double>>> figures;
    auto add = [&figures](const std::string& name, std::size_t run, double v) {
        auto it = std::find_if(figures.begin(), figures.end(),
                               [&](const auto& f) { return f.first == name; });
        if (it == figures.end()) {
            figures.push_back({name, {}});
            it = figures.end() - 1;
        }
        // Fills the runs that lacked this figure: one first seen in the third file becomes NaN,
        // NaN, value. A second value for the same run replaces the first.
        it->second.resize(std::max(it->second.size(), run + 1), std::nan(""));
        it->second[run] = v;
    };
    for (std::size_t run = 0; run < files.size(); ++run) {
        std::ifstream in(files[run]);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto v = parseBody(text);
        // A file that cannot be opened gives empty text, which parseBody turns into null, so it
        // ends here with the same message as damaged JSON.
        if (!v.is_object()) {
            fmt::print(stderr, "{}: not a load-generator JSON report\n", files[run]);
            return 2;
        }
        add("raw SQLite transactions/s", run,
            numberAt(member(member(&v, "raw_reference"), "transactions_per_s")));
        if (const auto* ph = member(&v, "phases"); ph && ph->is_array()) {
            for (const auto& p : ph->get_array()) {
                auto name = asString(member(&p, "name"));
                // Reduces the phase name to a fixed tag, so runs with other settings in their
                // names still share a row. Closed-loop phases whose name lacks "saving" get no tag
                // and are left out.
                std::string tag =
                    name.starts_with("exam day") ? "exam day"
                    : name.starts_with("closed loop:") && name.find("saving") != std::string::npos
                        ? "closed loop"
                        : "";
                if (tag.empty()) continue;
                add(tag + ": errors", run, numberAt(member(&p, "errors")));
                add(tag + ": server CPU s", run, numberAt(member(&p, "server_cpu_seconds")));
                add(tag + ": load generator CPU s", run,
                    numberAt(member(&p, "loadgen_cpu_seconds")));
                if (const auto* routes = member(&p, "routes"); routes && routes->is_object())
                    for (const auto& [route, r] : routes->get_object()) {
                        add(fmt::format("{}: {} p50 ms", tag, std::string_view(route)), run,
                            numberAt(member(&r, "p50_ms")));
                        add(fmt::format("{}: {} p95 ms", tag, std::string_view(route)), run,
                            numberAt(member(&r, "p95_ms")));
                        add(fmt::format("{}: {} p99 ms", tag, std::string_view(route)), run,
                            numberAt(member(&r, "p99_ms")));
                        // Only large answers, from 16 KB on, get a size row: 24576 bytes show as
                        // 24. A missing member is NaN, the comparison is false, and no row is
                        // added.
                        if (const double bytes = numberAt(member(&r, "mean_body_bytes"));
                            bytes >= 16 * 1024)
                            add(fmt::format("{}: {} KB per answer", tag, std::string_view(route)),
                                run, bytes / 1024);
                    }
            }
        }
        add("closed loop saves/s", run, numberAt(member(member(&v, "closed_loop"), "saves_per_s")));
        add("closed loop / raw SQLite", run,
            numberAt(member(member(&v, "closed_loop"), "ratio_to_raw")));
        add("server peak RSS MB", run, numberAt(member(member(&v, "server"), "peak_rss_mb")));
        add("students re-logins", run, numberAt(member(member(&v, "students"), "relogins")));
        add("students failed to start", run, numberAt(member(member(&v, "students"), "failed")));
        // A sum with NaN is NaN, so a run whose answers were not checked shows as "-" and not as 0
        // lost.
        add("acknowledged answers lost", run,
            numberAt(member(member(&v, "verification"), "answers_lost")) +
                numberAt(member(member(&v, "verification"), "stale_overwrites")));
        add("restart downtime s", run, numberAt(member(member(&v, "restart"), "downtime_s")));
    }
    fmt::print("{:<66} {:>10}   runs\n", "figure", "median");
    for (auto& [name, values] : figures) {
        // Figures absent from the last files have shorter lists; after this every row has one
        // value per file.
        values.resize(files.size(), std::nan(""));
        std::vector<double> present;
        // NaN has to go before the sort: it compares false with everything, which breaks the
        // ordering std::sort depends on. The median therefore covers only the runs that have the
        // figure.
        for (double x : values)
            if (!std::isnan(x)) present.push_back(x);
        if (present.empty()) continue;
        std::vector<double> sorted = present;
        std::sort(sorted.begin(), sorted.end());
        std::size_t n = sorted.size();
        // An odd count takes the middle value, an even one the mean of the two in the middle: 3,
        // 5, 9 give 5 and 3, 5, 9, 11 give 7.
        double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        std::string runs;
        // Uses the unsorted values, so the columns follow the order of the files on the command
        // line.
        for (double x : values) runs += std::isnan(x) ? " -" : fmt::format(" {:.4g}", x);
        fmt::print("{:<66} {:>10.4g}  {}\n", name, median, runs);
    }
    return 0;
}
}  // namespace kavaro::bench
