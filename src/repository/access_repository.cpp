/*
 * Answers two questions about an exam session by its id: who owns it, and whether its student
 * falls inside a district. Each lookup is one read returning three kinds of answer: a value,
 * nullopt when no row matches, or an error.
 */
#include "repository/access_repository.hpp"

#include "domain/districts.hpp"

namespace kavaro::repository {

Result<std::optional<std::int64_t>> sqliteAccessRepository::SessionOwner(std::int64_t sessionId) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<std::int64_t>> {
        auto q = c.query("SELECT user_id FROM exam_sessions WHERE id = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(sessionId);
        std::optional<std::int64_t> owner;
        if (q->next()) owner = q->i64(0);
        // next() also returns false when stepping fails, so the error is checked before an empty
        // owner is taken to mean that the session does not exist.
        if (q->error()) return std::unexpected(*q->error());
        return owner;
    });
}

Result<std::optional<bool>> sqliteAccessRepository::SessionInDistrict(std::int64_t sessionId,
                                                                      std::string_view district) {
    const auto filter = domain::studentDistrictFilter(district);
    return db_.read([&](database::Conn& c) -> Result<std::optional<bool>> {
        auto q = c.query(
            "SELECT COALESCE(u.cabang, '') FROM exam_sessions s JOIN users u ON u.id = s.user_id "
            "WHERE s.id = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(sessionId);
        std::optional<bool> in;
        // Without a filter every session's student is inside; the query still tells whether
        // the session exists.
        if (q->next()) in = !filter || filter->admits(q->text(0));
        if (q->error()) return std::unexpected(*q->error());
        return in;
    });
}

}  // namespace kavaro::repository
