#include "usecase/login_throttle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace kavaro::usecase {
namespace {

constexpr std::size_t kPruneAbove = 10000;

}  // namespace

LoginThrottle::LoginThrottle(Options opts) : opts_(std::move(opts)) {}

double LoginThrottle::now() const {
    if (opts_.clock) return opts_.clock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool LoginThrottle::drain(Bucket& b, const Limits& l, double t) {
    if (t > b.at) {
        b.level = std::max(0.0, b.level - (t - b.at) / l.secondsPerSlot);
        b.at = t;
    }
    return b.level <= 0;
}

double LoginThrottle::until(const Bucket& b, const Limits& l) {
    // One more failure fits when the level is at most burst - 1.
    return std::max(0.0, (b.level - (l.burst - 1)) * l.secondsPerSlot);
}

std::optional<std::int64_t> LoginThrottle::wait(std::string_view username,
                                                std::string_view address) {
    const double t = now();
    double longest = 0;
    std::lock_guard lock(mu_);
    auto check = [&](std::unordered_map<std::string, Bucket>& map, std::string_view key,
                     const Limits& l) {
        auto it = map.find(std::string(key));
        if (it == map.end()) return;
        drain(it->second, l, t);
        longest = std::max(longest, until(it->second, l));
    };
    check(users_, username, opts_.perUser);
    check(addresses_, address, opts_.perAddress);
    if (longest <= 0) return std::nullopt;
    return static_cast<std::int64_t>(std::ceil(longest));
}

void LoginThrottle::add(std::unordered_map<std::string, Bucket>& map, std::string_view key,
                        const Limits& l, double t) {
    prune(map, l, t);
    Bucket& b = map[std::string(key)];
    drain(b, l, t);
    b.at = t;
    b.level = std::min(l.burst, b.level + 1);
}

void LoginThrottle::prune(std::unordered_map<std::string, Bucket>& map, const Limits& l, double t) {
    if (map.size() < kPruneAbove) return;
    for (auto it = map.begin(); it != map.end();)
        it = drain(it->second, l, t) ? map.erase(it) : std::next(it);
}

void LoginThrottle::failed(std::string_view username, std::string_view address) {
    const double t = now();
    std::lock_guard lock(mu_);
    add(users_, username, opts_.perUser, t);
    add(addresses_, address, opts_.perAddress, t);
}

void LoginThrottle::succeeded(std::string_view username) {
    std::lock_guard lock(mu_);
    users_.erase(std::string(username));
}

std::string throttledMessage(std::int64_t waitSeconds) {
    const std::int64_t minutes = std::max<std::int64_t>(1, (waitSeconds + 59) / 60);
    return "Terlalu banyak percobaan masuk. Coba lagi dalam " + std::to_string(minutes) + " menit.";
}

}  // namespace kavaro::usecase
