#pragma once
// Latency and error bookkeeping of the load generator. The generator runs on one
// thread, so none of this is locked.
#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::bench {

using Clock = std::chrono::steady_clock;

enum class Route : std::uint8_t {
    Connect,
    Health,
    Login,
    LoginQueued,   // logins the server asked to come back later (503, Retry-After)
    LoginUntilIn,  // a student's wait from the first login request to a session
    StudentExams,
    StartExam,
    SaveAnswers,
    Violation,
    Finish,
    Monitoring,
    MonitoringRegion,
    ImportStudents,
    CreateBank,
    CreateQuestion,
    CreateExam,
    CreateOfficer,
    Count
};

constexpr std::size_t kRouteCount = static_cast<std::size_t>(Route::Count);

std::string_view routeName(Route r);

struct LatencySummary {
    std::uint64_t count = 0;
    double p50Ms = 0, p95Ms = 0, p99Ms = 0, maxMs = 0, meanMs = 0;
};

// Nearest-rank percentiles over microsecond samples (sorts the vector).
LatencySummary summarize(std::vector<std::uint32_t>& samplesUs);

struct RouteStats {
    std::vector<std::uint32_t> latencyUs;  // every request that got an HTTP answer
    std::uint64_t bodyBytes = 0;           // bytes of the answers' bodies, as sent
    std::map<unsigned, std::uint64_t> statuses;
    std::map<std::string, std::uint64_t> transportErrors;
    std::uint64_t errors() const;
};

// One server process slot (a node behind a proxy, or the single server) during a phase.
struct NodeFigures {
    std::string addr;  // as the proxy names it in X-Upstream-Addr; empty for a lone server
    double cpuBegin = 0, cpuEnd = 0;
};

struct PhaseStats {
    std::string name;
    Clock::time_point begin{}, end{};
    std::array<RouteStats, kRouteCount> routes;
    // Failures while the server is deliberately down (restart mode) are kept apart so
    // that the outage does not hide among ordinary errors.
    std::map<std::string, std::uint64_t> outageErrors;
    double serverCpuBegin = 0, serverCpuEnd = 0;      // every node together
    std::vector<NodeFigures> nodes;                   // per node, when more than one is watched
    std::map<std::string, std::uint64_t> byUpstream;  // answers per X-Upstream-Addr
    double dbCpuBegin = 0, dbCpuEnd = 0;              // a database server's own processes
    double selfCpuBegin = 0, selfCpuEnd = 0;          // the load generator's own CPU time

    double seconds() const;
    std::uint64_t requests() const;  // answered requests, connects excluded
    std::uint64_t errors() const;    // non-2xx answers and transport failures
};

// Where the HTTP clients record their requests; the phase pointer moves as the run goes on.
struct Recorder {
    PhaseStats* phase = nullptr;
    bool outage = false;
    std::chrono::milliseconds timeout{30000};

    void answered(Route r, unsigned status, Clock::duration latency, std::size_t bodyBytes = 0);
    void connected(Clock::duration latency);
    void transportFailure(Route r, const std::string& kind);
    // A proxy's X-Upstream-Addr: after a retry it lists every node tried, the last answered.
    void servedBy(std::string_view upstreams);
};

// The response header through which the benchmark's proxy names the node that answered.
inline constexpr std::string_view kUpstreamHeader = "X-Upstream-Addr";

// CPU time (user + system) this process has used so far.
double selfCpuSeconds();

void printPhase(PhaseStats& phase);
boost::json::object phaseToJson(PhaseStats& phase);

}  // namespace kavaro::bench
