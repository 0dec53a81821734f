// Who may call what: every route the server registers, asked by every kind of caller, gives
// the answer class its row below names. The routes come from the router the server builds;
// a route added without a row here (or a row whose route went) fails the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "database/migrate.hpp"
#include "docxparser/question_parser.hpp"
#include "fake_login_store.hpp"
#include "http/new_router.hpp"
#include "repository/access_repository.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/health_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/bank_usecase.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/health_usecase.hpp"
#include "usecase/settings_usecase.hpp"
#include "usecase/user_usecase.hpp"

using namespace kavaro;
using namespace kavaro::http;
namespace fs = std::filesystem;

namespace {

// The callers, in the order of the columns below.
enum Kind { Anonymous, Student, OtherStudent, Teacher, Admin, HeldOfficer, AllOfficer, kKinds };
// Indexed by Kind for the failure messages, so the order has to follow the enum above.
const char* const kKindNames[] = {"anonymous",
                                  "student",
                                  "other student",
                                  "teacher",
                                  "admin",
                                  "officer held to a region",
                                  "all-regions officer"};

// One letter per caller: P the request reaches its handler, U 401 (no login), F 403.
const std::map<std::string, std::string> kTable = {
    {"GET /api/health", "PPPPPPP"},
    {"GET /api/settings", "PPPPPPP"},
    {"POST /api/auth/login", "PPPPPPP"},
    {"POST /api/auth/logout", "PPPPPPP"},
    {"GET /api/auth/me", "UFFPPPP"},
    {"GET /api/admin/dashboard/stats", "UFFPPFF"},
    {"GET /api/admin/settings", "UFFPPFF"},
    {"POST /api/admin/settings", "UFFPPFF"},
    {"GET /api/admin/users", "UFFPPFF"},
    {"POST /api/admin/users/change-password", "UFFPPFF"},
    {"GET /api/admin/default-passwords", "UFFPPFF"},
    {"POST /api/admin/default-passwords", "UFFPPFF"},
    {"GET /api/admin/students", "UFFPPFF"},
    {"GET /api/admin/students/filters", "UFFPPFF"},
    {"POST /api/admin/students", "UFFPPFF"},
    {"POST /api/admin/students/import", "UFFPPFF"},
    {"DELETE /api/admin/students/{id}", "UFFPPFF"},
    {"POST /api/admin/students/{id}/reset-password", "UFFPPFF"},
    {"GET /api/admin/students/login-cards", "UFFPPFF"},
    {"GET /api/admin/classes", "UFFPPFF"},
    {"GET /api/admin/monitoring/regional", "UFFPPPP"},
    {"GET /api/admin/regional-officers", "UFFPPFF"},
    {"POST /api/admin/regional-officers", "UFFPPFF"},
    {"DELETE /api/admin/regional-officers/{id}", "UFFPPFF"},
    {"POST /api/admin/regional-officers/{id}/reset-password", "UFFPPFF"},
    {"POST /api/admin/banks", "UFFPPFF"},
    {"GET /api/admin/banks", "UFFPPFF"},
    {"DELETE /api/admin/banks/{id}", "UFFPPFF"},
    {"POST /api/admin/banks/{id}/clear", "UFFPPFF"},
    {"POST /api/admin/banks/{id}/import-docx", "UFFPPFF"},
    {"POST /api/admin/banks/{id}/import-docx/preview", "UFFPPFF"},
    {"POST /api/admin/banks/{id}/import-docx/confirm", "UFFPPFF"},
    {"GET /api/admin/import-previews/{id}/pictures/{name}", "UFFPPFF"},
    {"GET /api/admin/banks/{id}/export-docx", "UFFPPFF"},
    {"GET /api/admin/banks/{id}/questions", "UFFPPFF"},
    {"POST /api/admin/banks/{id}/questions", "UFFPPFF"},
    {"PUT /api/admin/questions/{id}", "UFFPPFF"},
    {"POST /api/admin/questions/{id}", "UFFPPFF"},
    {"DELETE /api/admin/questions/{id}", "UFFPPFF"},
    {"POST /api/admin/uploads", "UFFPPFF"},
    {"POST /api/admin/exams", "UFFPPFF"},
    {"GET /api/admin/exams", "UFFPPPP"},
    {"PUT /api/admin/exams/{id}", "UFFPPFF"},
    {"PATCH /api/admin/exams/{id}/toggle", "UFFPPFF"},
    {"POST /api/admin/exams/{id}/regenerate-token", "UFFPPFF"},
    {"DELETE /api/admin/exams/{id}", "UFFPPFF"},
    {"GET /api/admin/monitoring", "UFFPPPP"},
    {"POST /api/admin/sessions/{id}/reset", "UFFPPFP"},  // the session is outside his district
    {"POST /api/admin/sessions/{id}/finish", "UFFPPFF"},
    {"POST /api/admin/sessions/{id}/essay-score", "UFFPPFF"},
    {"GET /api/admin/monitoring/pane", "UFFPPPP"},
    {"POST /api/admin/exams/{id}/finish-expired", "UFFPPFF"},
    {"GET /api/admin/sessions/{id}/details", "UFFPPFF"},
    {"GET /api/admin/results", "UFFPPPP"},
    {"GET /api/admin/results/export", "UFFPPPP"},
    {"GET /api/admin/exams/{id}/item-analysis", "UFFPPPP"},
    {"GET /api/admin/exams/{id}/item-analysis/export", "UFFPPFF"},
    {"GET /api/admin/backup", "UFFPPFF"},
    // Each student route names the caller's username or exam session somewhere.
    {"GET /api/student/exams", "UPFFFFF"},
    {"POST /api/student/exams/start", "UPFFFFF"},
    {"POST /api/student/answers/save", "UPFFFFF"},
    {"POST /api/student/sessions/violation", "UPFFFFF"},
    {"POST /api/student/exams/finish", "UPFFFFF"},
    {"POST /api/student/exams/next-stage", "UPFFFFF"},
    {"GET /api/student/sessions/{id}", "UPFFFFF"},
};

using FakeStore = kavaro::testing::FakeLoginStore;

// Answers every download as "another backup is being written" (409): no archive is built.
struct BusyBackups : usecase::BackupUsecase {
    // The 409 carries neither of the two refusals answer() looks for, so a caller who gets this
    // far counts as P.
    Result<usecase::BackupArchive> CreateArchive() override {
        return fail(ErrorKind::Conflict, "busy");
    }
    Result<std::optional<usecase::AutoBackupReport>> RunScheduled(
        const timeutil::Timestamp&) override {
        return std::optional<usecase::AutoBackupReport>();
    }
    Result<void> CheckSettings(const usecase::SettingsMap&) override { return {}; }
};

// This number also replaces every placeholder in a route's path, whether it stands for a bank, an
// exam, a question or a picture name, and goes into the JSON body as session_id.
constexpr std::int64_t kSession = 77;  // the student's exam session, in Kab. Pati

// What the access guard can learn about exam sessions: there is one, number 77, owned by user 501
// in Kab. Pati. Fixed answers let the session rules be tried without an exam having been started
// in the database.
struct FakeLookup : repository::AccessRepository {
    Result<std::optional<std::int64_t>> SessionOwner(std::int64_t id) override {
        return id == kSession ? std::optional<std::int64_t>(501) : std::nullopt;
    }
    Result<std::optional<bool>> SessionInDistrict(std::int64_t id,
                                                  std::string_view district) override {
        // An unknown session gives an empty optional, which is not the same answer as false, a
        // session in some other district.
        if (id != kSession) return std::optional<bool>();
        // For 77, "Kota Semarang" gives false, which fits the F of the officer held to a region in
        // the session reset row.
        return std::optional<bool>(district == "Kab. Pati");
    }
};

// The server's object graph over a fresh database, with the fakes above behind the guard.
struct Server {
    // The process id in the name keeps test processes running side by side out of each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("kavaro-authz-" + std::to_string(::getpid()));
    // One value serves every password parameter below, in Migrate and in the use cases, as the
    // requests sent by answer() carry none.
    config::SecretSetting password{"TEST_PASSWORD", "rahasia-uji"};
    std::unique_ptr<database::Database> db;
    std::unique_ptr<repository::sqliteUserRepository> userRepo;
    std::unique_ptr<repository::sqliteSettingsRepository> settingsRepo;
    std::unique_ptr<repository::sqliteHealthRepository> healthRepo;
    std::unique_ptr<repository::sqliteBankRepository> bankRepo;
    std::unique_ptr<repository::sqliteExamRepository> examRepo;
    std::unique_ptr<usecase::healthUsecase> healthUc;
    std::unique_ptr<repository::sqliteImportPreviewRepository> previewRepo;
    std::unique_ptr<usecase::bankUsecase> bankUc;
    std::unique_ptr<usecase::settingsUsecase> settingsUc;
    std::unique_ptr<usecase::examUsecase> examUc;
    std::unique_ptr<usecase::userUsecase> userUc;
    std::unique_ptr<Handler> health;
    std::unique_ptr<BankHandler> bank;
    std::unique_ptr<ExamHandler> exam;
    std::unique_ptr<UserHandler> user;
    BusyBackups backups;
    // Members are set up in declaration order, so `backups` has to stay above the handler that is
    // given it here.
    BackupHandler backup{backups};
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    FakeLookup lookup;
    std::unique_ptr<repository::sqliteLoginThrottleRepository> throttleRepo;
    std::unique_ptr<usecase::LoginThrottle> throttle;
    EmbeddedFS tree;
    std::unique_ptr<StaticFiles> pages;
    std::unique_ptr<Router> router;

