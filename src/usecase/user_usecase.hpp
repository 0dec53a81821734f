#pragma once
// Accounts: login, administrator passwords, the student roster with its CSV import,
// regional officers with the regional overview, and the dashboard figures. Error texts
// are the messages shown to the user.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/config.hpp"
#include "repository/models.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"

namespace kavaro::usecase {

using repository::SchoolMonitoringSummary;
using repository::StudentFilter;
using repository::User;

struct DashboardStats {
    std::int64_t TotalStudents = 0;
    std::int64_t TotalBanks = 0;
    std::int64_t TotalQuestions = 0;
    std::int64_t TotalExams = 0;
    std::int64_t ActiveSessions = 0;
};
boost::json::object toJson(const DashboardStats& s);

// The password new accounts of a kind get when none is typed.
struct DefaultPassword {
    std::string Kind;     // "student" or "officer"
    std::string EnvName;  // the variable that sets it
    bool FromEnvironment = false;
    std::string Password;  // empty when FromEnvironment: a configured value is not shown
};
boost::json::object toJson(const DefaultPassword& d);

// One student's login card: what is printed for him to log in with.
struct LoginCard {
    std::int64_t ID = 0;
    std::string Username;  // the student number (NIS)
    std::string FullName;
    std::string ClassName;
    std::string School;
    // The default student password while it is still his; "(sudah diganti)" otherwise.
    std::string Password;
    bool PasswordChanged = false;
};
boost::json::object toJson(const LoginCard& c);

// The most cards one request prints: each costs a password check (a few milliseconds).
inline constexpr std::size_t kMaxLoginCards = 500;

class UserUsecase {
  public:
    virtual ~UserUsecase() = default;

    virtual Result<User> Login(std::string_view username, std::string_view password) = 0;
    virtual Result<std::vector<User>> ListAdminUsers() = 0;
    virtual Result<void> ChangeAdminPassword(std::int64_t id, std::string_view oldPassword,
                                             std::string_view newPassword) = 0;

    virtual Result<std::vector<User>> ListStudents(const StudentFilter& f) = 0;
    // u.PasswordHash carries the initial password in plain text (empty: the default);
    // on success u holds the stored values and the new id (the password field is cleared).
    virtual Result<void> CreateStudent(User& u) = 0;
    // Comma- or semicolon-separated text (the first line shows which).
    virtual Result<std::int64_t> ImportStudentsCSV(std::string_view csvText) = 0;
    // The first sheet of an .xlsx workbook, read with the same columns and rules.
    virtual Result<std::int64_t> ImportStudentsXlsx(std::string_view xlsx) = 0;
    virtual Result<void> DeleteStudent(std::int64_t id) = 0;
    // true when a student's password was written (any other id changes nothing).
    virtual Result<bool> ResetPassword(std::int64_t id, std::string_view newPassword) = 0;
    // The cards of a class (className not empty), of chosen students (ids not empty) or
    // of the chosen students of a class. Refused when neither is given or when more than
    // kMaxLoginCards students would be printed.
    virtual Result<std::vector<LoginCard>> LoginCards(std::string_view className,
                                                      const std::vector<std::int64_t>& ids) = 0;
    virtual Result<std::vector<std::string>> GetDistinctClasses() = 0;
    virtual Result<std::vector<std::string>> GetDistinctSchools() = 0;
    // Never fails: the fixed districts alone when the students' districts cannot be read.
    virtual Result<std::vector<std::string>> GetDistinctCabang() = 0;

    virtual Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        std::string_view district) = 0;
    virtual Result<std::vector<User>> ListRegionalOfficers() = 0;
    // u.PasswordHash carries the initial password in plain text (empty: the default).
    virtual Result<void> CreateRegionalOfficer(User& u) = 0;
    virtual Result<void> DeleteRegionalOfficer(std::int64_t id) = 0;
    // true when an officer's password was written.
    virtual Result<bool> ResetRegionalOfficerPassword(std::int64_t id,
                                                      std::string_view password) = 0;

    // Never fails: a figure that cannot be read counts 0.
    virtual DashboardStats GetDashboardStats() = 0;

