// Regional officers and the school-by-school regional overview.
#include <boost/json/object.hpp>
#include <ctime>
#include <string>

#include "database/login_ends.hpp"
#include "domain/districts.hpp"
#include "repository/user_repository.hpp"
#include "repository/user_rows.hpp"

namespace kavaro::repository {

using namespace userrows;

// attendance_rate is a percentage from 0 to 100, not a fraction, as the overview below computes
// it.
boost::json::object toJson(const SchoolMonitoringSummary& s) {
    boost::json::object o;
    o.emplace("cabang_name", s.CabangName);
    o.emplace("school_name", s.SchoolName);
    o.emplace("total_students", s.TotalStudents);
    o.emplace("active_students", s.ActiveStudents);
    o.emplace("completed_students", s.CompletedStudents);
    o.emplace("attendance_rate", s.AttendanceRate);
    return o;
}

namespace {

// The officer roles' condition, placed into this file's statements.
std::string officerSql(std::string_view before, std::string_view after) {
    // Adds no spaces or keywords of its own: the text before must end with "WHERE " or "AND ", and
    // the text after must begin with a space if it is not empty.
    return std::string(before) + std::string(domain::kOfficerRoleCondition) + std::string(after);
}

}  // namespace

// Gives one row per district and school. The LEFT JOIN keeps students who have no exam session, so
// they count in the total but not as active or completed.
Result<std::vector<SchoolMonitoringSummary>> sqliteUserRepository::GetRegionalMonitoringOverview(
    std::string_view district) {
    const auto filter = domain::overviewFilter(district);
    return db_.read([&](database::Conn& c) -> Result<std::vector<SchoolMonitoringSummary>> {
        // The fallbacks are applied before grouping, so NULL and '' share one row; distinct
        // counts keep a student with several sessions from counting twice. The district
        // filter compares district keys, so it is applied to the rows below.
        auto q = c.query(
            "SELECT CASE WHEN COALESCE(u.cabang, '') = '' THEN 'Umum / Pusat' ELSE u.cabang "
            "END AS cab, "
            "CASE WHEN COALESCE(u.school, '') = '' THEN 'Umum / Sekolah Induk' ELSE u.school "
            "END AS sch, "
            "COUNT(DISTINCT u.id), "
            "COUNT(DISTINCT CASE WHEN s.status = 'in_progress' THEN u.id END), "
            "COUNT(DISTINCT CASE WHEN s.status = 'completed' THEN u.id END) "
            "FROM users u LEFT JOIN exam_sessions s ON s.user_id = u.id "
            "WHERE u.role = 'student' "
            "GROUP BY cab, sch ORDER BY cab, sch");
        // A failed query is returned as it is, before any row is read.
        if (!q) return std::unexpected(q.error());
        std::vector<SchoolMonitoringSummary> out;
        while (q->next()) {
            SchoolMonitoringSummary s;
            s.CabangName = q->text(0);
            // The test sees the text after the SQL fallback, so students without a district are
            // compared as "Umum / Pusat", not as blank. With no filter, each row passes.
            if (filter && !filter->admits(s.CabangName)) continue;
            s.SchoolName = q->text(1);
            s.TotalStudents = q->i64(2);
            s.ActiveStudents = q->i64(3);
            s.CompletedStudents = q->i64(4);
            if (s.TotalStudents > 0) {
                s.AttendanceRate = static_cast<double>(s.ActiveStudents + s.CompletedStudents) /
                                   static_cast<double>(s.TotalStudents) * 100.0;
                // A student with one session in progress and another completed is in both counts,
                // so the sum can pass the total. With 10 students, 8 active and 5 completed, the
                // rate comes to 130 and is cut to 100.
                if (s.AttendanceRate > 100) s.AttendanceRate = 100;
            }
            out.push_back(std::move(s));
        }
        // next() also gives false on a failure, so without this check a list cut short would pass
        // for a complete one.
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
}

Result<std::vector<User>> sqliteUserRepository::ListRegionalOfficers() {
    // Built once, on the first call, and reused. readFull reads the rows that kFullColumns
    // selects, so the two have to change together. The COALESCE sorts officers with a NULL
    // district together with those whose district is empty.
    static const std::string sql =
        officerSql(std::string("SELECT ") + kFullColumns + " FROM users WHERE ",
                   " ORDER BY COALESCE(cabang, ''), username");
    return db_.read([&](database::Conn& c) -> Result<std::vector<User>> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        return collect(*q, readFull);
    });
}

// The role is fixed to "monitoring" whatever u.Role holds. The password value is stored as given,
// so hashing has to happen before this call.
Result<void> sqliteUserRepository::CreateRegionalOfficer(User& u) {
    return db_.write([&](database::Conn& c) -> Result<void> {
        auto r = c.exec(
            "INSERT INTO users (username, password_hash, full_name, role, school, cabang) "
            "VALUES (?, ?, ?, 'monitoring', ?, ?)",
            u.Username, u.PasswordHash, u.FullName, u.School, u.Cabang);
        if (!r) return r;
        // The new id and role are put into u only after the insert succeeded, so a failed call
        // leaves the caller's record unchanged. The id must be read before another insert runs on
        // this connection.
        u.ID = c.lastInsertId();
        u.Role = "monitoring";
        return {};
    });
}

Result<void> sqliteUserRepository::DeleteRegionalOfficer(std::int64_t id) {
    static const std::string sql = officerSql("DELETE FROM users WHERE id = ? AND ", "");
    return db_.write([&](database::Conn& c) -> Result<void> {
        auto d = c.exec(sql, id);
        // Returns early in two cases: the delete failed, or it matched no row. An unknown id, or
        // one that belongs to a non-officer, therefore gives success and ends no logins. changes()
        // reports on the latest statement, so it is read straight after the delete.
        if (!d || c.changes() == 0) return d;
        // The login sessions went with the account; every node drops those it holds.
        return database::loginEnds::endAccount(c, id, "", std::time(nullptr));
    });
}

// False means that no officer has this id, which is kept apart from a database error. The role
// condition stops the call from changing a student's password.
Result<bool> sqliteUserRepository::UpdateRegionalOfficerPassword(std::int64_t id,
                                                                 std::string_view storedValue) {
    static const std::string sql = officerSql(
        "UPDATE users SET password_hash = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND ", "");
    return db_.write([&](database::Conn& c) -> Result<bool> {
        if (auto r = c.exec(sql, storedValue, id); !r) return std::unexpected(r.error());
        return c.changes() > 0;
    });
}

}  // namespace kavaro::repository
