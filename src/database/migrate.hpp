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

// Connects to PostgreSQL (DATABASE_URL), sizes the pool as above and checks that the
// database sorts text bytewise, as SQLite does.
Result<std::unique_ptr<Database>> InitPostgres(const std::string& url,
                                               Durability durability = Durability::Full);

// Brings an existing file up to the current schema, or creates it, and seeds it.
// Idempotent: a second run changes nothing. On PostgreSQL the script is schema_pg.sql
// (schemaSQL is SQLite's), run by one node at a time.
Result<void> Migrate(Database& db, std::string_view schemaSQL,
                     const config::SecretSetting& adminPassword,
                     const config::SecretSetting& studentPassword,
                     const config::SecretSetting& officerPassword);

}  // namespace kavaro::database
