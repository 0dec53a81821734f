#include "repository/access_repository.hpp"

#include "repository/region_filter.hpp"

namespace kavaro::repository {

Result<std::optional<std::int64_t>> sqliteAccessRepository::sessionOwner(std::int64_t sessionId) {
    return db_.read([&](database::Conn& c) -> Result<std::optional<std::int64_t>> {
        auto q = c.query("SELECT user_id FROM exam_sessions WHERE id = ?");
        if (!q) return std::unexpected(q.error());
        q->bind(sessionId);
        std::optional<std::int64_t> owner;
        if (q->next()) owner = q->i64(0);
        if (q->error()) return std::unexpected(*q->error());
        return owner;
    });
}

Result<std::optional<bool>> sqliteAccessRepository::sessionInRegion(std::int64_t sessionId,
                                                                    std::string_view region) {
    auto filter = makeRegionFilter(region);
    return db_.read([&](database::Conn& c) -> Result<std::optional<bool>> {
        auto q = c.query(
            "SELECT CASE WHEN ?2 = 0 OR LOWER(u.cabang) = LOWER(?3) "
            "OR LOWER(u.cabang) LIKE ?4 THEN 1 ELSE 0 END "
            "FROM exam_sessions s JOIN users u ON u.id = s.user_id WHERE s.id = ?1");
        if (!q) return std::unexpected(q.error());
        q->bind(sessionId, filter ? 1 : 0, filter ? filter->region : std::string(),
                filter ? filter->like : std::string());
        std::optional<bool> in;
        if (q->next()) in = q->i64(0) == 1;
        if (q->error()) return std::unexpected(*q->error());
        return in;
    });
}

}  // namespace kavaro::repository
