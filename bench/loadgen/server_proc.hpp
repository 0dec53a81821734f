#pragma once
// Watching the server process from outside: memory and CPU from /proc, finding it by its
// listening port, and stopping it for the restart run.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavaro::bench {

struct ProcSample {
    std::uint64_t rssKb = 0;  // VmRSS
    std::uint64_t hwmKb = 0;  // VmHWM, the kernel's own peak of VmRSS
    double cpuSeconds = 0;    // user + system time so far
    int threads = 0;
};

std::optional<ProcSample> readProc(pid_t pid);

// The process that listens on this TCP port (IPv4 or IPv6), or 0.
pid_t findListeningPid(std::uint16_t port);

// The database file of a running server: its DB_PATH (default cbt.db) against its cwd.
std::string serverDbPath(pid_t pid);

// CPU time of a process, of its children it has reaped and of its living children: what a
// database server that forks one process per connection (PostgreSQL's postmaster) has used.
double familyCpuSeconds(pid_t parent);

// True when the process has exited (gone, or a zombie nobody has reaped yet).
bool processGone(pid_t pid);

// Keeps the peaks over the life of the run, across a restart (several pids).
class ServerMonitor {
  public:
    void sample(pid_t pid);
    double cpuSeconds() const;                                // summed over every pid seen
    double cpuSeconds(const std::vector<pid_t>& pids) const;  // summed over these
    std::uint64_t peakRssKb() const;                          // max of VmHWM and sampled VmRSS
    std::uint64_t lastRssKb() const { return lastRssKb_; }
    int maxThreads() const { return maxThreads_; }

  private:
    std::map<pid_t, ProcSample> last_;
    std::uint64_t peakKb_ = 0;
    std::uint64_t lastRssKb_ = 0;
    int maxThreads_ = 0;
};

}  // namespace kavaro::bench