    // Builds from the bottom up: database and schema, repositories, use cases, handlers, router.
    // The later objects are constructed from the earlier ones, so a step cannot move above one
    // whose pointer it dereferences.
    Server() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        db = std::move(*database::InitDB((dir / "t.db").string(), 5000));
        EXPECT_TRUE(database::Migrate(*db, database::kSchemaSQL, password, password, password));
        userRepo = std::make_unique<repository::sqliteUserRepository>(*db);
        settingsRepo = std::make_unique<repository::sqliteSettingsRepository>(*db);
        healthRepo = std::make_unique<repository::sqliteHealthRepository>(*db);
        bankRepo = std::make_unique<repository::sqliteBankRepository>(*db);
        examRepo = std::make_unique<repository::sqliteExamRepository>(*db);
        healthUc = std::make_unique<usecase::healthUsecase>(*healthRepo);
        previewRepo = std::make_unique<repository::sqliteImportPreviewRepository>(*db);
        // Uploads go below the temporary directory too, so the destructor removes them along with
        // the database.
        bankUc = std::make_unique<usecase::bankUsecase>(
            *bankRepo, *previewRepo, docxparser::NewDefaultQuestionParser(), dir / "uploads");
        settingsUc = std::make_unique<usecase::settingsUsecase>(*settingsRepo);
        examUc = std::make_unique<usecase::examUsecase>(*examRepo, *examRepo, *bankRepo, *userRepo,
                                                        *settingsRepo, password);
        userUc =
            std::make_unique<usecase::userUsecase>(*userRepo, *settingsRepo, password, password);
        health = std::make_unique<Handler>(*healthUc);
        bank = std::make_unique<BankHandler>(*bankUc);
        exam = std::make_unique<ExamHandler>(examUc->schedules, examUc->room, examUc->reports,
                                             examUc->grading, std::vector<std::string>{});
        throttleRepo = std::make_unique<repository::sqliteLoginThrottleRepository>(*db);
        throttle = std::make_unique<usecase::LoginThrottle>(*throttleRepo);
        user = std::make_unique<UserHandler>(*userUc, *settingsUc, *store, *throttle,
                                             std::vector<std::string>{});
        pages = std::make_unique<StaticFiles>(tree, dir / "uploads");
        // The guard gets the fake store and lookup, while the routes and their access rules come
        // from NewRouter, so the table checks what the server itself registers and not a copy of
        // it.
        router = NewRouter(*health, *bank, *exam, *user, backup, *pages,
                           std::make_shared<AccessGuard>(*store, lookup));

