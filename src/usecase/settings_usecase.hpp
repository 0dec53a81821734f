#pragma once
// Site settings as the handlers see them: read all, replace some.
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

// Stateless: holds only references to its repositories; safe from any worker.
class settingsUsecase : public SettingsUsecase {
  public:
    explicit settingsUsecase(repository::SettingsRepository& repo) : repo_(repo) {}
    Result<SettingsMap> GetSettings() override { return repo_.GetAll(); }
    Result<void> UpdateSettings(const SettingsMap& values) override {
        return repo_.SetMultiple(values);
    }

  private:
    repository::SettingsRepository& repo_;
};

}  // namespace kavaro::usecase
