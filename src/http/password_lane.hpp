#pragma once
// Password checks on a bounded share of the machine.
//
// A student's Argon2id check costs a few milliseconds of a core; a district's login storm
// is tens of core-seconds. On the worker pool those checks would take every core and
// stall the saves of students already writing. The lane runs them on its own threads (one
// by default: never more than one core's worth), first come first served, and keeps no
// more waiting than it can finish within `maxWait`: past that a caller is told when to
// ask again (Retry-After) instead of being held until its browser gives up.
//
// Thread-safe: admit and finish may be called from any thread.
#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <optional>

namespace kavaro::http {

class PasswordLane {
  public:
    PasswordLane(int threads, std::chrono::milliseconds maxWait);
    PasswordLane(const PasswordLane&) = delete;
    PasswordLane& operator=(const PasswordLane&) = delete;

    // Takes a place in the queue (nullopt), or refuses with the seconds to wait before
    // asking again. Every admitted place is given back with finish().
    std::optional<int> admit();
    // Gives a place back, with how long its request held the lane.
    void finish(std::chrono::steady_clock::duration held);

    boost::asio::thread_pool& pool() { return pool_; }
    void stop();

    // The estimate behind admit, for tests: the expected wait, in milliseconds, of a
    // caller that would queue now.
    std::int64_t expectedWaitMs() const;

  private:
    const int threads_;
    const std::int64_t maxWaitNs_;
    std::atomic<std::int64_t> waiting_{0};
    // Moving average of one request's time in the lane. Starts at a student's check on a
    // slow machine, so the first storm is not admitted on an optimistic guess.
    std::atomic<std::int64_t> costNs_{20'000'000};
    boost::asio::thread_pool pool_;
};

}  // namespace kavaro::http