        // Login tokens and who they belong to. The first student's 501 must equal what
        // SessionOwner returns for 77. The other student shares the district, so the district
        // cannot be what refuses that caller; the held officer's district differs from the
        // session's.
        store->sessions = {
            {"t-student", Caller{501, "siswa_a", "student", "Kab. Pati"}},
            {"t-other", Caller{502, "siswa_b", "student", "Kab. Pati"}},
            {"t-teacher", Caller{2, "guru", "teacher", ""}},
            {"t-admin", Caller{1, "admin", "admin", ""}},
            {"t-held", Caller{3, "mon_smg", "monitoring", "Kota Semarang"}},
            {"t-all", Caller{4, "korwil", "monitoring", "Semua Kabupaten / Kota"}},
        };
    }
    // The router goes first, and the database before the directory, so that t.db is no longer held
    // open by it when the files are deleted.
    ~Server() {
        router.reset();
        db.reset();
        fs::remove_all(dir);
    }

    // P, U or F for one request of the route by the caller.
    char answer(const Router::RouteInfo& r, Kind who) {
        // In Kind order. Each token after the first must be a key of store->sessions, or its
        // caller would be taken for someone without a login.
        static const char* const tokens[] = {"",        "t-student", "t-other", "t-teacher",
                                             "t-admin", "t-held",    "t-all"};
        // Each pass replaces one placeholder, braces included, until no brace is left:
        // /api/admin/import-previews/{id}/pictures/{name} becomes
        // /api/admin/import-previews/77/pictures/77.
        std::string path = r.pattern;
        for (auto at = path.find('{'); at != std::string::npos; at = path.find('{'))
            path.replace(at, path.find('}', at) - at + 1, std::to_string(kSession));
        // Every place a request can name an account, a session or a district names the first
        // student's, so a caller who may not act on it is refused wherever the route looks.
        const std::string target = path + "?username=siswa_a&cabang=Kab.%20Pati";
        Request req{r.method, target, 11};
        if (who != Anonymous)
            req.set(bhttp::field::cookie, std::string("cbt_session=") + tokens[who]);
        req.set(bhttp::field::content_type, "application/json");
        req.body() = R"({"username":"siswa_a","session_id":77})";
        auto t = decodeTarget(target);
        Context ctx(req, t->path, t->query, "127.0.0.1");
        router->dispatch(ctx);
        const std::string body = ctx.reply.body;
        // The status alone would not do, since a handler may answer 401 or 403 for reasons of its
        // own, such as a login without a valid password. The text marks the refusal made before
        // the handler, so rewording it there turns U into P here and fails the rows.
        if (ctx.reply.status == 401 && body.find("Sesi login tidak valid") != std::string::npos)
            return 'U';
        if (ctx.reply.status == 403 && body.find("Akses ditolak") != std::string::npos) return 'F';
        // Whatever else comes back counts as reached, be it 200, 400, 404 or the 409 of the
        // backups: the table is about who gets in and not about whether the request succeeds.
        return 'P';
    }
};

