// Kavaro entry point: with no arguments the server (configuration, database, object graph,
// serve, shutdown); otherwise one of the maintenance commands of commands.hpp.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "common/cores.hpp"
#include "common/log.hpp"
#include "common/password.hpp"
#include "config/config.hpp"
#include "database/lock.hpp"
#include "database/migrate.hpp"
#include "http/backup_handler.hpp"
#include "http/new_router.hpp"
#include "http/server.hpp"
#include "repository/access_repository.hpp"
#include "repository/backup_repository.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/health_repository.hpp"
#include "repository/login_session_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/backup.hpp"
#include "usecase/bank_usecase.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/health_usecase.hpp"
#include "usecase/login_sessions.hpp"
#include "usecase/login_throttle.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

using namespace kavaro;

namespace {

// Thousands of keep-alive browsers need more descriptors than the usual soft limit;
// A district's exam morning is 20,000 sockets at once, above a common hard limit of 20,000
// with the database's own files: take 65,536 where the process may (root; a service
// sets LimitNOFILE), else whatever the hard limit allows.
void raiseFileLimit() {
    // Raising the hard limit needs privilege. If that is refused, rl still holds the old values
    // and the soft limit is lifted to the hard one: with soft 1024 and hard 20000 an ordinary user
    // ends at 20000. A hard limit already above 65536 is also used in full. Failure is not
    // reported; the server then runs with the limit it has.
    constexpr rlim_t kWanted = 65536;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    if (rl.rlim_max < kWanted) {
        rlimit raised{kWanted, kWanted};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    }
    if (rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// glibc gives threads their own heap arenas, up to eight per core, and each keeps what
// it once held. With the server's twenty-odd threads (I/O, workers, SQLite) an exam day of
// 3,000 students and 120 polling proctors peaked at 267 MB, against 128 MB with one arena
// per core at the same latency (bench/RESULTS.md). An operator's GLIBC_TUNABLES wins.
void limitMallocArenas() {
    // Any mention of arena_max in the variable counts as the operator's choice, whatever its
    // value. Otherwise the cap is one arena per core but at least two: 1 core gives 2, 8 cores
    // give 8.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "arena_max")) return;
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, coreCount())));
}

