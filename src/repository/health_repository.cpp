/*
 * Builds a health report from the shared database handle: a ping, and a JSON object joining table
 * counts read through a connection with connection figures read from the handle itself.
 */
#include "repository/health_repository.hpp"

#include "domain/timeutil.hpp"

namespace kavaro::repository {

Result<void> sqliteHealthRepository::CheckDB() { return db_.ping(); }

boost::json::object sqliteHealthRepository::GetStats() {
    boost::json::object d;
    // Best effort: a figure that cannot be read is reported as 0 below.
    (void)db_.read([&](database::Conn& c) -> Result<void> {
        if (c.engine() == database::Engine::Postgres)
            d["journal_mode"] = "wal";  // PostgreSQL writes ahead to its own log as well
        else if (auto q = c.query("PRAGMA journal_mode;"); q && q->next())
            d["journal_mode"] = q->text(0);
        for (auto [key, sql] : {std::pair{"users_total", "SELECT COUNT(*) FROM users"},
                                std::pair{"exams_total", "SELECT COUNT(*) FROM exams"},
                                std::pair{"sessions_total", "SELECT COUNT(*) FROM exam_sessions"}}) {
            std::int64_t n = 0;
            // Starting from 0 and replacing it only when a row arrives keeps one failed count from
            // stopping the next.
            if (auto q = c.query(sql); q && q->next()) n = q->i64(0);
            d[key] = n;
        }
        return {};
    });
    // When the read fails before its callback has run, the counts are missing; filling them keeps
    // these three keys present for readers.
    for (const char* key : {"users_total", "exams_total", "sessions_total"})
        if (!d.contains(key)) d[key] = 0;
    auto s = db_.stats();
    d["open_connections"] = s.open;
    d["in_use_connections"] = s.inUse;
    d["idle_connections"] = s.idle;
    d["timestamp"] = timeutil::toRfc3339Seconds(timeutil::now());
    return d;
}

}  // namespace kavaro::repository
