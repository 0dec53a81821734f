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

inline Result<User> readFull(const database::Query& q) {
    User u;
    u.ID = q.i64(0);
    u.Username = q.text(1);
    u.PasswordHash = q.text(2);
    u.FullName = q.text(3);
    u.Role = q.text(4);
    u.ClassName = q.text(5);
    u.SessionGroup = q.text(6);
    u.School = q.text(7);
    u.Cabang = q.text(8);
    auto c = readTime(q, 9, "created_at");
    if (!c) return std::unexpected(c.error());
    auto m = readTime(q, 10, "updated_at");
    if (!m) return std::unexpected(m.error());
    u.CreatedAt = *c;
    u.UpdatedAt = *m;
    return u;
}

inline Result<User> readPublic(const database::Query& q) {
    User u;
    u.ID = q.i64(0);
    u.Username = q.text(1);
    u.FullName = q.text(2);
    u.Role = q.text(3);
    u.ClassName = q.text(4);
    u.SessionGroup = q.text(5);
    u.School = q.text(6);
    u.Cabang = q.text(7);
    auto c = readTime(q, 8, "created_at");
    if (!c) return std::unexpected(c.error());
    auto m = readTime(q, 9, "updated_at");
    if (!m) return std::unexpected(m.error());
    u.CreatedAt = *c;
    u.UpdatedAt = *m;
    return u;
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