// Builds the server, runs it until SIGINT or SIGTERM, then takes it down in order. Startup
// problems that would leave it unusable end in log::fatal before the port is opened. Returns 0
// after a shutdown, even one that had to be forced.
int serve() {
    // Comes first because the cap only limits arenas still to be created; threads started earlier
    // could already have made their own.
    limitMallocArenas();
    // Signals are taken by the main thread only (sigwait below).
    sigset_t signals;
    // Blocked before any thread is started, since new threads inherit the mask. A thread with
    // these signals unblocked could receive one, and the default action would end the process
    // without the shutdown below.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the browser has closed would otherwise kill the process; now the
    // write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    raiseFileLimit();

    config::Config cfg = config::LoadConfig();
    // Both costs are set before the check below reads them and before the migration and the use
    // cases are handed passwords.
    password::configure(password::Account::Student, cfg.PasswordMemoryKiB, cfg.PasswordIterations);
    password::configure(password::Account::Staff, cfg.StaffPasswordMemoryKiB,
                        cfg.StaffPasswordIterations);

    const std::string rule(50, '=');
    log::line(rule);
    std::string title = "     Kavaro Server Initializing";
    // Padded to the width of the rule above and below it.
    title.resize(50, ' ');
    log::line(title);
    log::line(rule);
    // Looks at the cost in force, not at the configured numbers. Either value being too low is
    // enough: 65536 KiB with 1 pass still warns, because 2 passes are the minimum. It is only a
    // warning, and the server starts.
    if (const auto staff = password::currentCost(password::Account::Staff);
        staff.memoryKiB < password::kStaffMinimum.memoryKiB ||
        staff.iterations < password::kStaffMinimum.iterations)
        log::warn(
            "Staff passwords are hashed below Argon2id's usual minimum (19456 KiB, 2 "
            "passes): m=" +
            std::to_string(staff.memoryKiB) + " KiB, t=" + std::to_string(staff.iterations));

    // This one setting picks the database. With PostgreSQL no file lock is taken and dbLock stays
    // empty.
    const bool postgres = !cfg.DatabaseURL.empty();
    const auto durability = cfg.DBSyncFast ? database::Durability::Fast : database::Durability::Full;
    // Held until exit: a restore must not swap the files under a running server.
    std::optional<database::DatabaseLock> dbLock;
    if (!postgres) {
        auto lock = database::DatabaseLock::Take(cfg.DBPath, database::DatabaseLock::Mode::Shared);
        if (!lock)
            log::fatal("Failed to initialize SQLite database: " +
                       (lock.error().kind == ErrorKind::Refused
                            ? "a restore (kavaro restore) is replacing " + cfg.DBPath
                            : lock.error().message));
        // Moved to the outer variable because the local one ends with this block, and the lock
        // would end with it.
        dbLock.emplace(std::move(*lock));
    }
    // Both calls give the same kind of handle, so everything below is built the same way; the
    // repositories named sqlite also serve PostgreSQL.
    auto db = postgres ? database::InitPostgres(cfg.DatabaseURL, durability)
                       : database::InitDB(cfg.DBPath, cfg.BusyTimeout, durability);
    if (!db)
        log::fatal(std::string(postgres ? "Failed to connect to PostgreSQL (DATABASE_URL): "
                                        : "Failed to initialize SQLite database: ") +
                   db.error().message);
    if (cfg.DBSyncFast)
        log::warn(
            "DB_SYNC=fast: saves are acknowledged before they reach the disk; a power cut may "
            "lose the last seconds of answers");

    log::info("Executing database auto-migration...");
    if (auto m = database::Migrate(**db, database::kSchemaSQL, cfg.AdminInitialPassword,
                                   cfg.DefaultStudentPassword, cfg.DefaultOfficerPassword);
        !m)
        log::fatal("Database auto-migration failed: " + m.error().message);

    // ---- object graph: built once, lives until exit ----
    database::Database& handle = **db;
    // Relative to the working directory, the same place the backup and restore commands use.
    const std::filesystem::path uploads("uploads");
    repository::sqliteUserRepository userRepo(handle);
    repository::sqliteSettingsRepository settingsRepo(handle);
    repository::sqliteHealthRepository healthRepo(handle);
    repository::sqliteBankRepository bankRepo(handle);
    repository::sqliteExamRepository examRepo(handle);
    usecase::healthUsecase healthUc(healthRepo);
    repository::sqliteImportPreviewRepository previewRepo(handle);
    usecase::bankUsecase bankUc(bankRepo, previewRepo, docxparser::NewDefaultQuestionParser(),
                                uploads);
    http::HealthHandler healthHandler(healthUc);
    http::BankHandler bankHandler(bankUc);
    repository::sqliteBackupRepository backupRepo(handle);
    usecase::zipBackupUsecase backupUc(backupRepo, settingsRepo, uploads,
                                       std::filesystem::path(cfg.DBPath).parent_path());
    http::BackupHandler backupHandler(backupUc);
    // The callback lets the backup code judge new settings without the settings use case knowing
    // about it. It captures backupUc by reference, so backupUc must be declared first and live
    // longer.
    usecase::settingsUsecase settingsUc(
        settingsRepo, [&backupUc](const usecase::SettingsMap& m) { return backupUc.CheckSettings(m); });
    // The exam repository is passed twice because it fills two of the constructor's parameters.
    usecase::examUsecase examUc(examRepo, examRepo, bankRepo, userRepo, settingsRepo,
                                cfg.DefaultStudentPassword);
    http::ExamHandler examHandler(examUc.schedules, examUc.room, examUc.reports, examUc.grading,
                                  cfg.TrustedProxies);
    usecase::userUsecase userUc(userRepo, settingsRepo, cfg.DefaultStudentPassword,
                                cfg.DefaultOfficerPassword);
    // Runs after the migration and before the listener starts, so if it fails no request has been
    // served.
    if (auto a = userUc.AdoptDefaultPasswords(); !a)
        log::fatal("Default passwords could not be kept: " + a.error().message);
    repository::sqliteLoginSessionRepository loginSessionRepo(handle);
    // The user handler and the access guard are both given this one store. Separate stores would
    // each keep their own view of who is logged in.
    auto loginSessions = std::make_shared<usecase::cachedLoginSessionStore>(loginSessionRepo);
    repository::sqliteLoginThrottleRepository loginThrottleRepo(handle);
    usecase::LoginThrottle loginThrottle(loginThrottleRepo);
    http::UserHandler userHandler(userUc, settingsUc, *loginSessions, loginThrottle,
                                  cfg.TrustedProxies);

    repository::sqliteAccessRepository accessLookup(handle);
    auto guard = std::make_shared<http::AccessGuard>(*loginSessions, accessLookup);

    static const http::EmbeddedFS publicTree;
    if (publicTree.empty())
        log::fatal("Failed to configure embedded public filesystem: the page tree is empty");
    http::StaticFiles pages(publicTree, uploads);

    auto router = http::NewRouter(healthHandler, bankHandler, examHandler, userHandler,
                                  backupHandler, pages, guard);
    router->setTrustedProxies(cfg.TrustedProxies);

    http::ServerOptions opts;
    opts.port = cfg.Port;
    opts.workerThreads = cfg.WorkerThreads;
    opts.passwordThreads = cfg.LoginThreads;
    opts.loginQueueWait = std::chrono::milliseconds(cfg.LoginQueueWaitMs);
    // True when exactly one of the two is set: a certificate without a key stops the start instead
    // of quietly serving plain HTTP.
    if (cfg.TLSCertFile.empty() != cfg.TLSKeyFile.empty())
        log::fatal("TLS_CERT_FILE and TLS_KEY_FILE go together: set both for HTTPS, or neither");
    if (!cfg.TLSCertFile.empty()) {
        opts.tls = http::TlsFiles{cfg.TLSCertFile, cfg.TLSKeyFile};
        // The redirect port is copied only with TLS on. Otherwise opts.redirectPort keeps its
        // default, and the setting earns just the warning below.
        opts.redirectPort = cfg.HTTPRedirectPort;
    } else if (!cfg.HTTPRedirectPort.empty()) {
        log::warn(
            "HTTP_REDIRECT_PORT is ignored: it redirects to HTTPS, which needs TLS_CERT_FILE "
            "and TLS_KEY_FILE");
    }
    http::Server server(*router, opts);

    // Done before the scheduler and the listener start, while no backup of this process can be
    // under way.
    backupUc.RemoveLeftovers();
    usecase::BackupScheduler backupScheduler(backupUc);
    backupScheduler.Start();

    // Serving gets its own thread because the main thread has to wait for signals. A listen error,
    // such as a port in use, ends the whole process from here.
    std::thread listener([&] {
        log::info("Kavaro Server listening on " + std::string(opts.tls ? "https" : "http") +
                  "://localhost:" + cfg.Port);
        if (!opts.redirectPort.empty())
            log::info("Plain HTTP on port " + opts.redirectPort + " is redirected to HTTPS");
        if (auto r = server.ListenAndServe(); !r)
            log::fatal("HTTP server error: " + r.error().message);
    });

    int sig = 0;
    // A signal that arrived during startup was blocked and stayed pending, so it is picked up here
    // at once and the server shuts down right after starting.
    sigwait(&signals, &sig);

    log::info("Shutting down Kavaro server gracefully...");
    // Running out of the five seconds is logged but does not stop the remaining steps.
    if (auto r = server.Shutdown(std::chrono::seconds(5)); !r)
        log::error("Server forced to shutdown: " + r.error().message);
    // A backup still being written gives up rather than hold the exit.
    backupUc.Cancel();
    backupScheduler.Stop();
    // Returns once ListenAndServe has come back, so the objects the listener uses are still alive
    // until then.
    listener.join();
    log::info("Kavaro server exited cleanly.");
    // Last, after the server, the scheduler and the listener have ended, so none of them finds the
    // database closed.
    if (auto r = handle.close(); !r) log::error("Error closing database: " + r.error().message);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped: "kavaro backup x.zip" gives {"backup", "x.zip"}. The empty list
    // must go to serve, as Run reads the first element.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return serve();
    return commands::Run(args);
}
