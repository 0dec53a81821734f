/*
 * Keeps each login session twice under the same token hash: as a table row and as an entry in
 * cache_. create writes the row first and the cache entry second, lookup answers from the cache
 * and reads the row on a miss, and forgetUser touches the cache alone. mu_ guards cache_ and
 * lastSweep_. Since sweep takes mu_ inside a write callback, mu_ must not be held while calling
 * db_.write.
 */
#include "http/login_sessions.hpp"

#include <sodium.h>

#include <ctime>

#include "common/text.hpp"

namespace kavaro::http {
namespace {

constexpr std::size_t kTokenBytes = 32;  // 256 bits from the CSPRNG
// Anything longer is no token of ours; refuse it before hashing.
constexpr std::size_t kMaxTokenLength = 128;
constexpr std::int64_t kSweepInterval = 3600;

}  // namespace

sqliteLoginSessionStore::sqliteLoginSessionStore(database::Database& db, Options opts)
    : db_(db), opts_(std::move(opts)) {}

std::int64_t sqliteLoginSessionStore::now() const {
    return opts_.clock ? opts_.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

std::string sqliteLoginSessionStore::tokenHash(std::string_view token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    // Two hex digits per byte plus the terminating NUL that sodium_bin2hex writes: 65 chars here,
    // of which the returned string keeps 64.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

// Unknown, expired and deleted sessions give nullopt, and so does a row that cannot be read.
std::optional<Caller> sqliteLoginSessionStore::lookup(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return std::nullopt;
    const std::string key = tokenHash(token);
    const std::int64_t t = now();

    std::optional<Caller> caller;
    bool touch = false;
    {
        std::lock_guard lock(mu_);
        if (auto it = cache_.find(key); it != cache_.end()) {
            Entry& e = it->second;
            // Strictly greater: with the default of 43200 seconds, a session idle for exactly
            // 43200 lives on and one idle for 43201 ends.
            if (t - e.lastSeen > opts_.idleLifetime) {
                cache_.erase(it);
                return std::nullopt;
            }
            e.lastSeen = t;
            if (t - e.lastWritten >= opts_.touchInterval) {
                // Set under the lock before the write happens, so parallel requests of one session
                // do not each write. With the default 300 and a last write at 1000, a request at
                // 1299 writes nothing and one at 1300 does.
                e.lastWritten = t;
                touch = true;
            }
            caller = e.caller;
        }
    }

    if (!caller) {
        // Not cached (e.g. after a restart): read the row.
        auto row = db_.read([&](database::Conn& c) -> Result<std::optional<Entry>> {
            auto q = c.query(
                "SELECT user_id, username, role, region, last_seen_at FROM login_sessions "
                "WHERE token_hash = ?");
            if (!q) return std::unexpected(q.error());
            q->bind(key);
            std::optional<Entry> e;
            if (q->next()) {
                e.emplace();
                e->caller = Caller{q->i64(0), q->text(1), q->text(2), q->text(3)};
                e->lastWritten = q->i64(4);
            }
            if (q->error()) return std::unexpected(*q->error());
            return e;
        });
        if (!row || !*row) return std::nullopt;
        Entry e = std::move(**row);
        // The row knows only the stored time. If it says 1000 and the last request came at 1299, a
        // session reloaded after a restart is measured from 1000.
        if (t - e.lastWritten > opts_.idleLifetime) return std::nullopt;
        e.lastSeen = t;
        touch = t - e.lastWritten >= opts_.touchInterval;
        if (touch) e.lastWritten = t;
        caller = e.caller;
        std::lock_guard lock(mu_);
        cache_.insert_or_assign(key, std::move(e));
    }

    if (touch) {
        auto changed = db_.write([&](database::Conn& c) -> Result<std::int64_t> {
            auto r =
                c.exec("UPDATE login_sessions SET last_seen_at = ? WHERE token_hash = ?", t, key);
            if (!r) return std::unexpected(r.error());
            return c.changes();
        });
        if (changed && *changed == 0) {
            // The row is gone: its account was deleted.
            std::lock_guard lock(mu_);
            cache_.erase(key);
            return std::nullopt;
        }
        // A failed write only delays the stored last_seen_at; the session goes on.
    }
    return caller;
}

Result<std::string> sqliteLoginSessionStore::create(const repository::User& account) {
    unsigned char raw[kTokenBytes];
    randombytes_buf(raw, sizeof raw);
    // 32 bytes become 43 characters plus a NUL, well inside kMaxTokenLength. The URL-safe alphabet
    // needs no quoting in a cookie.
    char encoded[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, raw, sizeof raw,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw, sizeof raw);
    std::string token(encoded);
    const std::string key = tokenHash(token);

    Entry e;
    e.caller =
        Caller{account.ID, account.Username, account.Role, std::string(trimSpace(account.Cabang))};
    e.lastSeen = e.lastWritten = now();

    auto r = db_.write([&](database::Conn& c) -> Result<void> {
        // Cleaning up rides on the write that a login makes anyway; its outcome does not affect
        // the insert.
        sweep(c, e.lastSeen);
        return c.exec(
            "INSERT INTO login_sessions (token_hash, user_id, username, role, region, "
            "last_seen_at) VALUES (?, ?, ?, ?, ?, ?)",
            key, e.caller.userId, e.caller.username, e.caller.role, e.caller.region, e.lastSeen);
    });
    // Leaving here on a failed insert keeps a session without a row out of the cache.
    if (!r) return std::unexpected(r.error());
    std::lock_guard lock(mu_);
    cache_.insert_or_assign(key, std::move(e));
    return token;
}

void sqliteLoginSessionStore::sweep(database::Conn& c, std::int64_t t) {
    {
        std::lock_guard lock(mu_);
        // lastSweep_ starts at 0, so the first login after a start sweeps.
        if (t - lastSweep_ < kSweepInterval) return;
        lastSweep_ = t;
        // With the default limits and t = 100000, entries last seen before 56800 go from the
        // cache, and rows older than 56500 go from the table.
        std::erase_if(cache_,
                      [&](const auto& kv) { return t - kv.second.lastSeen > opts_.idleLifetime; });
    }
    // Rows of sessions still alive in the cache may carry an older last_seen_at; their
    // stored value lags by at most the touch interval, so the cut-off allows for it.
    // A failed sweep leaves only dead rows behind (a lookup checks the lifetime itself);
    // the next sweep removes them.
    (void)c.exec("DELETE FROM login_sessions WHERE last_seen_at < ?",
                 t - opts_.idleLifetime - opts_.touchInterval);
}

// Scans the whole cache, as it is keyed by token hash and one user may have several sessions. Call
// it after the account is deleted: while the row exists, a lookup can load the session again.
void sqliteLoginSessionStore::forgetUser(std::int64_t userId) {
    std::lock_guard lock(mu_);
    std::erase_if(cache_, [&](const auto& kv) { return kv.second.caller.userId == userId; });
}

}  // namespace kavaro::http
