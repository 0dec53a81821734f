// Accounts: single-account reads, creation, administrator passwords and dashboard counts.
#include "repository/user_repository.hpp"

#include <string>

#include "repository/user_rows.hpp"

namespace kavaro::repository {

using namespace userrows;

Result<std::optional<User>> sqliteUserRepository::GetByID(std::int64_t id) {
    // Built once, on the first call. The column list and the reader go together: readFull takes
    // columns by position, so kFullColumns cannot be reordered without it.
    static const std::string sql =
        std::string("SELECT ") + kFullColumns + " FROM users WHERE id = ?";
    return queryOne(db_, sql, readFull, id);
}

Result<std::optional<User>> sqliteUserRepository::GetByUsername(std::string_view username) {
    // '=' on TEXT uses the BINARY collation: exact and case-sensitive.
    static const std::string sql =
        std::string("SELECT ") + kFullColumns + " FROM users WHERE username = ?";
    return queryOne(db_, sql, readFull, username);
}

// Role is stored as given and there is no ON CONFLICT clause, so unlike BatchCreateStudents a
// taken username fails instead of updating the row.
Result<void> sqliteUserRepository::Create(User& u) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        auto r = c.exec(
            "INSERT INTO users (username, password_hash, full_name, role, class_name, "
            "session_group, school, cabang) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            u.Username, u.PasswordHash, u.FullName, u.Role, u.ClassName, u.SessionGroup, u.School,
            u.Cabang);
        if (!r) return r;
        // Read on the same connection inside the write, before another insert can replace it. A
        // failed insert returns earlier and leaves u.ID as it was.
        u.ID = c.lastInsertId();
        return {};
    });
}

Result<std::vector<User>> sqliteUserRepository::ListAdminUsers() {
    static const std::string sql =
        std::string("SELECT ") + kFullColumns + " FROM users WHERE role = 'admin' ORDER BY id";
    return db_.read([&](database::Conn& c) -> Result<std::vector<User>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        // One row with an unreadable timestamp fails the whole list, because collect stops at the
        // first error.
        return collect(*q, readFull);
    });
}

// An id that is missing or belongs to another role matches no row, which SQL does not count as an
// error.
Result<void> sqliteUserRepository::UpdateAdminPassword(std::int64_t id,
                                                       std::string_view storedValue) {
    return db_.write([&](database::Conn& c) {
        return c.exec(
            "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP "
            "WHERE id = ? AND role = 'admin'",
            storedValue, id);
    });
}

Result<void> sqliteUserRepository::UpdatePassword(std::int64_t id, std::string_view storedValue) {
    return db_.write([&](database::Conn& c) {
        return c.exec(
            "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            storedValue, id);
    });
}

// Uses the same role test as ListStudents, so it equals the roster's length with no filter set.
Result<std::int64_t> sqliteUserRepository::CountStudents() {
    return count(db_, "SELECT COUNT(*) FROM users WHERE role = 'student'");
}

// Both counts come from one statement, so they describe the same state. The join drops questions
// whose bank does not exist: banks holding 3 and 4 questions give 2 and 7.
Result<BankTotals> sqliteUserRepository::CountBanksAndQuestions() {
    return db_.read([&](database::Conn& c) -> Result<BankTotals> {
        auto q = c.query(
            "SELECT (SELECT COUNT(*) FROM question_banks), "
            "(SELECT COUNT(*) FROM questions q JOIN question_banks b ON b.id = q.bank_id)");
        if (!q) return std::unexpected(q.error());
        BankTotals t;
        if (q->next()) {
            t.Banks = q->i64(0);
            t.Questions = q->i64(1);
        }
        // next() also returns false on a failure; without this check the zeros in t would pass for
        // real totals.
        if (q->error()) return std::unexpected(*q->error());
        return t;
    });
}

Result<std::int64_t> sqliteUserRepository::CountExams() {
    return count(db_, "SELECT COUNT(*) FROM exams");
}

Result<std::int64_t> sqliteUserRepository::CountActiveSessions() {
    return count(db_, "SELECT COUNT(*) FROM exam_sessions WHERE status = 'in_progress'");
}

}  // namespace kavaro::repository
