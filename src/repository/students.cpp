// The student roster: list with filters, batch import, delete, distinct lists.
#include <ctime>
#include <string>

#include "common/text.hpp"
#include "database/login_ends.hpp"
#include "database/session_progress.hpp"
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
                !isBlank(f.School), f.School, !isBlank(f.District), f.District);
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
        // Names, classes and districts of students in the lists may have changed.
        if (written > 0)
            if (auto p = database::progress::invalidateChanges(c); !p)
                return std::unexpected(p.error());
        return written;
    });
}

Result<std::vector<User>> sqliteUserRepository::ListStudentLogins(
    std::string_view className, const std::vector<std::int64_t>& ids) {
    static const std::string sql = std::string("SELECT ") + kFullColumns +
                                   " FROM users WHERE role = 'student'"
                                   " AND (?1 = '' OR class_name = ?1)"
                                   " AND (?2 = 0 OR id IN (SELECT value FROM json_each(?3)))"
                                   " ORDER BY COALESCE(class_name, ''), full_name, username";
    return db_.read([&](database::Conn& c) -> Result<std::vector<User>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        q->bind(className, !ids.empty(), jsonIdList(ids));
        return collect(*q, readFull);
    });
}

Result<void> sqliteUserRepository::Delete(std::int64_t id) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        auto d = c.exec("DELETE FROM users WHERE id = ? AND role = 'student'", id);
        if (!d || c.changes() == 0) return d;
        // The student's exam sessions and login sessions went with the account; every node
        // drops the login sessions it holds.
        if (auto e = database::loginEnds::endAccount(c, id, "", std::time(nullptr)); !e) return e;
        return database::progress::removeUserSessions(c, id);
    });
}

namespace {

// The distinct non-empty values of one column of the students' rows, ascending. The column
// is one of this file's names, never outside input.
Result<std::vector<std::string>> distinctOfStudents(database::Database& db,
                                                    std::string_view column) {
    const std::string c(column);
    const std::string sql = "SELECT DISTINCT " + c + " FROM users WHERE role = 'student' AND " + c +
                            " IS NOT NULL AND " + c + " != '' ORDER BY " + c;
    return db.read([&](database::Conn& conn) -> Result<std::vector<std::string>> {
        auto q = conn.query(sql);
        if (!q) return std::unexpected(q.error());
        return collectTexts(*q);
    });
}

}  // namespace

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctClasses() {
    return distinctOfStudents(db_, "class_name");
}

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctSchools() {
    return distinctOfStudents(db_, "school");
}

Result<std::vector<std::string>> sqliteUserRepository::GetDistinctCabang() {
    return distinctOfStudents(db_, "cabang");
}

}  // namespace kavaro::repository
