#include "database/migrate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <thread>

#include "common/cores.hpp"
#include "common/log.hpp"
#include "common/password.hpp"
#include "database/session_progress.hpp"
#include "domain/districts.hpp"
#include "schema_pg_sql.hpp"

namespace kavaro::database {

Result<std::unique_ptr<Database>> InitDB(const std::string& path, std::int64_t busyTimeoutMs,
                                         Durability durability) {
    int cores = static_cast<int>(coreCount());
    int limit = std::max(4, 2 * cores);
    int busy = static_cast<int>(std::clamp<std::int64_t>(busyTimeoutMs, INT32_MIN, INT32_MAX));

    auto db = Database::Open(path, busy, limit, durability);
    if (!db) return wrap("failed to open sqlite database: ", db.error());
    if (auto p = (*db)->ping(); !p) return wrap("failed to ping database: ", p.error());

    const std::array<std::string, 6> pragmas = {
        "PRAGMA journal_mode = WAL;",
        fmt::format("PRAGMA busy_timeout = {};", busyTimeoutMs),
        durability == Durability::Full ? "PRAGMA synchronous = FULL;"
                                       : "PRAGMA synchronous = NORMAL;",
        "PRAGMA foreign_keys = ON;",
        "PRAGMA cache_size = -20000;",
        "PRAGMA temp_store = MEMORY;",
    };
    // Each pragma reports its own failure; the read itself could only fail for want of a
    // connection, which the ping has just ruled out.
    (void)(*db)->read([&](Conn& c) -> Result<void> {
        for (const auto& p : pragmas) {
            if (auto r = c.execScript(p); !r)
                log::warn(fmt::format("Failed executing pragma \"{}\": {}", p, r.error().message));
        }
        return {};
    });
    log::info(
        fmt::format("SQLite initialized successfully at {} (WAL mode, busy_timeout={}ms, pool={})",
                    path, busyTimeoutMs, limit));
    return db;
}

Result<std::unique_ptr<Database>> InitPostgres(const std::string& url, Durability durability) {
    const int limit = std::max(4, 2 * static_cast<int>(coreCount()));
    auto db = Database::OpenPostgres(url, limit, durability);
    if (!db) return std::unexpected(db.error());
    // Orderings and comparisons of names must be bytewise, as on SQLite: a database created
    // with a language's collation would sort lists differently on each engine.
    auto collation = (*db)->read([](Conn& c) -> Result<std::string> {
        auto q = c.query("SELECT datcollate FROM pg_database WHERE datname = current_database()");
        if (!q) return std::unexpected(q.error());
        std::string name = q->next() ? q->text(0) : "";
        if (q->error()) return std::unexpected(*q->error());
        return name;
    });
    if (!collation) return std::unexpected(collation.error());
    if (*collation != "C" && *collation != "POSIX" && !collation->starts_with("C."))
        return fail(ErrorKind::Refused,
                    "the database's collation is " + *collation +
                        "; Kavaro needs a bytewise one: create the database with "
                        "TEMPLATE template0 LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'");
    log::info(fmt::format("PostgreSQL connected ({}, pool={} per node)",
                          durability == Durability::Full ? "synchronous commit" : "asynchronous commit",
                          limit));
    return db;
}

namespace {

using domain::kAllDistricts;

struct SeedAccount {
    const char* username;
    const char* role;
    const char* fullName;
    const char* className;
    const char* sessionGroup;
    const char* school;
    std::string_view cabang;
    int password;  // 0 admin, 1 officer, 2 student
};

constexpr SeedAccount kSeeds[] = {
    {"admin", "admin", "Administrator CBT", "Ruang Proktor", "Admin", "Pusat Tirelo", "Pusat", 0},
    // The provincial coordinator watches every district (the all-districts value).
    {"korwil_jateng", "monitoring", "Monitoring Korwil Jateng", "Pengawas Provinsi", "Monitoring",
     "Semua Sekolah", kAllDistricts, 1},
    {"mon_semarang", "monitoring", "Monitoring Kota Semarang", "Pengawas Kabupaten/Kota",
     "Monitoring", "Wilayah Kota Semarang", "Kota Semarang", 1},
    {"mon_surakarta", "monitoring", "Monitoring Kota Surakarta", "Pengawas Kabupaten/Kota",
     "Monitoring", "Wilayah Kota Surakarta", "Kota Surakarta", 1},
    {"mon_banyumas", "monitoring", "Monitoring Kab. Banyumas", "Pengawas Kabupaten/Kota",
     "Monitoring", "Wilayah Kab. Banyumas", "Kab. Banyumas", 1},
    {"mon_pati", "monitoring", "Monitoring Kab. Pati", "Pengawas Kabupaten/Kota", "Monitoring",
     "Wilayah Kab. Pati", "Kab. Pati", 1},
    {"mon_magelang", "monitoring", "Monitoring Kab. Magelang", "Pengawas Kabupaten/Kota",
     "Monitoring", "Wilayah Kab. Magelang", "Kab. Magelang", 1},
    {"siswa01", "student", "Andi Pratama", "XII IPA 1", "Sesi 1", "SMAN 1 Semarang",
     "Kota Semarang", 2},
    {"siswa02", "student", "Budi Santoso", "XII IPA 2", "Sesi 1", "SMAN 1 Semarang",
     "Kota Semarang", 2},
    {"siswa03", "student", "Citra Lestari", "XII TKJ 1", "Sesi 1", "SMKN 2 Surakarta",
     "Kota Surakarta", 2},
    {"siswa04", "student", "Dewi Anggraini", "XII RPL 1", "Sesi 1", "SMKN 2 Surakarta",
     "Kota Surakarta", 2},
    {"siswa05", "student", "Eko Saputra", "XII MIPA 1", "Sesi 1", "SMAN 1 Purwokerto",
     "Kab. Banyumas", 2},
    {"siswa06", "student", "Fitri Handayani", "XII IPS 1", "Sesi 1", "SMAN 1 Pati", "Kab. Pati", 2},
};

constexpr const char* kAddColumns[] = {
    "ALTER TABLE users ADD COLUMN class_name TEXT DEFAULT '';",
    "ALTER TABLE users ADD COLUMN session_group TEXT DEFAULT '';",
    "ALTER TABLE users ADD COLUMN school TEXT DEFAULT '';",
    "ALTER TABLE users ADD COLUMN cabang TEXT DEFAULT '';",
    "ALTER TABLE exams ADD COLUMN target_classes TEXT DEFAULT '';",
    "ALTER TABLE exams ADD COLUMN is_multistage INTEGER DEFAULT 0;",
    "ALTER TABLE exams ADD COLUMN min_duration_minutes INTEGER DEFAULT 0;",
    "ALTER TABLE exam_sessions ADD COLUMN current_stage_order INTEGER DEFAULT 1;",
    "ALTER TABLE exam_sessions ADD COLUMN stage_start_time DATETIME;",
    "ALTER TABLE exam_sessions ADD COLUMN stage_status TEXT DEFAULT 'in_progress';",
    "ALTER TABLE student_answers ADD COLUMN stage_order INTEGER DEFAULT 1;",
    "ALTER TABLE session_violations ADD COLUMN during_break INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE login_sessions ADD COLUMN started_at INTEGER NOT NULL DEFAULT 0;",
};

// The statement of the schema script that creates `table` (empty when there is none): each
// table has one definition, also for the steps below that create or rebuild one before the
// script runs.
std::string tableStatement(std::string_view schemaSQL, std::string_view table) {
    const std::string head = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (";
    const auto start = schemaSQL.find(head);
    if (start == std::string_view::npos) return {};
    const auto end = schemaSQL.find("\n);", start);
    if (end == std::string_view::npos) return {};
    return std::string(schemaSQL.substr(start, end + 3 - start));
}

// The rebuild keeps every row and id; NULL profile columns become ''.
constexpr const char* kCopyUsers = R"(
INSERT INTO users_migrated (id, username, password_hash, full_name, role, class_name,
    session_group, school, cabang, created_at, updated_at)
SELECT id, username, password_hash, full_name, role, COALESCE(class_name, ''),
    COALESCE(session_group, ''), COALESCE(school, ''), COALESCE(cabang, ''), created_at, updated_at
FROM users;
DROP TABLE users;
ALTER TABLE users_migrated RENAME TO users;
)";

// Older databases seeded the provincial coordinator with the district "Jawa Tengah", which
// no school carries and which is no all-districts value, so he was held to an empty
// province. A row that still has exactly the old seed's values gets the all-districts
// value, and so do its live login sessions; once mended (or once staff changed the row)
// it no longer matches, so this runs once in effect.
Result<void> mendProvincialSeed(Database& db) {
    auto mended = db.write([](Conn& c) -> Result<std::int64_t> {
        auto r = c.exec(
            "UPDATE users SET cabang = ?, updated_at = CURRENT_TIMESTAMP "
            "WHERE username = 'korwil_jateng' AND role = 'monitoring' "
            "AND full_name = 'Monitoring Korwil Jateng' AND class_name = 'Pengawas Provinsi' "
            "AND session_group = 'Monitoring' AND school = 'Semua Sekolah' "
            "AND cabang = 'Jawa Tengah'",
            kAllDistricts);
        if (!r) return std::unexpected(r.error());
        const std::int64_t n = c.changes();
        if (n == 0) return n;
        if (auto s =
                c.exec("UPDATE login_sessions SET region = ? WHERE region = 'Jawa Tengah' "
                       "AND user_id IN (SELECT id FROM users WHERE username = 'korwil_jateng')",
                       kAllDistricts);
            !s)
            return std::unexpected(s.error());
        return n;
    });
    if (!mended) return std::unexpected(mended.error());
    if (*mended > 0)
        log::info(fmt::format("Seeded account korwil_jateng now watches every district ({}).",
                              kAllDistricts));
    return {};
}

Result<void> rebuildUsersIfOld(Conn& c, std::string_view schemaSQL) {
    std::string ddl;
    {
        auto q = c.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'users'");
        if (!q) return std::unexpected(q.error());
        if (q->next()) ddl = q->text(0);
    }
    if (ddl.empty() || ddl.find("monitoring") != std::string::npos) return {};
    std::string create = tableStatement(schemaSQL, "users");
    if (create.empty()) return fail(ErrorKind::Fault, "no users table in the schema script");
    create.replace(0, create.find('('), "CREATE TABLE users_migrated ");
    log::info("Upgrading users table schema to support monitoring roles...");
    // With enforcement on, dropping `users` would delete every row that points at it.
    if (auto off = c.execScript("PRAGMA foreign_keys = OFF;"); !off) return off;
    // All or nothing: a failure leaves the old table as it was. ROLLBACK fails only when no
    // transaction is open (the script stopped at BEGIN), and then there is nothing to undo.
    auto r = c.execScript("BEGIN IMMEDIATE;" + create + kCopyUsers + "COMMIT;");
    if (!r) (void)c.execScript("ROLLBACK;");
    // Outside a transaction this pragma cannot fail.
    (void)c.execScript("PRAGMA foreign_keys = ON;");
    return r;
}

}  // namespace

Result<void> Migrate(Database& db, std::string_view schemaSQL,
                     const config::SecretSetting& adminPassword,
                     const config::SecretSetting& studentPassword,
                     const config::SecretSetting& officerPassword) {
    auto schema = db.exclusive([&](Conn& c) -> Result<void> {
        if (c.engine() == Engine::Postgres) {
            // Nodes starting together: one runs the script, the others wait for it.
            auto r = c.execScript(std::string("BEGIN; SELECT pg_advisory_xact_lock(7362); ") +
                                  kSchemaPgSQL + "; COMMIT");
            if (!r) {
                (void)c.execScript("ROLLBACK");
                return wrap("auto-migration error: ", r.error());
            }
            return {};
        }
        // Steps for older files, each allowed to fail: the column exists already, the table
        // does not exist yet (the schema script below creates it whole), or the old table
        // stays as it was and keeps working for every role but the officers'.
        for (const char* stmt : kAddColumns) (void)c.execScript(stmt);
        (void)c.execScript(
            "UPDATE settings SET value = '/images/tirelo-logo.png' "
            "WHERE key = 'app_logo' AND (value = '' OR value IS NULL);");
        (void)c.execScript(tableStatement(schemaSQL, "exam_stages"));
        (void)rebuildUsersIfOld(c, schemaSQL);
        if (auto r = c.execScript(schemaSQL); !r) return wrap("auto-migration error: ", r.error());
        return {};
    });
    if (!schema) return schema;
    // Sessions written before the progress rows existed get theirs now.
    if (auto rows = db.write([](Conn& c) { return progress::backfill(c); }); !rows)
        return wrap("auto-migration error: ", rows.error());

    // Seed the accounts that are missing; hashing happens outside the write lock.
    std::vector<const SeedAccount*> missing;
    auto found = db.read([&](Conn& c) -> Result<void> {
        for (const auto& s : kSeeds) {
            auto q = c.query("SELECT 1 FROM users WHERE username = ?");
            if (!q) return std::unexpected(q.error());
            q->bind(s.username);
            bool exists = q->next();
            if (q->error()) return std::unexpected(*q->error());
            if (!exists) missing.push_back(&s);
        }
        return {};
    });
    if (!found) return wrap("auto-migration error: ", found.error());
    if (auto m = mendProvincialSeed(db); !m) return wrap("auto-migration error: ", m.error());
    if (missing.empty()) {
        log::info("Auto-migration completed successfully.");
        return {};
    }
    const config::SecretSetting* secrets[] = {&adminPassword, &officerPassword, &studentPassword};
    std::vector<std::string> hashes;
    for (const auto* s : missing) {
        auto h = password::hash(secrets[s->password]->use(), password::accountOf(s->role));
        if (!h) return wrap("auto-migration error: ", h.error());
        hashes.push_back(std::move(*h));
    }
    auto seeded = db.write([&](Conn& c) -> Result<void> {
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const auto* s = missing[i];
            if (auto r = c.exec(
                    "INSERT INTO users (username, password_hash, full_name, role, "
                    "class_name, session_group, school, cabang) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    s->username, hashes[i], s->fullName, s->role, s->className, s->sessionGroup,
                    s->school, s->cabang);
                !r)
                return r;
        }
        return {};
    });
    if (!seeded) return wrap("auto-migration error: ", seeded.error());
    log::info("Auto-migration completed successfully.");
    return {};
}

}  // namespace kavaro::database
