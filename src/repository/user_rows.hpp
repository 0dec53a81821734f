#pragma once
// Reading `users` rows into User records (shared by the account, roster and officer
// queries of sqliteUserRepository).
#include <string>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/models.hpp"
#include "repository/rows.hpp"

namespace kavaro::repository::userrows {

// Every column, in the order readFull expects.
inline constexpr const char* kFullColumns =
    "id, username, password_hash, full_name, role, COALESCE(class_name, ''), "
    "COALESCE(session_group, ''), COALESCE(school, ''), COALESCE(cabang, ''), created_at, "
    "updated_at";

// The columns of list answers (no password), in the order readPublic expects.
inline constexpr const char* kPublicColumns =
    "id, username, full_name, role, COALESCE(class_name, ''), COALESCE(session_group, ''), "
    "COALESCE(school, ''), COALESCE(cabang, ''), created_at, updated_at";

// One row of kFullColumns (withPassword) or kPublicColumns.
inline Result<User> readUser(const database::Query& q, bool withPassword) {
    int col = 0;
    User u;
    u.ID = q.i64(col++);
    u.Username = q.text(col++);
    if (withPassword) u.PasswordHash = q.text(col++);
    u.FullName = q.text(col++);
    u.Role = q.text(col++);
    u.ClassName = q.text(col++);
    u.SessionGroup = q.text(col++);
    u.School = q.text(col++);
    u.Cabang = q.text(col++);
    auto created = readTime(q, col++, "created_at");
    if (!created) return std::unexpected(created.error());
    auto updated = readTime(q, col, "updated_at");
    if (!updated) return std::unexpected(updated.error());
    u.CreatedAt = *created;
    u.UpdatedAt = *updated;
    return u;
}

inline Result<User> readFull(const database::Query& q) {
    return readUser(q, true);
}

inline Result<User> readPublic(const database::Query& q) {
    return readUser(q, false);
}

// Runs a prepared, bound query and collects its rows; the first row that cannot be read
// ends the list with its error.
template <class Reader>
Result<std::vector<User>> collect(database::Query& q, Reader read) {
    std::vector<User> out;
    while (q.next()) {
        auto u = read(q);
        if (!u) return std::unexpected(u.error());
        out.push_back(std::move(*u));
    }
    if (q.error()) return std::unexpected(*q.error());
    return out;
}

// Distinct texts of one query, skipping nothing (the SQL filters empties).
inline Result<std::vector<std::string>> collectTexts(database::Query& q) {
    std::vector<std::string> out;
    while (q.next()) out.push_back(q.text(0));
    if (q.error()) return std::unexpected(*q.error());
    return out;
}

// One integer of a COUNT(*) query.
inline Result<std::int64_t> count(database::Database& db, const char* sql) {
    return db.read([&](database::Conn& c) -> Result<std::int64_t> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        std::int64_t n = 0;
        if (q->next()) n = q->i64(0);
        if (q->error()) return std::unexpected(*q->error());
        return n;
    });
}

}  // namespace kavaro::repository::userrows
