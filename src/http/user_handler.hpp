#pragma once
// Accounts, login, site settings, the student roster, regional officers, the regional
// overview and the dashboard figures.
#include "http/router.hpp"
#include "usecase/login_sessions.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::http {

// Stateless apart from references to the objects below it; safe from any worker.
class UserHandler {
  public:
    UserHandler(usecase::UserUsecase& users, usecase::SettingsUsecase& settings,
                usecase::LoginSessionStore& sessions)
        : users_(users), settings_(settings), sessions_(sessions) {}

    void registerRoutes(Router& r);

    void GetSettings(Context& ctx);
    void Login(Context& ctx);
    void GetDashboardStats(Context& ctx);
    void UpdateSettings(Context& ctx);
    void ListAdminUsers(Context& ctx);
    void ChangeAdminPassword(Context& ctx);
    void ListStudents(Context& ctx);
    void GetStudentFilters(Context& ctx);
    void CreateStudent(Context& ctx);
    void ImportStudents(Context& ctx);
    void DeleteStudent(Context& ctx);
    void ResetPassword(Context& ctx);
    void GetDistinctClasses(Context& ctx);
    void GetRegionalMonitoringOverview(Context& ctx);
    void ListRegionalOfficers(Context& ctx);
    void CreateRegionalOfficer(Context& ctx);
    void DeleteRegionalOfficer(Context& ctx);
    void ResetRegionalOfficerPassword(Context& ctx);
    void GetDefaultPasswords(Context& ctx);
    void SetDefaultPasswords(Context& ctx);

  private:
    usecase::UserUsecase& users_;
    usecase::SettingsUsecase& settings_;
    usecase::LoginSessionStore& sessions_;
};

}  // namespace kavaro::http