    // At start: each default password the environment does not set is the one kept in
    // the database, or, on the first start, the generated one, which is then kept.
    virtual Result<void> AdoptDefaultPasswords() = 0;
    virtual std::vector<DefaultPassword> DefaultPasswords() = 0;
    // Staff choose a kept default password; refused when the environment sets it.
    virtual Result<void> SetDefaultPassword(std::string_view kind, std::string_view password) = 0;
};

// The implementation main builds once; callers hold it as a UserUsecase, so tests can put a fake
// in its place. Stateless: holds only references to its repositories; safe from any worker.
class userUsecase : public UserUsecase {
  public:
    userUsecase(repository::UserRepository& users, repository::SettingsRepository& settings,
                const config::SecretSetting& defaultStudentPassword,
                const config::SecretSetting& defaultOfficerPassword)
        : users_(users),
          settings_(settings),
          defaultStudentPassword_(defaultStudentPassword),
          defaultOfficerPassword_(defaultOfficerPassword) {}

    Result<User> Login(std::string_view username, std::string_view password) override;
    Result<std::vector<User>> ListAdminUsers() override;
    Result<void> ChangeAdminPassword(std::int64_t id, std::string_view oldPassword,
                                     std::string_view newPassword) override;

    Result<std::vector<User>> ListStudents(const StudentFilter& f) override;
    Result<void> CreateStudent(User& u) override;
    Result<std::int64_t> ImportStudentsCSV(std::string_view csvText) override;
    Result<std::int64_t> ImportStudentsXlsx(std::string_view xlsx) override;
    Result<void> DeleteStudent(std::int64_t id) override;
    Result<bool> ResetPassword(std::int64_t id, std::string_view newPassword) override;
    Result<std::vector<LoginCard>> LoginCards(std::string_view className,
                                              const std::vector<std::int64_t>& ids) override;
    Result<std::vector<std::string>> GetDistinctClasses() override;
    Result<std::vector<std::string>> GetDistinctSchools() override;
    Result<std::vector<std::string>> GetDistinctCabang() override;

    Result<std::vector<SchoolMonitoringSummary>> GetRegionalMonitoringOverview(
        std::string_view district) override;
    Result<std::vector<User>> ListRegionalOfficers() override;
    Result<void> CreateRegionalOfficer(User& u) override;
    Result<void> DeleteRegionalOfficer(std::int64_t id) override;
    Result<bool> ResetRegionalOfficerPassword(std::int64_t id, std::string_view password) override;

    DashboardStats GetDashboardStats() override;

    Result<void> AdoptDefaultPasswords() override;
    std::vector<DefaultPassword> DefaultPasswords() override;
    Result<void> SetDefaultPassword(std::string_view kind, std::string_view password) override;

  private:
    // The setting of a kind, or null for an unknown kind.
    const config::SecretSetting* defaultPasswordOf(std::string_view kind) const;

    // The school_name setting read now, or "Umum" when missing or empty.
    std::string defaultSchool();
    // Hashes and stores the students of a roster's records (header and all).
    Result<std::int64_t> importRecords(const std::vector<std::vector<std::string>>& records);
    // Hashes plain into u at the cost of u's role, inserts u with `insert` and clears the
    // hash again: the stored value never travels back to the caller.
    Result<void> insertAccount(User& u, std::string_view plain,
                               Result<void> (repository::UserRepository::*insert)(User&));

    repository::UserRepository& users_;
    repository::SettingsRepository& settings_;
    const config::SecretSetting& defaultStudentPassword_;
    const config::SecretSetting& defaultOfficerPassword_;
};

// A roster upload is an .xlsx workbook when it is a ZIP archive or its name ends in .xlsx;
// anything else is read as CSV.
bool isXlsxRoster(std::string_view data, std::string_view fileName);

// The password to store for a typed one: trimmed, or the setting's value when nothing is
// left.
std::string passwordOrDefault(std::string_view typed, const config::SecretSetting& fallback);

// Hashes many student passwords on every core (a small pool of hardware_concurrency threads);
// out[i] is the stored value for plain[i]. Fails when one hash fails.
Result<std::vector<std::string>> hashAll(const std::vector<std::string>& plain);

}  // namespace kavaro::usecase
