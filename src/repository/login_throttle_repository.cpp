/*
 * Keeps the failed-login buckets and does their arithmetic inside SQL. Add and AddIfRoom push a
 * bucket's empty_at later by one drain time, the first stopping at the cap and the second refusing
 * to pass it. TakeBack and EmptyAndTakeBack undo such steps, EmptyAt reports the stored moments,
 * and Prune clears drained rows. Callers must pass the same DrainMs when taking back as when
 * adding.
 */
#include "repository/login_throttle_repository.hpp"

namespace kavaro::repository {
namespace {

// One more failure in the bucket: from empty (or drained) it holds one, otherwise one more,
// never more than its cap. Parameters: key, now + drain, now, drain, now + cap, now + cap,
// drain.
constexpr std::string_view kAdd =
    "INSERT INTO login_throttle (bucket, empty_at) VALUES (?, ?) "
    "ON CONFLICT (bucket) DO UPDATE SET empty_at = CASE "
    "WHEN login_throttle.empty_at <= ? THEN excluded.empty_at "
    "WHEN login_throttle.empty_at + ? >= ? THEN ? "
    "ELSE login_throttle.empty_at + ? END";

// The same, only when the failure fits below the cap (else no row changes). Further
// parameters: now, now, drain, now + cap.
const std::string kAddIfRoom = std::string(kAdd) +
                               " WHERE (CASE WHEN login_throttle.empty_at > ? "
                               "THEN login_throttle.empty_at ELSE ? END) + ? <= ?";

// Marks the failure AddIfRoom raises itself, so that it can be told from a Conflict coming from
// the database.
constexpr std::string_view kFull = "a bucket is full";

}  // namespace

Result<std::vector<std::int64_t>> sqliteLoginThrottleRepository::EmptyAt(
    std::span<const std::string> keys) {
    return db_.read([&](database::Conn& c) -> Result<std::vector<std::int64_t>> {
        std::vector<std::int64_t> out;
        for (const auto& key : keys) {
            auto q = c.query("SELECT empty_at FROM login_throttle WHERE bucket = ?");
            if (!q) return std::unexpected(q.error());
            q->bind(key);
            // A missing row reads as 0, a moment long past, and so counts as an empty bucket.
            out.push_back(q->next() ? q->i64(0) : 0);
            if (q->error()) return std::unexpected(*q->error());
        }
        return out;
    });
}

Result<void> sqliteLoginThrottleRepository::Add(std::span<const BucketStep> steps,
                                                std::int64_t now) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // The arguments follow the order listed at kAdd. With drain 10, cap 30 and now 100,
        // repeated failures set empty_at to 110, 120 and 130, and a further one leaves it at 130.
        for (const auto& s : steps)
            if (auto r = c.exec(kAdd, s.Key, now + s.DrainMs, now, s.DrainMs, now + s.CapMs,
                                now + s.CapMs, s.DrainMs);
                !r)
                return r;
        return {};
    });
}

Result<bool> sqliteLoginThrottleRepository::AddIfRoom(std::span<const BucketStep> steps,
                                                      std::int64_t now) {
    auto added = db_.write([&](database::Conn& c) -> Result<void> {
        for (const auto& s : steps) {
            // With drain 10, cap 30 and now 100, a bucket at 120 moves to 130, but one at 130
            // would reach 140 and is left unchanged. The WHERE belongs to the update branch, so a
            // key with no row is inserted without this test.
            if (auto r = c.exec(kAddIfRoom, s.Key, now + s.DrainMs, now, s.DrainMs, now + s.CapMs,
                                now + s.CapMs, s.DrainMs, now, now, s.DrainMs, now + s.CapMs);
                !r)
                return r;
            // A full bucket: the failing result undoes what the others took.
            if (c.changes() == 0) return fail(ErrorKind::Conflict, std::string(kFull));
        }
        return {};
    });
    if (added) return true;
    // Only the marker turns into false; other errors go on to the caller.
    if (added.error().kind == ErrorKind::Conflict && added.error().message == kFull) return false;
    return std::unexpected(added.error());
}

Result<void> sqliteLoginThrottleRepository::TakeBack(std::span<const BucketStep> steps) {
    return EmptyAndTakeBack({}, steps);
}

Result<void> sqliteLoginThrottleRepository::EmptyAndTakeBack(const std::string& emptyKey,
                                                             std::span<const BucketStep> back) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        // An empty key means there is no bucket to clear, which is how TakeBack uses this method.
        // Clearing comes first, so if the key is also in back, its update finds no row and changes
        // nothing.
        if (!emptyKey.empty())
            if (auto r = c.exec("DELETE FROM login_throttle WHERE bucket = ?", emptyKey); !r)
                return r;
        // The result may fall before the present, which still reads as empty: the next Add then
        // starts again from now and not from the older moment.
        for (const auto& s : back)
            if (auto r =
                    c.exec("UPDATE login_throttle SET empty_at = empty_at - ? WHERE bucket = ?",
                           s.DrainMs, s.Key);
                !r)
                return r;
        return {};
    });
}

Result<void> sqliteLoginThrottleRepository::Prune(std::int64_t now) {
    return db_.write([&](database::Conn& c) {
        // Removing a drained row loses nothing, because Add gives now + drain for both a drained
        // bucket and a missing one.
        return c.exec("DELETE FROM login_throttle WHERE empty_at <= ?", now);
    });
}

}  // namespace kavaro::repository
