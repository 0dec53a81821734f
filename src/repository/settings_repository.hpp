#pragma once
// Site settings: a small key-value table; every value is text.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::repository {

using SettingsMap = std::map<std::string, std::string>;

class SettingsRepository {
  public:
    virtual ~SettingsRepository() = default;
    // Every row; a row that cannot be read is skipped.
    virtual Result<SettingsMap> GetAll() = 0;
    // One value; a missing key is an error.
    virtual Result<std::string> Get(std::string_view key) = 0;
    // Upserts every pair in one transaction; nothing is kept when one fails.
    virtual Result<void> SetMultiple(const SettingsMap& values) = 0;
    // The default password kept for new accounts of a kind ("student", "officer"); none
    // when nothing is kept yet.
    virtual Result<std::optional<std::string>> GetDefaultPassword(std::string_view kind) = 0;
    // Keeps it, replacing the one kept before.
    virtual Result<void> SetDefaultPassword(std::string_view kind, std::string_view password) = 0;
};

// Stateless: every call runs on the shared handle; safe from any worker.
class sqliteSettingsRepository : public SettingsRepository {
  public:
    explicit sqliteSettingsRepository(database::Database& db) : db_(db) {}
    Result<SettingsMap> GetAll() override;
    Result<std::string> Get(std::string_view key) override;
    Result<void> SetMultiple(const SettingsMap& values) override;
    Result<std::optional<std::string>> GetDefaultPassword(std::string_view kind) override;
    Result<void> SetDefaultPassword(std::string_view kind, std::string_view password) override;

  private:
    database::Database& db_;
};

}  // namespace kavaro::repository
