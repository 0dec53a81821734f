#include "http/password_lane.hpp"

#include <algorithm>

namespace kavaro::http {

PasswordLane::PasswordLane(int threads, std::chrono::milliseconds maxWait)
    : threads_(std::max(1, threads)),
      maxWaitNs_(std::chrono::duration_cast<std::chrono::nanoseconds>(maxWait).count()),
      pool_(static_cast<std::size_t>(std::max(1, threads))) {}

std::int64_t PasswordLane::expectedWaitMs() const {
    return waiting_.load(std::memory_order_relaxed) * costNs_.load(std::memory_order_relaxed) /
           threads_ / 1'000'000;
}

std::optional<int> PasswordLane::admit() {
    const std::int64_t cost = costNs_.load(std::memory_order_relaxed);
    const std::int64_t ahead = waiting_.fetch_add(1, std::memory_order_relaxed);
    // Work ahead of this caller, spread over the lane's threads. A queue that would take
    // longer than maxWait refuses; a lone caller is always let in.
    const std::int64_t waitNs = ahead * cost / threads_;
    if (ahead == 0 || waitNs <= maxWaitNs_) return std::nullopt;
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    // Ask again once the queue has had time to drain to the limit; at least a second.
    const std::int64_t seconds = (waitNs - maxWaitNs_ + 999'999'999) / 1'000'000'000;
    return static_cast<int>(std::clamp<std::int64_t>(seconds, 1, 30));
}

void PasswordLane::finish(std::chrono::steady_clock::duration held) {
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(held).count();
    // A racy read-modify-write loses an update now and then; the average stays an average.
    const std::int64_t old = costNs_.load(std::memory_order_relaxed);
    costNs_.store(old + (ns - old) / 8, std::memory_order_relaxed);
}

void PasswordLane::stop() {
    pool_.stop();
    pool_.join();
}

}  // namespace kavaro::http
