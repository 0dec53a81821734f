/*
 * Gathers the outcome of each request into the current phase and turns a phase into a console
 * report or a JSON object. Recorder writes to whichever PhaseStats it points at, sorting outcomes
 * into per-route latencies, status counts and transport errors, with failures during an outage in
 * a map of their own. Both reports run the samples through summarize, which sorts them in place,
 * so they take the phase by non-const reference; a second report of the same phase gives the same
 * figures. CPU use is the difference between the begin and end readings held in the phase.
 */
#include "loadgen/stats.hpp"

#include <fmt/core.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kavaro::bench {

namespace {

// Indexed by the numeric value of Route, so the order must follow the enum. A missing entry would
// still compile and leave an empty name at the end. The names also serve as JSON keys and in the
// outage messages.
constexpr std::array<std::string_view, kRouteCount> kRouteNames = {
    "(tcp connect)",
    "GET /api/health",
    "POST /api/auth/login",
    "POST /api/auth/login (queued)",
    "login: first try until in",
    "GET /api/student/exams",
    "POST /api/student/exams/start",
    "POST /api/student/answers/save",
    "POST /api/student/sessions/violation",
    "POST /api/student/exams/finish",
    "GET /api/admin/monitoring",
    "GET /api/admin/monitoring (1 exam, 1 district)",
    "POST /api/admin/students/import",
    "POST /api/admin/banks",
    "POST /api/admin/banks/{id}/questions",
    "POST /api/admin/exams",
    "POST /api/admin/regional-officers",
};

// Redirects and 1xx statuses count as errors too; only 200 to 299 is success.
bool isError(unsigned status) {
    return status < 200 || status >= 300;
}

}  // namespace

std::string_view routeName(Route r) {
    return kRouteNames[static_cast<std::size_t>(r)];
}

LatencySummary summarize(std::vector<std::uint32_t>& samples) {
    LatencySummary s;
    s.count = samples.size();
    // Leaves every figure at zero, and keeps the division and samples.back() below away from an
    // empty vector.
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double p) {
        // The rank is p times the count, rounded up and counted from 1. With 10 samples, p50 takes
        // the 5th smallest, while p95 (9.5 rounded up) and p99 (9.9 rounded up) both take the
        // 10th, the maximum. The clamp keeps idx - 1 inside the vector.
        auto idx = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
        idx = std::clamp<std::size_t>(idx, 1, samples.size());
        return samples[idx - 1] / 1000.0;
    };
    s.p50Ms = rank(0.50);
    s.p95Ms = rank(0.95);
    s.p99Ms = rank(0.99);
    s.maxMs = samples.back() / 1000.0;
    // The 0.0 start value makes the sum a double; an integer start would add up in that integer
    // type and could overflow.
    double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    s.meanMs = sum / static_cast<double>(samples.size()) / 1000.0;
    return s;
}

// Failures recorded during an outage are in neither map, so they are not counted here.
std::uint64_t RouteStats::errors() const {
    std::uint64_t n = 0;
    for (const auto& [status, count] : statuses)
        if (isError(status)) n += count;
    for (const auto& [kind, count] : transportErrors) n += count;
    return n;
}

double PhaseStats::seconds() const {
    return std::chrono::duration<double>(end - begin).count();
}

std::uint64_t PhaseStats::requests() const {
    std::uint64_t n = 0;
    // Counts latency samples, so a transport failure, which has none, is not a request here. An
    // error answer during an outage is, because answered stores its latency before setting the
    // status aside.
    for (std::size_t i = 0; i < kRouteCount; ++i)
        if (static_cast<Route>(i) != Route::Connect) n += routes[i].latencyUs.size();
    return n;
}

// Unlike requests(), this includes failed connects.
std::uint64_t PhaseStats::errors() const {
    std::uint64_t n = 0;
    for (const auto& r : routes) n += r.errors();
    return n;
}

void Recorder::answered(Route r, unsigned status, Clock::duration latency, std::size_t bodyBytes) {
    if (phase == nullptr) return;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    // A queued login is the server pacing a storm, as designed, not an error: its own row.
    if (r == Route::Login && status == 503) {
        // Both route and status change before the row is looked up, so the short 503 replies stay
        // out of the Login percentiles and are not errors, even during an outage.
        r = Route::LoginQueued;
        status = 200;
    }
    auto& rs = phase->routes[static_cast<std::size_t>(r)];
    rs.bodyBytes += bodyBytes;
    // 32 bits of microseconds hold about 71 minutes; a longer latency is pinned to the maximum
    // instead of wrapping to a small one.
    rs.latencyUs.push_back(static_cast<std::uint32_t>(std::clamp<std::int64_t>(us, 0, UINT32_MAX)));
    // Only failures are set aside. A success during an outage goes into the ordinary status
    // counts.
    if (outage && isError(status)) {
        phase->outageErrors[fmt::format("{} -> {}", routeName(r), status)]++;
        return;
    }
    rs.statuses[status]++;
}

