#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/config.hpp"
#include "database/database.hpp"

namespace kavaro::database {

// Opens the database with the per-connection settings, sizes the pool
// (max(4, 2 x cores)), runs the start-up pragmas and logs the summary line.
Result<std::unique_ptr<Database>> InitDB(const std::string& path, std::int64_t busyTimeoutMs,
                                         Durability durability = Durability::Full);

// Brings an existing file up to the current schema, or creates it, and seeds it.
// Idempotent: a second run changes nothing.
Result<void> Migrate(Database& db, std::string_view schemaSQL,
                     const config::SecretSetting& adminPassword,
                     const config::SecretSetting& studentPassword,
                     const config::SecretSetting& officerPassword);

}  // namespace kavaro::database
