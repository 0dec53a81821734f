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

// The implementation main builds once; callers hold it as a SettingsUsecase, so tests can put a
// fake in its place. Stateless: holds only references to its repositories; safe from any worker.
class settingsUsecase : public SettingsUsecase {
  public:
    explicit settingsUsecase(repository::SettingsRepository& repo, SettingsCheck check = {})
        : repo_(repo), check_(std::move(check)) {}
    Result<SettingsMap> GetSettings() override { return repo_.GetAll(); }
    Result<void> UpdateSettings(const SettingsMap& values) override {
        if (check_)
            if (auto r = check_(values); !r) return r;
        return repo_.SetMultiple(values);
    }

  private:
    repository::SettingsRepository& repo_;
    SettingsCheck check_;
};

}  // namespace kavaro::usecase
