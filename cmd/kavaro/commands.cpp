/*
 * Carries out one maintenance command per process, chosen by the first argument, on the database
 * and uploads that the server itself uses. Backup, restore and the copy to PostgreSQL share one
 * path: check the files, take the lock on DB_PATH, then hand the work to the database and usecase
 * layers and log the result. The lock mode decides what may run beside a command: a backup shares
 * it with a running server, while the other two need it alone. Failures end in log::fatal, and the
 * code counts on it not returning, since results are dereferenced right after their check.
 */
#include "commands.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/log.hpp"
#include "config/config.hpp"
#include "database/copy.hpp"
#include "database/database.hpp"
#include "database/lock.hpp"
#include "database/migrate.hpp"
#include "repository/backup_repository.hpp"
#include "repository/settings_repository.hpp"
#include "usecase/backup.hpp"
#include "usecase/restore.hpp"

#ifndef KAVARO_VERSION
// Stands in when the build does not define a version; the version command then prints "kavaro
// dev".
#define KAVARO_VERSION "dev"
#endif

namespace kavaro::commands {
namespace fs = std::filesystem;
namespace {

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when the
// arguments match no command.
constexpr const char* kUsage =
    "Usage: kavaro                 run the server\n"
    "       kavaro backup FILE     write a backup archive (database and uploads) to FILE\n"
    "       kavaro restore FILE    replace the database and uploads with a backup archive;\n"
    "                              the server must be stopped, the current files are kept\n"
    "                              in before-restore-<time>/\n"
    "       kavaro copy-to-postgres [DIR]\n"
    "                              copy the SQLite database (DB_PATH) into the empty\n"
    "                              PostgreSQL database of DATABASE_URL, and the uploaded\n"
    "                              pictures into DIR/uploads (the nodes' shared directory)\n"
    "       kavaro version\n"
    "Run in the server's working directory, with its environment (DB_PATH, ...).\n";

// Files made as root in a directory that belongs to the server's user would lock the
// server out of them (a database's -wal and -shm files, restored uploads).
void refuseForeignRoot(const fs::path& dbPath, const std::string& command) {
    // Only root can leave files behind that another user cannot open, so other users pass without
    // a check.
    if (::geteuid() != 0) return;
    // A bare file name has an empty parent path, which stat would reject: "kavaro.db" is checked
    // as ".", "data/kavaro.db" as "data".
    const fs::path dir = dbPath.parent_path().empty() ? fs::path(".") : dbPath.parent_path();
    struct stat st {};
    // A directory that cannot be read is left for the later steps to report; one that root owns
    // may be used by root.
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return;
    // A uid without a passwd entry gives null here, and the message then shows the number instead
    // of a name.
    const passwd* owner = ::getpwuid(st.st_uid);
    const std::string user = owner ? owner->pw_name : std::to_string(st.st_uid);
    std::error_code ec;
    log::fatal(fs::weakly_canonical(fs::absolute(dir), ec).string() + " belongs to " + user +
               ": run the command as " + user + " (sudo -u " + user + " kavaro " + command +
               " ...)");
}

// Writes the archive while the server may keep running. The uploads are looked up relative to the
// working directory but the database through DB_PATH, so the command has to start where the server
// does.
int backup(const config::Config& cfg, const fs::path& file) {
    refuseForeignRoot(cfg.DBPath, "backup");
    // A missing file would be created empty: the command would back up nothing.
    if (std::error_code ec; !fs::is_regular_file(cfg.DBPath, ec))
        log::fatal("No database at " + cfg.DBPath +
                   ": run in the server's working directory, or set DB_PATH");
    // Shared, as the server's own lock is, so the two do not exclude each other; only an exclusive
    // holder makes this Refused. Other error kinds carry their own message. The lock lives until
    // the function returns and so covers the whole archive.
    auto lock = database::DatabaseLock::Take(cfg.DBPath, database::DatabaseLock::Mode::Shared);
    if (!lock)
        log::fatal(lock.error().kind == ErrorKind::Refused
                       ? "A restore (kavaro restore) is replacing " + cfg.DBPath
                       : lock.error().message);
    auto db = database::Database::Open(cfg.DBPath, static_cast<int>(cfg.BusyTimeout), 2);
    if (!db) log::fatal("Failed to open " + cfg.DBPath + ": " + db.error().message);
    repository::sqliteBackupRepository backups(**db);
    repository::sqliteSettingsRepository settings(**db);
    const fs::path dbPath(cfg.DBPath);
    usecase::zipBackupUsecase uc(backups, settings, "uploads", dbPath.parent_path());
    auto size = uc.WriteArchiveTo(file);
    if (!size) log::fatal("Backup failed: " + size.error().message);
    log::info("Backup written: " + file.string() + " (" + std::to_string(*size) + " bytes)");
    return 0;
}

// Replaces the files at DB_PATH and in uploads/. Only the archive is checked for existence, not
// the current database.
int restore(const config::Config& cfg, const fs::path& file) {
    refuseForeignRoot(cfg.DBPath, "restore");
    if (std::error_code ec; !fs::is_regular_file(file, ec))
        log::fatal("No backup archive at " + file.string());
    // Exclusive fails while a server holds its shared lock, which it does until it exits. Without
    // this the files would be swapped under open connections.
    auto lock = database::DatabaseLock::Take(cfg.DBPath, database::DatabaseLock::Mode::Exclusive);
    if (!lock)
        log::fatal(lock.error().kind == ErrorKind::Refused
                       ? "A Kavaro server is running on " + cfg.DBPath +
                             ": stop it first (systemctl stop kavaro, or Ctrl+C), then restore"
                       : lock.error().message);
    auto done = usecase::RestoreBackup(file, cfg.DBPath, "uploads", timeutil::now());
    if (!done) log::fatal("Restore failed, nothing was changed: " + done.error().message);
    log::info("Restored " + file.string() + ": database " + std::to_string(done->databaseBytes) +
              " bytes, " + std::to_string(done->uploads) + " uploaded files");
    // The path is empty when there is no directory of previous files to point to.
    if (!done->setAside.empty())
        log::info("The previous database and uploads are in " + done->setAside.string());
    log::info("Start the server: it brings the database up to date");
    return 0;
}

// Copies the rows first and the pictures second, and the pictures only when a target directory is
// given. The exclusive lock is held through both steps, so no server can start on the SQLite file
// in between.
int copyToPostgres(const config::Config& cfg, const std::optional<fs::path>& target) {
    if (cfg.DatabaseURL.empty())
        log::fatal("Set DATABASE_URL to the PostgreSQL database to copy into");
    // Checked before anything is opened, for the same reason as in backup: a wrong working
    // directory must not pass for an empty school.
    if (std::error_code ec; !fs::is_regular_file(cfg.DBPath, ec))
        log::fatal("No database at " + cfg.DBPath +
                   ": run in the server's working directory, or set DB_PATH");
    // Answers saved during the copy would be left behind: the school's server must be stopped.
    auto lock = database::DatabaseLock::Take(cfg.DBPath, database::DatabaseLock::Mode::Exclusive);
    if (!lock)
        log::fatal(lock.error().kind == ErrorKind::Refused
                       ? "A Kavaro server is running on " + cfg.DBPath + ": stop it first"
                       : lock.error().message);
    auto from = database::Database::Open(cfg.DBPath, static_cast<int>(cfg.BusyTimeout), 2);
    if (!from) log::fatal("Failed to open " + cfg.DBPath + ": " + from.error().message);
    auto to = database::InitPostgres(cfg.DatabaseURL);
    if (!to) log::fatal("Failed to connect to PostgreSQL (DATABASE_URL): " + to.error().message);
    auto counts = database::CopySqliteToPostgres(**from, **to);
    if (!counts)
        log::fatal("Copy failed, PostgreSQL was left as it was: " + counts.error().message);
    // Both counts are logged for each table, so the operator can compare the file with PostgreSQL
    // before starting the nodes.
    for (const auto& c : *counts)
        log::info(fmt::format("{:<20} {:>9} rows in the file, {:>9} in PostgreSQL", c.table,
                              c.source, c.copied));
    if (target) {
        const fs::path dest = *target / "uploads";
        std::error_code ec;
        fs::create_directories(dest, ec);
        if (ec) log::fatal("Cannot create " + dest.string() + ": " + ec.message());
        int copied = 0;
        // A school without an uploads directory is no error: the loop is skipped and the count
        // stays 0.
        if (fs::is_directory("uploads", ec)) {
            for (const auto& entry : fs::directory_iterator("uploads", ec)) {
                // Subdirectories are passed over, so only files directly in uploads/ are taken:
                // uploads/a.png becomes DIR/uploads/a.png.
                if (!entry.is_regular_file(ec)) continue;
                // A file already present in the target is left as it is and sets no error, so the
                // loop goes on past it.
                fs::copy_file(entry.path(), dest / entry.path().filename(),
                              fs::copy_options::skip_existing, ec);
                if (ec) log::fatal("Cannot copy " + entry.path().string() + ": " + ec.message());
                ++copied;
            }
        }
        log::info(fmt::format("{} uploaded pictures copied to {}", copied, dest.string()));
    } else {
        log::info(
            "Uploaded pictures stay in uploads/: give the nodes' shared directory to copy them");
    }
    log::info("Copied. Start the nodes with this DATABASE_URL.");
    return 0;
}

}  // namespace

// Needs at least one argument, because args[0] is read unchecked; main calls it only with a
// non-empty list. A known command with the wrong number of arguments, such as "backup" without a
// file, falls through to the usage text and status 2.
int Run(const std::vector<std::string>& args) {
    const std::string& cmd = args[0];
    if (cmd == "version" || cmd == "--version") {
        std::printf("kavaro %s\n", KAVARO_VERSION);
        return 0;
    }
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if ((cmd == "backup" || cmd == "restore") && args.size() == 2 && !args[1].empty()) {
        const config::Config cfg = config::LoadConfig();
        // Backup and restore work on the SQLite file. With DATABASE_URL set that file is not the
        // one the server uses, so the command stops and names the PostgreSQL tools instead.
        if (!cfg.DatabaseURL.empty())
            log::fatal("DATABASE_URL is set: the database is PostgreSQL's, backed up with " +
                       std::string(cmd == "backup" ? "pg_dump" : "pg_restore (or psql)") +
                       " and a copy of the upload directory (see the README)");
        return cmd == "backup" ? backup(cfg, args[1]) : restore(cfg, args[1]);
    }
    if (cmd == "copy-to-postgres" && args.size() <= 2) {
        const config::Config cfg = config::LoadConfig();
        std::optional<fs::path> target;
        if (args.size() == 2) target = fs::path(args[1]);
        return copyToPostgres(cfg, target);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace kavaro::commands
