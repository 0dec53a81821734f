#pragma once
// Accounts in table `users`: administrators, students (the roster) and regional officers,
// plus the figures the dashboard and the regional overview read.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"
#include "repository/models.hpp"

namespace kavaro::repository {

// Roster filters; each applies only when it is not blank after trimming.
struct StudentFilter {
    std::string Search;  // username or full name contains it (LIKE, ASCII case-insensitive)
    std::string ClassName;
    std::string School;
    std::string District;
};

// One row of the regional overview: one school of one district.
struct SchoolMonitoringSummary {
    std::string CabangName;
    std::string SchoolName;
    std::int64_t TotalStudents = 0;
    std::int64_t ActiveStudents = 0;
    std::int64_t CompletedStudents = 0;
    double AttendanceRate = 0;
};
boost::json::object toJson(const SchoolMonitoringSummary& s);

// Bank figures for the dashboard: the number of banks and their questions.
struct BankTotals {
    std::int64_t Banks = 0;
    std::int64_t Questions = 0;
};

class UserRepository {
  public:
    virtual ~UserRepository() = default;

    // One account with every column (NULL texts read as ""); nullopt when there is none.
    virtual Result<std::optional<User>> GetByID(std::int64_t id) = 0;
    // Exact, case-sensitive match on the username; nullopt when there is none.
    virtual Result<std::optional<User>> GetByUsername(std::string_view username) = 0;
    // Inserts username, password_hash (already hashed), full_name, role, class_name,
    // session_group, school, cabang and writes the new id into u.ID. A taken username
    // fails with SQLite's "UNIQUE constraint failed: users.username".
    virtual Result<void> Create(User& u) = 0;

    virtual Result<std::vector<User>> ListAdminUsers() = 0;
    // Sets the stored password (and updated_at) only when the account has role admin.
    virtual Result<void> UpdateAdminPassword(std::int64_t id, std::string_view storedValue) = 0;
    // Sets the stored password (and updated_at) whatever the role.
    virtual Result<void> UpdatePassword(std::int64_t id, std::string_view storedValue) = 0;

    // Roster.
    virtual Result<std::vector<User>> ListStudents(const StudentFilter& f) = 0;
    // One transaction: insert each student, or update an existing student of that
    // username; accounts of other roles are left alone and not counted. PasswordHash
    // must already hold the stored (hashed) value. The error names the failing username
    // through `failedUsername`.
    virtual Result<std::int64_t> BatchCreateStudents(const std::vector<User>& students,
                                                     std::string* failedUsername) = 0;
    // Removes the account only when its role is student (sessions etc. cascade).
    virtual Result<void> Delete(std::int64_t id) = 0;
    virtual Result<std::vector<std::string>> GetDistinctClasses() = 0;
    virtual Result<std::vector<std::string>> GetDistinctSchools() = 0;
    // The distinct non-empty districts of students, ascending (merged with the fixed list
    // by the use case).
    virtual Result<std::vector<std::string>> GetDistinctCabang() = 0;
    virtual Result<std::int64_t> CountStudents() = 0;
    // Students with their stored password, for the login cards: of the class when className
    // is not empty, among ids when ids is not empty; by class, full name and username.
    virtual Result<std::vector<User>> ListStudentLogins(std::string_view className,
                                                        const std::vector<std::int64_t>& ids) = 0;

    // Regional officers and the overview.
    virtual Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        std::string_view district) = 0;
    virtual Result<std::vector<User>> ListRegionalOfficers() = 0;
    // Inserts with role monitoring and writes the new id and role into u.
    virtual Result<void> CreateRegionalOfficer(User& u) = 0;
    // Only accounts of role monitoring or cabang are touched.
    virtual Result<void> DeleteRegionalOfficer(std::int64_t id) = 0;
    // true when an officer's row was changed.
    virtual Result<bool> UpdateRegionalOfficerPassword(std::int64_t id,
                                                       std::string_view storedValue) = 0;

    // Dashboard figures kept beside the student count (plain counts over the bank and exam
    // tables).
    virtual Result<BankTotals> CountBanksAndQuestions() = 0;
    virtual Result<std::int64_t> CountExams() = 0;
    virtual Result<std::int64_t> CountActiveSessions() = 0;
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteUserRepository : public UserRepository {
  public:
    explicit sqliteUserRepository(database::Database& db) : db_(db) {}

    Result<std::optional<User>> GetByID(std::int64_t id) override;
    Result<std::optional<User>> GetByUsername(std::string_view username) override;
    Result<void> Create(User& u) override;
    Result<std::vector<User>> ListAdminUsers() override;
    Result<void> UpdateAdminPassword(std::int64_t id, std::string_view storedValue) override;
    Result<void> UpdatePassword(std::int64_t id, std::string_view storedValue) override;

    Result<std::vector<User>> ListStudents(const StudentFilter& f) override;
    Result<std::int64_t> BatchCreateStudents(const std::vector<User>& students,
                                             std::string* failedUsername) override;
    Result<void> Delete(std::int64_t id) override;
    Result<std::vector<std::string>> GetDistinctClasses() override;
    Result<std::vector<std::string>> GetDistinctSchools() override;
    Result<std::vector<std::string>> GetDistinctCabang() override;
    Result<std::int64_t> CountStudents() override;
    Result<std::vector<User>> ListStudentLogins(std::string_view className,
                                                const std::vector<std::int64_t>& ids) override;

    Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        std::string_view district) override;
    Result<std::vector<User>> ListRegionalOfficers() override;
    Result<void> CreateRegionalOfficer(User& u) override;
    Result<void> DeleteRegionalOfficer(std::int64_t id) override;
    Result<bool> UpdateRegionalOfficerPassword(std::int64_t id,
                                               std::string_view storedValue) override;

    Result<BankTotals> CountBanksAndQuestions() override;
    Result<std::int64_t> CountExams() override;
    Result<std::int64_t> CountActiveSessions() override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository
