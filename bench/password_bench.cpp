// Argon2id hashing: libsodium's crypto_pwhash_str (fresh memory mapped for every hash)
// against the server's own hashing (Debian's Argon2 reference library, work areas kept
// between calls), at several costs.
//
//   kavaro_password_bench [rounds, default 5] [seconds per measurement, default 1]
//
// For each cost and each library: the time of one hash on one thread, and hashes per second
// with one thread per core (what a bulk import gets). The two libraries alternate within
// each round, so load from elsewhere on the machine touches both alike; every figure is
// the median of its rounds.
#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/password.hpp"

using namespace kavaro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPw = "bench-siswa-pw";

unsigned cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

bool sodiumHash(const password::Cost& c) {
    char out[crypto_pwhash_STRBYTES];
    return crypto_pwhash_str_alg(out, kPw, std::strlen(kPw), c.iterations,
                                 std::size_t{c.memoryKiB} * 1024,
                                 crypto_pwhash_ALG_ARGON2ID13) == 0;
}

bool ownHash(const password::Cost&) {
    return password::hash(kPw, password::Account::Student).has_value();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rate {
    double perSecond;   // calls per wall-clock second, all threads together
    double cpuMsPerCall;  // processor time (user + kernel) of the calling threads per call
};

// fn on `threads` threads for about `seconds`. The processor time per call does not count
// the time other processes held the cores, so it says what a quiet machine would do.
template <class F>
Rate rate(unsigned threads, double seconds, const password::Cost& c, F fn) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<double> cpu{0};
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                const double before = threadCpuSeconds();
                while (!stop) {
                    if (!fn(c)) std::abort();
                    ++done;
                }
                cpu += threadCpuSeconds() - before;
            });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
    }
    const double n = static_cast<double>(done);
    return Rate{n / std::chrono::duration<double>(Clock::now() - start).count(),
                1000 * cpu / n};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double loadAverage() {
    double l = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1;
    const password::Cost costs[] = {{1024, 1},  {2048, 1},  {4096, 1}, {6144, 1},
                                    {8192, 1},  {4096, 2},  {12288, 1}, {19456, 1},
                                    {19456, 2}, {47104, 1}, {65536, 2}};
    std::printf("%u cores, %d rounds of %.1f s, load average %.2f at the start\n", cores(),
                rounds, seconds, loadAverage());
    std::printf(
        "ms/hash: wall time of one hash on one thread; cpu: processor time per hash (one "
        "thread / one per core); /s: hashes per second with one thread per core\n");
    std::printf("%-12s | %8s %8s %8s %8s | %8s %8s %8s %8s\n", "cost", "sodium", "cpu", "cpu N",
                "/s", "own", "cpu", "cpu N", "/s");
    for (const auto& c : costs) {
        password::configure(password::Account::Student, c.memoryKiB, c.iterations);
        std::vector<double> s1, s1cpu, sNcpu, sN, o1, o1cpu, oNcpu, oN;
        for (int r = 0; r < rounds; ++r) {
            auto a = rate(1, seconds, c, sodiumHash);
            auto b = rate(1, seconds, c, ownHash);
            auto an = rate(cores(), seconds, c, sodiumHash);
            auto bn = rate(cores(), seconds, c, ownHash);
            s1.push_back(1000 / a.perSecond);
            s1cpu.push_back(a.cpuMsPerCall);
            sNcpu.push_back(an.cpuMsPerCall);
            sN.push_back(an.perSecond);
            o1.push_back(1000 / b.perSecond);
            o1cpu.push_back(b.cpuMsPerCall);
            oNcpu.push_back(bn.cpuMsPerCall);
            oN.push_back(bn.perSecond);
        }
        char name[32];
        std::snprintf(name, sizeof name, "m=%u t=%u", c.memoryKiB, c.iterations);
        std::printf("%-12s | %8.2f %8.2f %8.2f %8.0f | %8.2f %8.2f %8.2f %8.0f\n", name,
                    median(s1), median(s1cpu), median(sNcpu), median(sN), median(o1),
                    median(o1cpu), median(oNcpu), median(oN));
        std::fflush(stdout);
    }
    std::printf("load average %.2f at the end\n", loadAverage());
    return 0;
}