// Gives the form the table's rows use, such as "DELETE /api/admin/banks/{id}". The placeholder's
// name is part of it, so renaming {id} in a route calls for the same change in its row.
std::string key(const Router::RouteInfo& r) {
    return std::string(bhttp::to_string(r.method)) + " " + r.pattern;
}

}  // namespace

TEST(AuthorizationTable, EveryRouteAndCallerGetsItsAnswer) {
    // One server takes all the requests, so what a handler changes is still there for the routes
    // and callers that follow.
    Server s;
    std::set<std::string> seen;
    for (const auto& route : s.router->routes()) {
        const std::string k = key(route);
        seen.insert(k);
        auto row = kTable.find(k);
        // ADD_FAILURE lets the test go on, so one run lists every missing row; the continue keeps
        // the end iterator from being dereferenced.
        if (row == kTable.end()) {
            ADD_FAILURE() << k << ": a route without a row in the table";
            continue;
        }
        // kKinds is the last enumerator and so the number of callers, 7. A row needs one letter
        // for each, and a new Kind needs a letter added to every row.
        for (int who = 0; who < kKinds; ++who)
            EXPECT_EQ(s.answer(route, static_cast<Kind>(who)), row->second[who])
                << k << " as " << kKindNames[who];
    }
    // The other direction: a misspelled row shows up twice, here and above as a route without a
    // row.
    for (const auto& [k, row] : kTable)
        EXPECT_TRUE(seen.count(k)) << k << ": a row for a route the server does not have";
}
