#pragma once
// Site settings as the handlers see them: read all, replace some.
#include <functional>
#include <utility>

#include "repository/settings_repository.hpp"

namespace kavaro::usecase {

using repository::SettingsMap;

class SettingsUsecase {
  public:
    virtual ~SettingsUsecase() = default;
    // Every stored key and value (the exam room reads max_violations from it).
    virtual Result<SettingsMap> GetSettings() = 0;
    virtual Result<void> UpdateSettings(const SettingsMap& values) = 0;
};

// Checks an update before anything of it is stored; a refusal names the bad value.
using SettingsCheck = std::function<Result<void>(const SettingsMap&)>;

// The rules of the site settings themselves: app_logo, shown on every page, is empty (the
// built-in logo) or a picture of this server (isOwnPicture), so no page makes a browser
// ask another host for anything.
Result<void> CheckSiteSettings(const SettingsMap& update);

// What the pages show before anyone logs in (names, logo, colours, the student
// announcement, the violation limit): the settings every caller may read. The rest (the
// backup directory and schedule, any other key) is for staff.
SettingsMap PageSettings(const SettingsMap& all);

// The implementation main builds once; callers hold it as a SettingsUsecase, so tests can put a
// fake in its place. Stateless: holds only references to its repositories; safe from any worker.
class settingsUsecase : public SettingsUsecase {
  public:
    explicit settingsUsecase(repository::SettingsRepository& repo, SettingsCheck check = {})
        : repo_(repo), check_(std::move(check)) {}
    Result<SettingsMap> GetSettings() override { return repo_.GetAll(); }
    Result<void> UpdateSettings(const SettingsMap& values) override {
        if (auto r = CheckSiteSettings(values); !r) return r;
        if (check_)
            if (auto r = check_(values); !r) return r;
        return repo_.SetMultiple(values);
    }

  private:
    repository::SettingsRepository& repo_;
    SettingsCheck check_;
};

}  // namespace kavaro::usecase
