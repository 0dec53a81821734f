#pragma once
// Accounts, login, site settings, the student roster, regional officers, the regional
// overview and the dashboard figures.
#include <string>
#include <vector>

#include "http/router.hpp"
#include "usecase/login_sessions.hpp"
#include "usecase/login_throttle.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

namespace kavaro::http {

// Stateless apart from references to the objects below it; safe from any worker.
class UserHandler {
  public:
    // trustedProxies: peers whose X-Forwarded-For names the client (for the login throttle).
    UserHandler(usecase::UserUsecase& users, usecase::SettingsUsecase& settings,
                usecase::LoginSessionStore& sessions, usecase::LoginThrottle& throttle,
                std::vector<std::string> trustedProxies)
        : users_(users),
          settings_(settings),
          sessions_(sessions),
          throttle_(throttle),
          trustedProxies_(std::move(trustedProxies)) {}

    void registerRoutes(Router& r);

    void GetSettings(Context& ctx);     // what the pages show, for everyone
    void GetAllSettings(Context& ctx);  // every stored key, for staff
    void Login(Context& ctx);
    void Logout(Context& ctx);
    void Me(Context& ctx);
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
    void LoginCards(Context& ctx);
    void GetDistinctClasses(Context& ctx);
    void GetRegionalMonitoringOverview(Context& ctx);
    void ListRegionalOfficers(Context& ctx);
    void CreateRegionalOfficer(Context& ctx);
    void DeleteRegionalOfficer(Context& ctx);
    void ResetRegionalOfficerPassword(Context& ctx);
    void GetDefaultPasswords(Context& ctx);
    void SetDefaultPasswords(Context& ctx);

  private:
    void endOtherSessions(Context& ctx, std::int64_t userId, bool keepCaller);

    usecase::UserUsecase& users_;
    usecase::SettingsUsecase& settings_;
    usecase::LoginSessionStore& sessions_;
    usecase::LoginThrottle& throttle_;
    std::vector<std::string> trustedProxies_;
};

}  // namespace kavaro::http
