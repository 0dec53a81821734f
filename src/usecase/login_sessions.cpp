#include "usecase/login_sessions.hpp"

#include <sodium.h>

#include <algorithm>
#include <ctime>

#include "common/digest.hpp"
#include "common/text.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::size_t kTokenBytes = 32;  // 256 bits from the CSPRNG
// Anything longer is no token of ours; refuse it before hashing.
constexpr std::size_t kMaxTokenLength = 128;
constexpr std::int64_t kSweepInterval = 3600;
// How long rows of the log of ends are kept. A node that has not read the log for half of
// that may have missed rows already removed, and starts its cache afresh.
constexpr std::int64_t kEndsKept = 3600;

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

cachedLoginSessionStore::cachedLoginSessionStore(repository::LoginSessionRepository& repo,
                                                 Options opts)
    : repo_(repo), opts_(std::move(opts)) {}

std::int64_t cachedLoginSessionStore::now() const {
    return opts_.clock ? opts_.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

bool cachedLoginSessionStore::expired(const Entry& e, std::int64_t t) const {
    return t - e.lastSeen > opts_.idleLifetime || t - e.startedAt > opts_.absoluteLifetime;
}

std::string cachedLoginSessionStore::tokenHash(std::string_view token) {
    return sha256Hex(token);
}

Result<std::optional<Caller>> cachedLoginSessionStore::lookup(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return std::nullopt;
    const std::string key = tokenHash(token);
    const std::int64_t t = now();
    pollEnds(t);

    std::optional<Caller> caller;
    bool touch = false;
    {
        std::lock_guard lock(mu_);
        if (auto it = cache_.find(key); it != cache_.end() && expired(it->second, t)) {
            // Idle here, perhaps busy on another node: the row decides.
            cache_.erase(it);
        } else if (it != cache_.end()) {
            Entry& e = it->second;
            e.lastSeen = t;
            if (t - e.lastWritten >= opts_.touchInterval) {
                e.lastWritten = t;
                touch = true;
            }
            caller = e.caller;
        }
    }

    // Not cached (after a restart, or idle here): read the row. Should the log of ends have
    // been applied past what this read saw, an end of this very session may have been
    // applied before it was cached, so the row is read once more (that read sees the log
    // at least as far); failing that, the session is served without being cached.
    for (int attempt = 0; !caller; ++attempt) {
        auto row = repo_.Get(key);
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::nullopt;
        const auto& r = **row;
        // Rows from before the login time was kept count from their last request.
        Entry e{Caller{r.UserID, r.Username, r.Role, r.District},
                r.StartedAt > 0 ? r.StartedAt : r.LastSeenAt, r.LastSeenAt, r.LastSeenAt};
        if (expired(e, t)) return std::nullopt;
        std::lock_guard lock(mu_);
        const bool stale = endsSeen_ > r.EndsSeen;
        if (stale && attempt == 0) continue;
        e.lastSeen = t;
        touch = t - e.lastWritten >= opts_.touchInterval;
        if (touch) e.lastWritten = t;
        caller = e.caller;
        if (!stale) cache_.insert_or_assign(key, std::move(e));
    }

    if (touch) {
        if (auto kept = repo_.Touch(key, t); kept && !*kept) {
            // The row is gone: its account was deleted.
            std::lock_guard lock(mu_);
            cache_.erase(key);
            return std::nullopt;
        }
        // A failed write only delays the stored last_seen_at; the session goes on.
    }
    return caller;
}

Result<std::string> cachedLoginSessionStore::create(const repository::User& account) {
    unsigned char raw[kTokenBytes];
    randombytes_buf(raw, sizeof raw);
    char encoded[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, raw, sizeof raw,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    std::string token(encoded);

    const std::int64_t t = now();
    sweep(t);
    const repository::LoginSessionRow row{tokenHash(token),
                                          account.ID,
                                          account.Username,
                                          account.Role,
                                          std::string(trimSpace(account.Cabang)),
                                          t,
                                          t};
    if (auto r = repo_.Insert(row); !r) return std::unexpected(r.error());
    std::lock_guard lock(mu_);
    cache_.insert_or_assign(
        row.TokenHash, Entry{Caller{row.UserID, row.Username, row.Role, row.District}, t, t, t});
    return token;
}

void cachedLoginSessionStore::sweep(std::int64_t t) {
    {
        std::lock_guard lock(mu_);
        if (t - lastSweep_ < kSweepInterval) return;
        lastSweep_ = t;
        std::erase_if(cache_, [&](const auto& kv) { return expired(kv.second, t); });
    }
    // Rows of sessions still alive in the cache may carry an older last_seen_at; their
    // stored value lags by at most the touch interval, so the cut-off allows for it. A
    // failed sweep leaves only dead rows behind (a lookup checks the lifetime itself);
    // the next sweep removes them.
    (void)repo_.DeleteExpired(t - opts_.idleLifetime - opts_.touchInterval,
                              t - opts_.absoluteLifetime, t - kEndsKept);
}

void cachedLoginSessionStore::pollEnds(std::int64_t t) {
    const std::int64_t mono = monotonicNs();
    if (mono < nextPoll_.load(std::memory_order_relaxed)) return;
    std::unique_lock poll(pollMu_, std::try_to_lock);
    if (!poll.owns_lock() || mono < nextPoll_.load(std::memory_order_relaxed)) return;
    nextPoll_.store(mono + std::chrono::nanoseconds(opts_.endsPollInterval).count(),
                    std::memory_order_relaxed);

    std::int64_t from;
    {
        std::lock_guard lock(mu_);
        from = endsSeen_;
    }
    // A failed read leaves the cache as it is; the log is read again next time.
    if (from < 0) {
        // The first read: the ends before it concern no session this node has read since,
        // and anything cached meanwhile is read again.
        auto last = repo_.LastEnd();
        if (!last) return;
        std::lock_guard lock(mu_);
        cache_.clear();
        endsSeen_ = *last;
        endsReadAt_ = t;
        return;
    }
    auto ends = repo_.EndsAfter(from);
    if (!ends) return;
    std::lock_guard lock(mu_);
    if (t - endsReadAt_ > kEndsKept / 2) cache_.clear();
    for (const auto& e : *ends) {
        applyEnd(e);
        endsSeen_ = std::max(endsSeen_, e.ID);
    }
    endsReadAt_ = t;
}

void cachedLoginSessionStore::applyEnd(const repository::LoginSessionEnd& e) {
    if (!e.TokenHash.empty()) cache_.erase(e.TokenHash);
    if (e.UserID != 0)
        std::erase_if(cache_, [&](const auto& kv) {
            return kv.second.caller.userId == e.UserID && kv.first != e.KeepHash;
        });
}

void cachedLoginSessionStore::forgetUser(std::int64_t userId) {
    std::lock_guard lock(mu_);
    std::erase_if(cache_, [&](const auto& kv) { return kv.second.caller.userId == userId; });
}

}  // namespace kavaro::usecase

namespace kavaro::usecase {

Result<void> cachedLoginSessionStore::end(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return {};
    const std::string key = tokenHash(token);
    // Row first, then the cache: a lookup that misses the cache afterwards finds no row.
    // (One that read the row just before may cache it again; its next write-back finds the
    // row gone and ends it.)
    auto r = repo_.Delete(key, now());
    std::lock_guard lock(mu_);
    cache_.erase(key);
    return r;
}

Result<void> cachedLoginSessionStore::endOthers(std::int64_t userId, std::string_view keepToken) {
    const std::string keep = keepToken.empty() ? std::string() : tokenHash(keepToken);
    auto r = repo_.DeleteForUser(userId, keep, now());  // rows first, as in end()
    std::lock_guard lock(mu_);
    std::erase_if(cache_, [&](const auto& kv) {
        return kv.second.caller.userId == userId && kv.first != keep;
    });
    return r;
}

}  // namespace kavaro::usecase
