// The student roster: list with filters, batch import, delete, distinct lists.
#include <string>

#include "common/text.hpp"
#include "repository/user_repository.hpp"
#include "repository/user_rows.hpp"

namespace kavaro::repository {

using namespace userrows;

Result<std::vector<User>> sqliteUserRepository::ListStudents(const StudentFilter& f) {
    // One statement for every combination of filters: a flag of 0 switches a filter off.
    static const std::string sql =
        std::string("SELECT ") + kPublicColumns +
        " FROM users WHERE role = 'student'"
        " AND (?1 = 0 OR username LIKE ?2 OR full_name LIKE ?2)"
        " AND (?3 = 0 OR class_name = ?4)"
        " AND (?5 = 0 OR school = ?6)"
        " AND (?7 = 0 OR cabang = ?8)"
        " ORDER BY COALESCE(cabang, ''), COALESCE(school, ''), COALESCE(class_name, ''),"
        " username";
    return db_.read([&](database::Conn& c) -> Result<std::vector<User>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        q->bind(!isBlank(f.Search), "%" + f.Search + "%", !isBlank(f.ClassName), f.ClassName,
                !isBlank(f.School), f.School, !isBlank(f.Cabang), f.Cabang);
        return collect(*q, readPublic);
    });
}

Result<std::int64_t> sqliteUserRepository::BatchCreateStudents(const std::vector<User>& students,
                                                               std::string* failedUsername) {
    return db_.write([&](database::Conn& c) -> Result<std::int64_t> {
        std::int64_t written = 0;
        for (const auto& s : students) {
            // An existing student is updated in place (id, role and history stay); the
            // WHERE of the upsert leaves accounts of other roles untouched (0 changes).
            auto r = c.exec(
                "INSERT INTO users (username, password_hash, full_name, role, class_name, "
                "session_group, school, cabang) VALUES (?, ?, ?, 'student', ?, ?, ?, ?) "
                "ON CONFLICT(username) DO UPDATE SET password_hash = excluded.password_hash, "
                "full_name = excluded.full_name, class_name = excluded.class_name, "
                "session_group = excluded.session_group, school = excluded.school, "
                "cabang = excluded.cabang, updated_at = CURRENT_TIMESTAMP "
                "WHERE users.role = 'student'",
                s.Username, s.PasswordHash, s.FullName, s.ClassName, s.SessionGroup, s.School,
                s.Cabang);
            if (!r) {
                if (failedUsername) *failedUsername = s.Username;
                return std::unexpected(r.error());
            }
            written += c.changes() > 0 ? 1 : 0;
        }
        return written;
    });
}

Result<void> sqliteUserRepository::Delete(std::int64_t id) {
    return db_.write([&](database::Conn& c) {
        return c.exec("DELETE FROM users WHERE id = ? AND role = 'student'", id);
    });
}

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctClasses() {
    return db_.read([&](database::Conn& c) -> Result<std::vector<std::string>> {
        auto q = c.query(
            "SELECT DISTINCT class_name FROM users WHERE role = 'student' AND class_name IS "
            "NOT NULL AND class_name != '' ORDER BY class_name");
        if (!q) return std::unexpected(q.error());
        return collectTexts(*q);
    });
}

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctSchools() {
    return db_.read([&](database::Conn& c) -> Result<std::vector<std::string>> {
        auto q = c.query(
            "SELECT DISTINCT school FROM users WHERE role = 'student' AND school IS NOT NULL "
            "AND school != '' ORDER BY school");
        if (!q) return std::unexpected(q.error());
        return collectTexts(*q);
    });
}

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctCabang() {
    return db_.read([&](database::Conn& c) -> Result<std::vector<std::string>> {
        auto q = c.query(
            "SELECT DISTINCT cabang FROM users WHERE role = 'student' AND cabang IS NOT NULL "
            "AND cabang != '' ORDER BY cabang");
        if (!q) return std::unexpected(q.error());
        return collectTexts(*q);
    });
}

}  // namespace kavaro::repository
