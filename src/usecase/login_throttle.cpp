#include "usecase/login_throttle.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "common/digest.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::int64_t kPruneEveryMs = 10 * 60 * 1000;

std::int64_t millis(double seconds) {
    return std::llround(seconds * 1000);
}

repository::BucketStep stepOf(const std::string& key, const LoginThrottle::Limits& l) {
    return {key, millis(l.secondsPerSlot), millis(l.burst * l.secondsPerSlot)};
}

// Milliseconds until the bucket takes one more failure (0 or less when it does now).
std::int64_t untilRoom(std::int64_t emptyAt, const repository::BucketStep& s, std::int64_t t) {
    return emptyAt - t - (s.CapMs - s.DrainMs);
}

bool atLeastHalfFull(std::int64_t emptyAt, const repository::BucketStep& s, std::int64_t t) {
    return 2 * (emptyAt - t) >= s.CapMs;
}

}  // namespace

LoginThrottle::LoginThrottle(repository::LoginThrottleRepository& repo, Options opts)
    : repo_(repo), opts_(std::move(opts)) {}

double LoginThrottle::now() const {
    if (opts_.clock) return opts_.clock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

repository::BucketStep LoginThrottle::userStep(const Attempt& a) const {
    return stepOf(a.userKey, opts_.perUser);
}

repository::BucketStep LoginThrottle::addressStep(const Attempt& a) const {
    return stepOf(a.addressKey, opts_.perAddress);
}

Result<LoginThrottle::Attempt> LoginThrottle::begin(std::string_view username,
                                                    std::string_view address) {
    // Keyed by digests: the table keeps no typed username (some are passwords typed into the
    // wrong field), and a key is short however long the text.
    Attempt a;
    a.userKey = "u:" + sha256Hex(username);
    a.addressKey = "a:" + sha256Hex(address);
    const std::array steps{userStep(a), addressStep(a)};
    const std::array keys{a.userKey, a.addressKey};
    const std::int64_t t = millis(now());

    struct Buckets {
        std::int64_t waitMs = 0;  // the longer wait of the two
        bool userHeld = false;
        bool halfFull = false;  // one of them at least
    };
    auto read = [&]() -> Result<Buckets> {
        auto emptyAt = repo_.EmptyAt(keys);
        if (!emptyAt) return std::unexpected(emptyAt.error());
        Buckets b;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            b.waitMs = std::max(b.waitMs, untilRoom((*emptyAt)[i], steps[i], t));
            b.halfFull = b.halfFull || atLeastHalfFull((*emptyAt)[i], steps[i], t);
        }
        b.userHeld = (*emptyAt)[0] > t;
        return b;
    };
    auto seconds = [](std::int64_t ms) { return std::max<std::int64_t>(1, (ms + 999) / 1000); };

    auto b = read();
    if (!b) return std::unexpected(b.error());
    a.userHeld = b->userHeld;
    if (b->waitMs > 0) {
        a.wait = seconds(b->waitMs);
        return a;
    }
    if (!b->halfFull) return a;

    // Half full or more: the attempt takes its place before its password check.
    auto room = repo_.AddIfRoom(steps, t);
    if (!room) return std::unexpected(room.error());
    if (*room) {
        a.counted = true;
        return a;
    }
    // Filled up by attempts on other nodes since the read.
    auto again = read();
    if (!again) return std::unexpected(again.error());
    a.wait = seconds(again->waitMs);
    return a;
}

void LoginThrottle::failed(const Attempt& a) {
    if (a.counted) return;  // it took its place already
    const std::int64_t t = millis(now());
    const std::array steps{userStep(a), addressStep(a)};
    // A failed write leaves this guess uncounted; the storage is failing for the login too.
    (void)repo_.Add(steps, t);
    // Empty buckets are dropped now and then (at most every ten minutes per node).
    if (auto due = nextPrune_.load();
        t >= due && nextPrune_.compare_exchange_strong(due, t + kPruneEveryMs))
        (void)repo_.Prune(t);
}

void LoginThrottle::succeeded(const Attempt& a) {
    if (a.counted) {
        const std::array back{addressStep(a)};
        (void)repo_.EmptyAndTakeBack(a.userKey, back);
    } else if (a.userHeld) {
        (void)repo_.EmptyAndTakeBack(a.userKey, {});
    }
}

void LoginThrottle::abandoned(const Attempt& a) {
    if (!a.counted) return;
    const std::array steps{userStep(a), addressStep(a)};
    (void)repo_.TakeBack(steps);
}

std::string throttledMessage(std::int64_t waitSeconds) {
    const std::int64_t minutes = std::max<std::int64_t>(1, (waitSeconds + 59) / 60);
    return "Terlalu banyak percobaan masuk. Coba lagi dalam " + std::to_string(minutes) + " menit.";
}

}  // namespace kavaro::usecase