void Recorder::connected(Clock::duration latency) {
    // The 200 stands for success, which gives connects a latency row of their own without adding
    // errors.
    answered(Route::Connect, 200, latency);
}

// Stores no latency, so a failure raises a route's error column but not its count or percentiles.
void Recorder::transportFailure(Route r, const std::string& kind) {
    if (phase == nullptr) return;
    if (outage) {
        phase->outageErrors[fmt::format("{} -> {}", routeName(r), kind)]++;
        return;
    }
    phase->routes[static_cast<std::size_t>(r)].transportErrors[kind]++;
}

void Recorder::servedBy(std::string_view upstreams) {
    if (phase == nullptr) return;
    // For "a, b" this takes " b" and then strips the space, leaving "b". The result must equal
    // NodeFigures::addr exactly, since the reports look nodes up by that string.
    auto comma = upstreams.rfind(',');
    auto last = comma == std::string_view::npos ? upstreams : upstreams.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    phase->byUpstream[std::string(last)]++;
}

void printPhase(PhaseStats& phase) {
    double secs = phase.seconds();
    fmt::print("\n== {} ({:.1f} s) ==\n", phase.name, secs);
    fmt::print("{:<38} {:>8} {:>8} {:>8} {:>8} {:>8} {:>9} {:>7}\n", "route", "count", "req/s",
               "p50 ms", "p95 ms", "p99 ms", "max ms", "errors");
    for (std::size_t i = 0; i < kRouteCount; ++i) {
        auto& rs = phase.routes[i];
        // A route with only transport errors still gets a row, with a count of 0 and zero
        // latencies.
        if (rs.latencyUs.empty() && rs.transportErrors.empty()) continue;
        auto sum = summarize(rs.latencyUs);
        double rps = secs > 0 ? static_cast<double>(sum.count) / secs : 0;
        fmt::print("{:<38} {:>8} {:>8.1f} {:>8.1f} {:>8.1f} {:>8.1f} {:>9.1f} {:>7}\n",
                   routeName(static_cast<Route>(i)), sum.count, rps, sum.p50Ms, sum.p95Ms,
                   sum.p99Ms, sum.maxMs, rs.errors());
    }
    std::uint64_t requests = phase.requests();
    fmt::print("throughput: {} requests in {:.1f} s = {:.1f} req/s; errors {}\n", requests, secs,
               secs > 0 ? static_cast<double>(requests) / secs : 0.0, phase.errors());
    for (std::size_t i = 0; i < kRouteCount; ++i) {
        const auto& rs = phase.routes[i];
        for (const auto& [status, count] : rs.statuses)
            if (isError(status))
                fmt::print("  error: {} -> HTTP {} x{}\n", routeName(static_cast<Route>(i)), status,
                           count);
        for (const auto& [kind, count] : rs.transportErrors)
            fmt::print("  error: {} -> {} x{}\n", routeName(static_cast<Route>(i)), kind, count);
    }
    for (std::size_t i = 0; i < kRouteCount; ++i) {
        const auto& rs = phase.routes[i];
        const auto n = rs.latencyUs.size();
        // Only routes whose bodies average at least 16 KiB are listed. The n > 0 test comes first
        // to guard the division.
        if (n > 0 && rs.bodyBytes / n >= 16 * 1024)
            fmt::print("  {}: {:.0f} KB per answer as sent\n", routeName(static_cast<Route>(i)),
                       static_cast<double>(rs.bodyBytes) / static_cast<double>(n) / 1024.0);
    }
    for (const auto& [what, count] : phase.outageErrors)
        fmt::print("  during the restart outage: {} x{}\n", what, count);
    auto perRequest = [](double cpu, std::uint64_t n) {
        // CPU seconds become milliseconds per request: 2.5 s over 1000 requests prints 2.500 ms.
        return n > 0 ? fmt::format("{:.3f} ms per request", 1000.0 * cpu / static_cast<double>(n))
                     : std::string("no requests");
    };
    // Readings that were never set are both zero and fail this test, so no line is printed for
    // them.
    if (phase.serverCpuEnd > phase.serverCpuBegin && secs > 0) {
        double cpu = phase.serverCpuEnd - phase.serverCpuBegin;
        fmt::print("server CPU: {:.1f} s ({:.2f} cores on average), {}\n", cpu, cpu / secs,
                   perRequest(cpu, requests));
    }
    // The size test sits in the loop condition, so a single node prints nothing here; its CPU is
    // already in the server line.
    for (std::size_t i = 0; phase.nodes.size() > 1 && i < phase.nodes.size(); ++i) {
        const auto& n = phase.nodes[i];
        // find does not insert, so a node that answered nothing shows 0 answers and "no requests".
        auto it = phase.byUpstream.find(n.addr);
        std::uint64_t served = it == phase.byUpstream.end() ? 0 : it->second;
        fmt::print("  node {} ({}): CPU {:.1f} s, {} answers, {}\n", i + 1, n.addr,
                   n.cpuEnd - n.cpuBegin, served, perRequest(n.cpuEnd - n.cpuBegin, served));
    }
    if (phase.dbCpuEnd > phase.dbCpuBegin) {
        double cpu = phase.dbCpuEnd - phase.dbCpuBegin;
        fmt::print("database server CPU: {:.1f} s ({:.2f} cores on average), {}\n", cpu,
                   secs > 0 ? cpu / secs : 0.0, perRequest(cpu, requests));
    }
    if (secs > 0) {
        double cpu = phase.selfCpuEnd - phase.selfCpuBegin;
        fmt::print("load generator CPU: {:.1f} s ({:.2f} cores on average)\n", cpu, cpu / secs);
    }
}

double selfCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Whole seconds and microseconds are summed apart: 1.7 s user and 0.6 s system give 1 +
    // 1300000 / 1e6 = 2.3. RUSAGE_SELF covers all threads of the process.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Applies the same conditions as printPhase to routes, nodes and database CPU: what does not apply
// is left out rather than written as zero. server_cpu_seconds is always written, so 0 can also
// mean that no readings were taken.
boost::json::object phaseToJson(PhaseStats& phase) {
    boost::json::object o;
    double secs = phase.seconds();
    o["name"] = phase.name;
    o["seconds"] = secs;
    o["requests"] = phase.requests();
    o["errors"] = phase.errors();
    o["server_cpu_seconds"] = phase.serverCpuEnd - phase.serverCpuBegin;
    if (phase.dbCpuEnd > phase.dbCpuBegin) o["db_cpu_seconds"] = phase.dbCpuEnd - phase.dbCpuBegin;
    if (phase.nodes.size() > 1) {
        boost::json::array nodes;
        for (const auto& n : phase.nodes) {
            auto it = phase.byUpstream.find(n.addr);
            nodes.push_back(
                boost::json::object{{"addr", n.addr},
                                    {"cpu_seconds", n.cpuEnd - n.cpuBegin},
                                    {"answers", it == phase.byUpstream.end() ? 0 : it->second}});
        }
        o["nodes"] = std::move(nodes);
    }
    o["loadgen_cpu_seconds"] = phase.selfCpuEnd - phase.selfCpuBegin;
    boost::json::object routes;
    for (std::size_t i = 0; i < kRouteCount; ++i) {
        auto& rs = phase.routes[i];
        if (rs.latencyUs.empty() && rs.transportErrors.empty()) continue;
        auto sum = summarize(rs.latencyUs);
        boost::json::object r;
        r["count"] = sum.count;
        r["rps"] = secs > 0 ? static_cast<double>(sum.count) / secs : 0.0;
        r["p50_ms"] = sum.p50Ms;
        r["p95_ms"] = sum.p95Ms;
        r["p99_ms"] = sum.p99Ms;
        r["max_ms"] = sum.maxMs;
        r["mean_ms"] = sum.meanMs;
        r["mean_body_bytes"] =
            sum.count > 0 ? static_cast<double>(rs.bodyBytes) / static_cast<double>(sum.count)
                          : 0.0;
        // Status codes and transport error kinds share one object, with codes turned into string
        // keys. It is present but empty for a route without errors.
        boost::json::object errs;
        for (const auto& [status, count] : rs.statuses)
            if (isError(status)) errs[std::to_string(status)] = count;
        for (const auto& [kind, count] : rs.transportErrors) errs[kind] = count;
        r["errors"] = std::move(errs);
        routes[routeName(static_cast<Route>(i))] = std::move(r);
    }
    o["routes"] = std::move(routes);
    boost::json::object outage;
    for (const auto& [what, count] : phase.outageErrors) outage[what] = count;
    o["outage_errors"] = std::move(outage);
    return o;
}

}  // namespace kavaro::bench
