/*
 * Everything here is read from Linux's /proc, so a process can be measured without its
 * cooperation. findListeningPid turns a port into a pid by way of socket inodes, and serverDbPath
 * then finds that process's database file. readProc takes one sample of memory, threads and CPU
 * time, which ServerMonitor::sample stores per pid while it raises the run's peaks. Processes may
 * exit between two reads, so failed reads end in an empty result, a zero or a skipped entry.
 */
#include "loadgen/server_proc.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace kavaro::bench {

namespace fs = std::filesystem;

namespace {

// Extraction skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB" gives
// 5120. A line with no unit, such as Threads, works too.
std::uint64_t kbField(const std::string& line) {
    std::istringstream in(line.substr(line.find(':') + 1));
    std::uint64_t v = 0;
    in >> v;
    return v;
}

// Socket inodes listening on `port` in /proc/net/tcp or tcp6 (state 0A = LISTEN).
std::vector<std::string> listeningInodes(std::uint16_t port) {
    std::vector<std::string> inodes;
    // The tables print ports as four upper-case hex digits, so the comparison is on text: 8080
    // becomes "1F90".
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            // The queue pair and the timer pair are each one token joined by a colon, which makes
            // the inode the tenth token.
            std::string sl, local, remote, state, txrx, trtm, retr, uid, timeout, inode;
            fields >> sl >> local >> remote >> state >> txrx >> trtm >> retr >> uid >> timeout >>
                inode;
            if (state != "0A") continue;
            auto colon = local.rfind(':');
            if (colon == std::string::npos || local.substr(colon + 1) != portHex) continue;
            inodes.push_back(inode);
        }
    }
    return inodes;
}

// The fields of /proc/PID/stat after the command name: [0] is field 3 (state), so field N of
// proc(5) is at [N - 3].
std::vector<std::string> statFields(pid_t pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::vector<std::string> f;
    // The command name may itself contain spaces or ')', so only the last ')' reliably ends it.
    auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return f;
    std::istringstream rest(stat.substr(paren + 2));
    // Fifteen tokens reach field 17, the last one familyCpuSeconds needs.
    std::string tok;
    while (rest >> tok && f.size() < 15) f.push_back(tok);
    return f;
}

// At 100 ticks per second, "250" and "50" give 3.0 seconds. std::stod throws on text that is not a
// number, so callers check the field count first.
double ticksToSeconds(const std::string& a, const std::string& b) {
    return (std::stod(a) + std::stod(b)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

std::optional<ProcSample> readProc(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    if (!status) return std::nullopt;
    ProcSample s;
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) s.rssKb = kbField(line);
        if (line.starts_with("VmHWM:")) s.hwmKb = kbField(line);
        if (line.starts_with("Threads:")) s.threads = static_cast<int>(kbField(line));
    }
    // Indexes 11 and 12 are fields 14 and 15, user and system time.
    if (auto f = statFields(pid); f.size() >= 13) s.cpuSeconds = ticksToSeconds(f[11], f[12]);
    return s;
}

pid_t findListeningPid(std::uint16_t port) {
    auto inodes = listeningInodes(port);
    if (inodes.empty()) return 0;
    std::vector<std::string> wanted;
    // A socket's link under /proc/PID/fd reads "socket:[12345]", so the inodes are put in that
    // form.
    for (const auto& ino : inodes) wanted.push_back("socket:[" + ino + "]");
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const auto name = proc.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // With an error code, a descriptor directory that cannot be opened yields an empty range
        // and the search moves on.
        std::error_code fdEc;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdEc)) {
            std::error_code linkEc;
            auto target = fs::read_symlink(fd.path(), linkEc).string();
            if (linkEc) continue;
            if (std::find(wanted.begin(), wanted.end(), target) != wanted.end())
                return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

std::string serverDbPath(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream envFile(base + "/environ", std::ios::binary);
    std::string dbPath;
    std::string entry;
    // Entries in environ end in a NUL byte, not a newline.
    while (std::getline(envFile, entry, '\0'))
        if (entry.starts_with("DB_PATH=")) dbPath = entry.substr(8);
    if (dbPath.empty()) dbPath = "cbt.db";
    if (dbPath.front() == '/') return dbPath;
    std::error_code ec;
    auto cwd = fs::read_symlink(base + "/cwd", ec);
    if (ec) return {};
    return (cwd / dbPath).string();
}

// Indexes 13 and 14 hold the time of reaped children, and index 1 the parent pid. Only direct
// children are added: 2 s own, 3 s reaped and 1 s in a living child give 6.
double familyCpuSeconds(pid_t parent) {
    auto own = statFields(parent);
    if (own.size() < 15) return 0;
    double total = ticksToSeconds(own[11], own[12]) + ticksToSeconds(own[13], own[14]);
    const std::string parentText = std::to_string(parent);
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const auto name = proc.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        auto f = statFields(static_cast<pid_t>(std::stol(name)));
        if (f.size() < 15 || f[1] != parentText) continue;
        total += ticksToSeconds(f[11], f[12]) + ticksToSeconds(f[13], f[14]);
    }
    return total;
}

bool processGone(pid_t pid) {
    // Signal 0 delivers nothing and only tests existence; a refusal for lack of permission still
    // means the process is there.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return true;
    return stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

// A failed read changes nothing, so an exited process keeps its last sample and its CPU time stays
// in the totals.
void ServerMonitor::sample(pid_t pid) {
    auto s = readProc(pid);
    if (!s) return;
    last_[pid] = *s;
    lastRssKb_ = s->rssKb;
    // The kernel's own peak catches spikes that fall between two samples.
    peakKb_ = std::max({peakKb_, s->rssKb, s->hwmKb});
    maxThreads_ = std::max(maxThreads_, s->threads);
}

double ServerMonitor::cpuSeconds() const {
    double total = 0;
    for (const auto& [pid, s] : last_) total += s.cpuSeconds;
    return total;
}

// Pids never sampled add nothing.
double ServerMonitor::cpuSeconds(const std::vector<pid_t>& pids) const {
    double total = 0;
    for (pid_t pid : pids)
        if (auto it = last_.find(pid); it != last_.end()) total += it->second.cpuSeconds;
    return total;
}

std::uint64_t ServerMonitor::peakRssKb() const {
    return peakKb_;
}

}  // namespace kavaro::bench
