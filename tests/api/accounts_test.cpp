// Login, login sessions, the access guard on real routes, administrator passwords, site
// settings and the dashboard figures.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "api_support.hpp"
#include "common/password.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Drives a running server over HTTP and checks its answers, then reads or edits its database
// directly to see what was stored or to set up states the routes do not offer. Tests on
// SharedServer() leave their rows behind, so they name new accounts with Unique(). Tests that
// change settings or the administrator's password, count whole tables, restart or break the
// storage start a ServerProcess of their own. A HttpClient keeps the cookie of its login, so one
// client stands for one logged-in person.
std::string storedPassword(const ServerProcess& s, const std::string& username) {
    auto rows =
        QueryDb(dbOf(s), "SELECT password_hash FROM users WHERE username = '" + username + "'");
    return rows.empty() ? std::string() : rows[0][0];
}

// An account written straight into the table with a legacy plain password.
std::string addLegacyAccount(const ServerProcess& s, const std::string& role, const std::string& pw,
                             const std::string& cabang = "") {
    // The unique part keeps repeated calls with the same role from colliding on the username.
    std::string name = Unique(role + "_");
    // The values are pasted into the SQL text as they are, so callers pass strings without a
    // single quote.
    ExecDb(dbOf(s),
           "INSERT INTO users (username, password_hash, full_name, role, cabang) VALUES ('" + name +
               "', '" + pw + "', '" + name + "', '" + role + "', '" + cabang + "')");
    return name;
}

std::string idOf(const ServerProcess& s, const std::string& username) {
    // at() throws when there is no such account, which ends the test instead of sending a request
    // with an empty id.
    return QueryDb(dbOf(s), "SELECT id FROM users WHERE username = '" + username + "'").at(0).at(0);
}

HttpClient loggedIn(const ServerProcess& s, const std::string& user, const std::string& pw) {
    HttpClient c(s.port());
    auto r = c.Login(user, pw);
    // EXPECT, because ASSERT needs a function that returns void. After a failed login the client
    // is still returned, and the later requests of the test fail as well.
    EXPECT_EQ(r.status, 200) << user << ": " << r.body;
    return c;
}

}  // namespace

TEST(Login, AnswerCookieAndTrimming) {
    auto& s = SharedServer();
    HttpClient c(s.port());
    // Spaces and a tab around both fields: Login trims the username and the password before it
    // looks anything up.
    auto r = c.Login("  admin\t", std::string(" ") + kAdminPassword + "  ");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Login berhasil");
    const auto data = r.json().at("data").as_object();
    // The exact size together with the key list below means that any further field, such as a
    // password hash, fails the test.
    EXPECT_EQ(data.size(), 8u);
    for (const char* key :
         {"id", "username", "full_name", "role", "class_name", "session_group", "school", "cabang"})
        EXPECT_TRUE(data.contains(key)) << key;
    EXPECT_TRUE(data.at("id").is_int64());
    EXPECT_EQ(data.at("username"), "admin");
    EXPECT_EQ(data.at("role"), "admin");
    // Stored hashes start with "$argon2id$", so this finds one anywhere in the body, whatever the
    // field is called.
    EXPECT_EQ(r.body.find("argon2"), std::string::npos);

    std::string cookie = r.header("set-cookie");
    // rfind with position 0 matches only at the start, so this reads as "begins with".
    EXPECT_EQ(cookie.rfind("cbt_session=", 0), 0u) << cookie;
    for (const char* attr : {"; Path=/", "; HttpOnly", "; SameSite=Lax"})
        EXPECT_NE(cookie.find(attr), std::string::npos) << attr << " in " << cookie;
    // At least 128 bits of token.
    std::string token = c.cookie.substr(std::string("cbt_session=").size());
    // At six bits a character, 22 characters carry 132 bits, while 21 would carry only 126.
    EXPECT_GE(token.size(), 22u);
    // The cookie the client kept from the login is enough to open a staff route.
    EXPECT_EQ(c.Get("/api/admin/users").status, 200);

    // A second login issues a new token.
    HttpClient again(s.port());
    again.Login("admin", kAdminPassword);
    EXPECT_NE(again.cookie, c.cookie);
}

TEST(Login, Refusals) {
    auto& s = SharedServer();
    // Taken before the attempts and compared at the end, because a successful login may rewrite
    // this very column.
    std::string before = storedPassword(s, "admin");
    // Every case answers 401. The message tells blank or absent input from credentials that do not
    // match, but it does not tell an unknown username from a wrong password.
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"upper-cased username",
         R"({"username":"ADMIN","password":")" + std::string(kAdminPassword) + "\"}", 401,
         "username atau password salah"},
        {"wrong password", R"({"username":"admin","password":"salah"})", 401,
         "username atau password salah"},
        {"unknown user", R"({"username":"tidak_ada_akun","password":"x"})", 401,
         "username atau password salah"},
        {"blank username", R"({"username":"   ","password":"x"})", 401,
         "username dan password wajib diisi"},
        {"blank password", R"({"username":"admin","password":" "})", 401,
         "username dan password wajib diisi"},
        {"absent fields", "{}", 401, "username dan password wajib diisi"},
    };
    for (const auto& tc : cases) {
        // A new client for each case, so no cookie from an earlier one can play a part.
        HttpClient c(s.port());
        auto r =
            c.Request("POST", "/api/auth/login", tc.body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, tc.status) << tc.name;
        EXPECT_EQ(message(r), tc.message) << tc.name;
        // A refused login must not open a session, so no cookie may be set.
        EXPECT_EQ(r.header("set-cookie"), "") << tc.name;
    }
    HttpClient c(s.port());
    auto bad = c.Request("POST", "/api/auth/login", "{bad", {{"Content-Type", "application/json"}});
    // A body that cannot be parsed is a bad request, 400, and not a failed login. Only the start
    // of the message is compared, since the parser's own detail follows it.
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(message(bad).rfind("Invalid JSON payload: ", 0), 0u) << message(bad);
    // A failed login changes nothing.
    EXPECT_EQ(storedPassword(s, "admin"), before);
}

TEST(Login, LegacyPlainValueIsUpgradedOnSuccess) {
    auto& s = SharedServer();
    // The column holds the bare text, as the helper writes it without hashing.
    std::string name = addLegacyAccount(s, "student", "rahasia-lama");

    // A wrong password leaves the plain value alone.
    HttpClient wrong(s.port());
    // One letter short of the right password: a comparison that accepted a prefix would let it in
    // and then rewrite the value.
    EXPECT_EQ(wrong.Login(name, "rahasia-lam").status, 401);
    EXPECT_EQ(storedPassword(s, name), "rahasia-lama");

    loggedIn(s, name, "rahasia-lama");
    std::string stored = storedPassword(s, name);
    // The plain text has been replaced by an argon2id hash as a side effect of the login.
    EXPECT_EQ(stored.rfind("$argon2id$v=19$", 0), 0u) << stored;
    // This login is checked against the new hash. A rewrite would show in the next line, since a
    // fresh argon2 hash normally comes with a new salt and so a different text.
    loggedIn(s, name, "rahasia-lama");
    EXPECT_EQ(storedPassword(s, name), stored);  // no second rewrite once hashed
}

// A hash stays verifiable at the cost its text names; the first successful login after the
// deployment changed the cost stores it again at the cost of the account's kind.
TEST(Login, OlderCostIsRehashedAtTheCurrentOne) {
    // Only the staff memory cost is set, so that students and staff end up with different costs
    // and the table below can tell them apart.
    auto s = ServerProcess::Start({{"STAFF_PASSWORD_HASH_MEMORY_KIB", "2048"}});
    EXPECT_TRUE(s->WaitForLog("[WARN] Staff passwords are hashed below", 2000)) << s->Log();

    namespace pw = kavaro::password;
    // These calls act on the test process and not on the server. They make a hash at a cost that
    // matches neither of the two expected ones, and it is then written into the server's table.
    pw::configure(pw::Account::Student, 4096, 2);  // the cost of an earlier deployment
    const std::string old = *pw::hash("sandi-lama", pw::Account::Student);
    // The configured cost is state of this process and would otherwise stay at 4096 and 2 for the
    // tests that run after this one.
    pw::configure(pw::Account::Student, 0, 0);
    struct Case {
        std::string role, prefix;
    } cases[] = {
        {"student", "$argon2id$v=19$m=1024,t=1,p=1$"},
        {"teacher", "$argon2id$v=19$m=2048,t=1,p=1$"},
    };
    // Both accounts start from the same hash, so the differing results come from the role alone.
    // The old memory cost of 4096 is above both targets, which shows that a stored hash is also
    // replaced when the current cost is lower.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        const std::string name = addLegacyAccount(*s, c.role, old);
        HttpClient wrong(s->port());
        EXPECT_EQ(wrong.Login(name, "sandi-baru").status, 401);
        // A failed check leaves the old hash in place, although its cost is out of date.
        EXPECT_EQ(storedPassword(*s, name), old);

        loggedIn(*s, name, "sandi-lama");
        const std::string stored = storedPassword(*s, name);
        EXPECT_EQ(stored.rfind(c.prefix, 0), 0u) << stored;
        loggedIn(*s, name, "sandi-lama");
        // The value already has the current cost, so the second login does not store it again.
        EXPECT_EQ(storedPassword(*s, name), stored);
    }
}

// Password checks run in a lane of their own: logins past its queue are told when to come
// back (and the page retries them), while every other route keeps answering.
TEST(Login, AStormPastTheQueueIsToldToWaitNotRefused) {
    // A wait of 1 ms leaves almost no patience in the queue, so a few logins at the same moment
    // are enough to overrun it.
    auto s = ServerProcess::Start({{"LOGIN_QUEUE_WAIT_MS", "1"}});
    // Sized before the threads start: each one writes through a reference to its own element, and
    // a vector that grew would leave those references dangling.
    std::vector<HttpResponse> answers(6);
    std::vector<std::thread> logins;
    for (auto& a : answers)
        logins.emplace_back([&s, &a] { a = HttpClient(s->port()).Login("admin", kAdminPassword); });
    HttpClient other(s->port());
    // Asked while the logins are under way, to show that password checks do not hold up other
    // routes.
    const auto health = other.Get("/api/health");
    // Joined before any assertion. An ASSERT that returned early would destroy threads that are
    // still joinable, and that ends the whole process.
    for (auto& t : logins) t.join();
    EXPECT_EQ(health.status, 200);

    int ok = 0, queued = 0;
    for (const auto& a : answers) {
        // Each answer is either a completed login or the request to wait; an answer of 401 or 500
        // would fail here.
        if (a.status == 200) {
            ++ok;
        } else {
            ASSERT_EQ(a.status, 503) << a.body;
            EXPECT_EQ(message(a), "Mohon tunggu, antrean masuk \u2026");
            // The header must hold a whole number of seconds, at least 1; stoi throws when it is
            // missing.
            EXPECT_GE(std::stoi(a.header("retry-after")), 1);
            ++queued;
        }
    }
    // How the six logins split depends on timing, so the test asks only for at least one of each
    // kind.
    EXPECT_GE(ok, 1);
    EXPECT_GE(queued, 1);
    // Once the queue has drained, the same login goes through.
    EXPECT_EQ(HttpClient(s->port()).Login("admin", kAdminPassword).status, 200);
}

TEST(AccessGuard, ClassesOnRealRoutes) {
    auto& s = SharedServer();
    // The teacher is written into the table directly, and the login below works with the legacy
    // plain password.
    std::string teacher = addLegacyAccount(s, "teacher", "guru-pw");
    HttpClient anon(s.port());
    auto admin = loggedIn(s, "admin", kAdminPassword);
    auto guru = loggedIn(s, teacher, "guru-pw");
    auto student = loggedIn(s, "siswa01", kStudentPassword);
    auto officer = loggedIn(s, "mon_semarang", kOfficerPassword);

    // The table holds pointers, so the clients above must outlive it. Without a login the answer
    // is 401, and with a login of the wrong role it is 403. Teachers pass the officer route as
    // well, while officers do not pass the staff route.
    struct Case {
        const char* name;
        HttpClient* client;
        std::string target;
        int status;
    } cases[] = {
        {"staff route, no cookie", &anon, "/api/admin/students", 401},
        {"staff route, student", &student, "/api/admin/students", 403},
        {"staff route, officer", &officer, "/api/admin/students", 403},
        {"staff route, admin", &admin, "/api/admin/students", 200},
        {"staff route, teacher", &guru, "/api/admin/dashboard/stats", 200},
        {"officer route, no cookie", &anon, "/api/admin/monitoring/regional", 401},
        {"officer route, student", &student, "/api/admin/monitoring/regional", 403},
        {"officer route, officer", &officer, "/api/admin/monitoring/regional", 200},
        {"officer route, teacher", &guru, "/api/admin/monitoring/regional", 200},
        {"public route, no cookie", &anon, "/api/settings", 200},
    };
    for (const auto& tc : cases) {
        auto r = tc.client->Get(tc.target);
        EXPECT_EQ(r.status, tc.status) << tc.name << ": " << r.body;
        // A refusal is still JSON, with "status" and exactly one other member.
        if (tc.status >= 400) {
            auto v = r.json();
            ASSERT_TRUE(v.is_object()) << tc.name;
            EXPECT_EQ(v.as_object().size(), 2u) << tc.name;
            EXPECT_EQ(v.at("status"), "error") << tc.name;
        }
    }
    // A cookie of the right name whose token no login issued counts as no login, hence 401 and not
    // 403.
    HttpClient forged(s.port());
    forged.cookie = "cbt_session=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    EXPECT_EQ(forged.Get("/api/admin/students").status, 401);
}

TEST(AccessGuard, StudentActsOnlyOnOwnUsernameAndSessions) {
    auto& s = SharedServer();
    // siswa02's exam session, written straight into the tables.
    std::string code = Unique("G");
    // The three inserts find each other through the unique code: the exam looks up its bank by
    // code, and the session looks up the exam by the title built from that code. Rows left by
    // other tests therefore cannot match.
    ExecDb(
        dbOf(s),
        "INSERT INTO question_banks (code, title, created_by) VALUES ('" + code +
            "', 'Bank', 1);"
            "INSERT INTO exams (bank_id, title, token) SELECT id, 'Ujian " +
            code +
            "', 'ABCDEF' "
            "FROM question_banks WHERE code = '" +
            code +
            "';"
            "INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT e.id, u.id, 'ABCDEF' "
            "FROM exams e, users u WHERE e.title = 'Ujian " +
            code + "' AND u.username = 'siswa02';");
    // Reads back the id the database gave the session, through the same unique title.
    std::string other = QueryDb(dbOf(s),
                                "SELECT s.id FROM exam_sessions s JOIN exams e ON e.id = s.exam_id "
                                "WHERE e.title = 'Ujian " +
                                    code + "'")
                            .at(0)
                            .at(0);
    auto student = loggedIn(s, "siswa01", kStudentPassword);
    // Another student can be named in three places: the username in the query, the session id in
    // the path and, below, the session id inside the JSON body. The guard must refuse all of them.
    EXPECT_EQ(student.Get("/api/student/exams?username=siswa02").status, 403);
    EXPECT_EQ(student.Get("/api/student/sessions/" + other).status, 403);
    // The id was read as text and is sent as a JSON number.
    auto save = student.PostJson("/api/student/answers/save",
                                 {{"session_id", std::stoll(other)}, {"answers", json::array()}});
    EXPECT_EQ(save.status, 403) << save.body;
    // The owner is let through to the route itself.
    auto owner = loggedIn(s, "siswa02", kStudentPassword);
    // Only "not 403" is required, since this test is about the guard and not about what the route
    // answers for such a session.
    EXPECT_NE(owner.Get("/api/student/sessions/" + other).status, 403);
}

TEST(AccessGuard, HeldOfficerSeesOnlyHisRegion) {
    auto& s = SharedServer();
    auto held = loggedIn(s, "mon_semarang", kOfficerPassword);  // district "Kota Semarang"
    // The officer asks for all districts, but the district of his account takes precedence over
    // the query.
    auto r = held.Get("/api/admin/monitoring/regional?cabang=SEMUA");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto rows = r.json().at("data").as_array();
    // Without this, an empty list would pass the loop below without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) EXPECT_EQ(row.at("cabang_name"), "Kota Semarang");

    // An officer created without a district watches every district.
    auto admin = loggedIn(s, "admin", kAdminPassword);
    std::string wide = Unique("wide");
    // No district and no password are sent, so CreateRegionalOfficer fills in the all-districts
    // value and the default officer password, which the next login uses.
    ASSERT_EQ(admin.PostJson("/api/admin/regional-officers", {{"username", wide}}).status, 201);
    auto all = loggedIn(s, wide, kOfficerPassword);
    auto everyone = all.Get("/api/admin/monitoring/regional?cabang=SEMUA");
    ASSERT_EQ(everyone.status, 200);
    // Strictly more rows than the held officer got, so the sample data must include schools
    // outside Kota Semarang.
    EXPECT_GT(everyone.json().at("total").as_int64(), r.json().at("total").as_int64());
}

// The server says whom it holds to a district, for the caller (GET /api/auth/me) and in the
// officer list, by the rule the guard applies: "Pusat" is an all-districts value, and a held
// officer's district comes trimmed.
TEST(AccessGuard, TheServerSaysWhoSeesEveryDistrict) {
    auto& s = SharedServer();
    auto admin = loggedIn(s, "admin", kAdminPassword);
    const std::string pusat = Unique("pusat"), kab = Unique("kab");
    // The second district has spaces around it; the table below expects it without them, while the
    // inner space stays.
    for (const auto& [name, district] :
         {std::pair{pusat, std::string("Pusat")}, std::pair{kab, std::string("  Kab. Semarang ")}})
        ASSERT_EQ(admin
                      .PostJson("/api/admin/regional-officers",
                                {{"username", name}, {"cabang", district}})
                      .status,
                  201);
    // An account that sees every district is reported with an empty district, even when "Pusat"
    // was stored for it.
    struct Case {
        std::string username, password;
        bool all;
        const char* district;
    } cases[] = {
        {"admin", kAdminPassword, true, ""},
        {"korwil_jateng", kOfficerPassword, true, ""},
        {pusat, kOfficerPassword, true, ""},
        {"mon_semarang", kOfficerPassword, false, "Kota Semarang"},
        {kab, kOfficerPassword, false, "Kab. Semarang"},
    };
    // Read after both officers were created, so that their rows are in the list.
    auto officers = admin.Get("/api/admin/regional-officers").json().at("data").as_array();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        auto who = loggedIn(s, c.username, c.password);
        auto me = who.Get("/api/auth/me");
        ASSERT_EQ(me.status, 200) << me.body;
        const auto data = me.json().at("data");
        EXPECT_EQ(data.at("username"), json::value(c.username));
        EXPECT_EQ(data.at("all_regions"), c.all);
        EXPECT_EQ(data.at("district"), c.district);
        // The list is searched by username. An account without a row in it is checked through
        // /api/auth/me alone.
        for (const auto& o : officers) {
            if (o.at("username") != json::value(c.username)) continue;
            EXPECT_EQ(o.at("all_regions"), c.all);
            EXPECT_EQ(o.at("district"), c.district);
        }
    }
    HttpClient anonymous(s.port());
    // No login gives 401, while a logged-in student gets 403.
    EXPECT_EQ(anonymous.Get("/api/auth/me").status, 401);
    EXPECT_EQ(loggedIn(s, "siswa01", kStudentPassword).Get("/api/auth/me").status, 403);
}

TEST(LoginSessions, SurviveRestartAndEndWhenIdleTooLong) {
    // Both server runs use this directory, so the second one finds the database of the first.
    fs::path dir = MakeTempDir();
    std::string keep, stale;
    {
        // The block ends the first server before the test edits its database and starts the second
        // one on it.
        auto s = ServerProcess::Start({}, dir);
        keep = loggedIn(*s, "admin", kAdminPassword).cookie;
        stale = loggedIn(*s, "siswa01", kStudentPassword).cookie;
        // The server must end with status 0 on SIGTERM; otherwise the checks below would read the
        // data of a failed stop.
        ASSERT_EQ(s->Stop(SIGTERM), 0);
    }
    // Only a digest of the token is stored.
    auto token = keep.substr(keep.find('=') + 1);
    EXPECT_TRUE(
        QueryDb(dir / "cbt.db", "SELECT 1 FROM login_sessions WHERE token_hash = '" + token + "'")
            .empty());
    // One row for each of the two logins, which also shows that the empty result above does not
    // come from an empty table.
    EXPECT_EQ(QueryDb(dir / "cbt.db", "SELECT COUNT(*) FROM login_sessions")[0][0], "2");
    // The student's session was last seen 13 hours ago.
    ExecDb(dir / "cbt.db", "UPDATE login_sessions SET last_seen_at = " +
                               std::to_string(std::time(nullptr) - 13 * 3600) +
                               " WHERE username = 'siswa01'");

    // Same directory, new process: whatever the server remembers of the logins now has to come
    // from the database.
    auto s = ServerProcess::Start({}, dir);
    HttpClient admin(s->port());
    admin.cookie = keep;
    // The administrator's session was used moments ago, so it outlives the restart.
    EXPECT_EQ(admin.Get("/api/admin/users").status, 200);
    HttpClient student(s->port());
    student.cookie = stale;
    // The cookie was valid before the restart. After 13 idle hours it counts as no login at all,
    // hence 401.
    EXPECT_EQ(student.Get("/api/student/exams").status, 401);
    // Stopped before the directory is removed, so the server no longer works on the files.
    s->Stop(SIGTERM);
    fs::remove_all(dir);
}

TEST(LoginSessions, DeletingTheAccountEndsThem) {
    auto& s = SharedServer();
    auto admin = loggedIn(s, "admin", kAdminPassword);
    std::string name = Unique("hapus");
    // Only a username is sent: the account gets the default student password, which the login
    // below types.
    ASSERT_EQ(admin.PostJson("/api/admin/students", {{"username", name}}).status, 201);
    auto officerName = Unique("pengawas");
    ASSERT_EQ(admin.PostJson("/api/admin/regional-officers", {{"username", officerName}}).status,
              201);

    auto student = loggedIn(s, name, kStudentPassword);
    auto officer = loggedIn(s, officerName, kOfficerPassword);
    // Shows that the session works before the deletion, so the 401 further down is the effect of
    // deleting the account.
    EXPECT_EQ(officer.Get("/api/admin/monitoring/regional").status, 200);

    // The id comes from the database, as the helper looks it up by username.
    EXPECT_EQ(admin.Request("DELETE", "/api/admin/students/" + idOf(s, name)).status, 200);
    EXPECT_EQ(
        admin.Request("DELETE", "/api/admin/regional-officers/" + idOf(s, officerName)).status,
        200);
    // The answer is 401 and not 403: the login itself has ended, and both clients still send their
    // old cookies.
    EXPECT_EQ(student.Get("/api/student/exams").status, 401);
    EXPECT_EQ(officer.Get("/api/admin/monitoring/regional").status, 401);
    // The rows are gone from the table too, so the sessions are not merely refused while their
    // records stay behind.
    EXPECT_EQ(QueryDb(dbOf(s), "SELECT COUNT(*) FROM login_sessions WHERE username IN ('" + name +
                                   "', '" + officerName + "')")[0][0],
              "0");
}

TEST(AdminPassword, ListAndChangeTable) {
    // A server of its own, because the test changes the administrator's password and later removes
    // the last administrator.
    auto s = ServerProcess::Start();
    std::string teacher = addLegacyAccount(*s, "teacher", "guru-pw");
    std::string second = addLegacyAccount(*s, "admin", "admin-dua");
    auto admin = loggedIn(*s, "admin", kAdminPassword);

    auto list = admin.Get("/api/admin/users");
    ASSERT_EQ(list.status, 200);
    const auto admins = list.json().at("data").as_array();
    // The seeded administrator and the one added above; the teacher must not appear.
    ASSERT_EQ(admins.size(), 2u);
    EXPECT_EQ(admins[0].at("username"), "admin");
    EXPECT_EQ(admins[1].at("username"), json::value(second));
    EXPECT_FALSE(list.json().as_object().contains("total"));
    // Searching the whole body for the word also catches field names such as password_hash.
    EXPECT_EQ(list.body.find("password"), std::string::npos);

    const std::string teacherId = idOf(*s, teacher), studentId = idOf(*s, "siswa01"),
                      secondId = idOf(*s, second);
    const std::string teacherBefore = storedPassword(*s, teacher);
    // The order matters. The refused cases come first, while "admin-dua" is still the second
    // administrator's password, and the two successful changes come last. The case with the short
    // password names an id that does not exist, yet it gets the message about length, which shows
    // that the length is checked before the lookup.
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string message;
    } cases[] = {
        {"not JSON", "{oops", 400, "Invalid JSON payload"},
        {"short new password before any lookup",
         R"({"id":999999,"old_password":"x","new_password":" abc "})", 400,
         "password baru minimal 4 karakter"},
        {"unknown id", R"({"id":999999,"old_password":"x","new_password":"abcd"})", 400,
         "akun admin tidak ditemukan"},
        {"teacher id",
         R"({"id":)" + teacherId + R"(,"old_password":"guru-pw","new_password":"abcd"})", 400,
         "hanya akun role admin yang dapat diubah"},
        {"student id", R"({"id":)" + studentId + R"(,"old_password":"x","new_password":"abcd"})",
         400, "hanya akun role admin yang dapat diubah"},
        {"empty old password",
         R"({"id":)" + secondId + R"(,"old_password":"","new_password":"abcd"})", 400,
         "password lama tidak sesuai"},
        {"wrong old password",
         R"({"id":)" + secondId + R"(,"old_password":"admin-du","new_password":"abcd"})", 400,
         "password lama tidak sesuai"},
        {"old password is not trimmed",
         R"({"id":)" + secondId + R"(,"old_password":" admin-dua","new_password":"abcd"})", 400,
         "password lama tidak sesuai"},
        {"by id",
         R"({"id":)" + secondId + R"(,"old_password":"admin-dua","new_password":"  baru-dua  "})",
         200,
         "Password admin berhasil diperbarui. Silakan gunakan password baru ini saat masuk ke "
         "sistem."},
        {"id absent: lowest admin id",
         R"({"old_password":")" + std::string(kAdminPassword) + R"(","new_password":"baru-satu"})",
         200,
         "Password admin berhasil diperbarui. Silakan gunakan password baru ini saat masuk ke "
         "sistem."},
    };
    for (const auto& tc : cases) {
        // Sent as raw text, since one case is not JSON at all and others depend on exact spaces or
        // an absent id.
        auto r = admin.Request("POST", "/api/admin/users/change-password", tc.body,
                               {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, tc.status) << tc.name << ": " << r.body;
        EXPECT_EQ(message(r), tc.message) << tc.name;
    }
    // The teacher's case gave the right old password and was still refused for the role, so the
    // stored value must be untouched.
    EXPECT_EQ(storedPassword(*s, teacher), teacherBefore);
    // The new password was sent with spaces around it. Login trims what is typed, so this succeeds
    // only if the stored one was trimmed too.
    loggedIn(*s, second, "baru-dua");
    loggedIn(*s, "admin", "baru-satu");
    HttpClient old(s->port());
    // The change takes effect at once: the previous password no longer opens the account.
    EXPECT_EQ(old.Login("admin", kAdminPassword).status, 401);

    // With no administrator account left, an absent id answers 404.
    ExecDb(dbOf(*s), "UPDATE users SET role = 'teacher' WHERE role = 'admin'");
    // No id is sent, so the route would take the lowest administrator id, and there is none now.
    auto none = admin.PostJson("/api/admin/users/change-password",
                               {{"old_password", "x"}, {"new_password", "abcd"}});
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(message(none), "Akun admin tidak ditemukan");
    auto empty = admin.Get("/api/admin/users");
    // An empty list is answered as null and not as an empty array.
    EXPECT_TRUE(empty.json().at("data").is_null());
}

TEST(Settings, RoundTripLogoFallbackAndTypeRefusal) {
    auto s = ServerProcess::Start();
    HttpClient anon(s->port());
    auto admin = loggedIn(*s, "admin", kAdminPassword);

    // A known text, a key the server has no use for and a valid logo path, to see how each one
    // comes back.
    auto post = admin.PostJson("/api/admin/settings", {{"app_title", "Ujian <Sekolah>"},
                                                       {"kunci_baru", "nilai"},
                                                       {"app_logo", "/uploads/logo.png"}});
    ASSERT_EQ(post.status, 200) << post.body;
    EXPECT_EQ(message(post), "Pengaturan sistem berhasil diperbarui");
    // The answer to the update carries the settings, including the unknown key.
    EXPECT_EQ(post.json().at("data").at("kunci_baru"), "nilai");
    auto got = anon.Get("/api/settings").json().at("data");
    EXPECT_EQ(got.at("app_title"), "Ujian <Sekolah>");
    EXPECT_EQ(got.at("app_logo"), "/uploads/logo.png");
    // Never posted here, so this is the server's starting value; it comes as text, like the other
    // settings.
    EXPECT_EQ(got.at("max_violations"), "5");
    // Everyone reads what the pages show; staff read every key.
    EXPECT_FALSE(got.as_object().contains("kunci_baru"));
    EXPECT_EQ(admin.Get("/api/admin/settings").json().at("data").at("kunci_baru"), "nilai");

    // A number among texts refuses the whole object.
    auto bad =
        admin.Request("POST", "/api/admin/settings", R"({"app_title":"Lain","max_violations":5})",
                      {{"Content-Type", "application/json"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(message(bad).rfind("Invalid JSON: ", 0), 0u) << message(bad);
    // An array, a nested object, a boolean and plain text: the body has to be an object whose
    // values are strings.
    for (const char* body : {"[1,2]", R"({"a":{"b":"c"}})", R"({"a":true})", "not json"}) {
        auto r = admin.Request("POST", "/api/admin/settings", body,
                               {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400) << body;
    }
    got = anon.Get("/api/settings").json().at("data");
    // "Lain" was a valid title in a refused object. The old title shows that the update is stored
    // as a whole or not at all.
    EXPECT_EQ(got.at("app_title"), "Ujian <Sekolah>");
    EXPECT_EQ(got.at("max_violations"), "5");

    // A blank stored logo is answered with the built-in one; the stored value stays.
    ASSERT_EQ(admin.PostJson("/api/admin/settings", {{"app_logo", "   "}}).status, 200);
    EXPECT_EQ(anon.Get("/api/settings").json().at("data").at("app_logo"),
              "/images/tirelo-logo.png");
    // Read from the table, since the route shows only the built-in replacement and not the three
    // spaces that were stored.
    EXPECT_EQ(QueryDb(dbOf(*s), "SELECT value FROM settings WHERE key = 'app_logo'")[0][0], "   ");
    // An update without any key is accepted and is no error.
    EXPECT_EQ(admin.PostJson("/api/admin/settings", json::object()).status, 200);
}

// The logo is on every page: it must be a picture of this server, or a page would send
// every visitor's browser to another host (or to a staff route of ours).
TEST(Settings, TheLogoIsAPictureOfThisServer) {
    auto s = ServerProcess::Start();
    HttpClient anon(s->port());
    auto admin = loggedIn(*s, "admin", kAdminPassword);
    // The same text for every rejected value, so it names the rule and not the particular mistake.
    const std::string refusal =
        "Logo harus berupa gambar di server ini: unggah berkas logo, atau isi alamat yang "
        "diawali /uploads/ atau /images/";
    // Covers addresses on other hosts, including the form that starts with two slashes, a staff
    // route, steps out of the folder written plainly, percent-encoded and with backslashes, script
    // and data addresses, a query string, a file that is no picture, a path without its leading
    // slash and a folder without a file name.
    for (const char* bad :
         {"http://198.51.100.7/logo.png", "https://cdn.example/logo.svg", "//198.51.100.7/x.png",
          "/api/admin/backup", "/uploads/../api/admin/backup.png", "/uploads/%2e%2e/x.png",
          "/uploads\\..\\x.png", "javascript:alert(1)", "data:image/png;base64,AAAA",
          "/uploads/logo.png?x=1", "/uploads/script.js", "uploads/logo.png", "/images/"}) {
        // A valid title travels with each bad logo, so that the query after the loop can tell
        // whether any part was stored.
        auto r = admin.PostJson("/api/admin/settings", {{"app_logo", bad}, {"app_title", "Baru"}});
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(message(r), refusal) << bad;
    }
    // Nothing of a refused update is stored.
    EXPECT_TRUE(QueryDb(dbOf(*s), "SELECT 1 FROM settings WHERE value = 'Baru'").empty());
    // Spaces around the path, a subfolder, an upper-case extension and an empty value are all
    // accepted; the empty one simply means that no logo is set.
    for (const char* good : {"/uploads/img_1797296400_0042.png", " /images/tirelo-logo.png ",
                             "/uploads/sub/Logo-2.SVG", ""}) {
        auto r = admin.PostJson("/api/admin/settings", {{"app_logo", good}});
        EXPECT_EQ(r.status, 200) << good << " " << r.body;
    }
}

// Public callers get only what the pages need: not where backups go, nor when.
TEST(Settings, ThePublicReadTheSettingsOfThePages) {
    auto s = ServerProcess::Start();
    HttpClient anon(s->port());
    auto admin = loggedIn(*s, "admin", kAdminPassword);
    // Two settings that must stay with staff and one the pages show, posted together.
    ASSERT_EQ(admin
                  .PostJson("/api/admin/settings", {{"backup_dir", "/srv/cadangan-rahasia"},
                                                    {"backup_time", "02:00"},
                                                    {"school_name", "SMA 1"}})
                  .status,
              200);
    auto pub = anon.Get("/api/settings");
    ASSERT_EQ(pub.status, 200);
    const auto data = pub.json().at("data").as_object();
    std::vector<std::string> keys;
    for (const auto& kv : data) keys.emplace_back(kv.key());
    // The order matters only for the output: failures are then listed the same way on each run.
    std::sort(keys.begin(), keys.end());
    // A list of what is allowed and not of what is forbidden, so a new setting that reaches the
    // public answer fails here until someone adds it on purpose.
    for (const auto& k : keys)
        EXPECT_TRUE(k == "school_name" || k == "app_title" || k == "announcement" ||
                    k == "app_logo" || k.ends_with("_color") || k == "max_violations")
            << k;
    // Looks for the value anywhere in the body, in case it turns up under another key.
    EXPECT_EQ(pub.body.find("cadangan-rahasia"), std::string::npos);
    EXPECT_EQ(data.at("school_name"), "SMA 1");
    auto all = admin.Get("/api/admin/settings");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.json().at("data").at("backup_dir"), "/srv/cadangan-rahasia");
    // No logo was posted, so staff also see the built-in one.
    EXPECT_EQ(all.json().at("data").at("app_logo"), "/images/tirelo-logo.png");
}

TEST(Dashboard, FiveFigures) {
    auto s = ServerProcess::Start();
    auto admin = loggedIn(*s, "admin", kAdminPassword);
    // Asks the server anew on each call, so the same lambda gives the figures before and after the
    // inserts.
    auto figures = [&] { return admin.Get("/api/admin/dashboard/stats").json().at("data"); };
    auto d = figures();
    // Exactly five members, so an additional figure has to be added to this test.
    EXPECT_EQ(d.as_object().size(), 5u);
    EXPECT_EQ(d.at("total_students"), 6);  // the seeded sample students
    EXPECT_EQ(d.at("total_banks"), 0);
    EXPECT_EQ(d.at("total_questions"), 0);
    EXPECT_EQ(d.at("total_exams"), 0);
    EXPECT_EQ(d.at("active_sessions"), 0);

    // One bank gets ten questions and the other none. Counting over a join of both tables would go
    // wrong here: the full bank could count ten times and the empty one could drop out.
    std::string sql =
        "INSERT INTO question_banks (code, title, created_by) VALUES ('B10', 'Sepuluh', 1), "
        "('B0', 'Kosong', 1);";
    // Adds one question per round, found through the code of the bank, so the id of the bank need
    // not be known.
    for (int i = 0; i < 10; ++i)
        sql +=
            "INSERT INTO questions (bank_id, question_text, correct_answer) SELECT id, 'Soal', 'A' "
            "FROM question_banks WHERE code = 'B10';";
    // One exam with two sessions, of which siswa02's is then completed. That leaves one active
    // session out of two.
    sql +=
        "INSERT INTO exams (bank_id, title, token) SELECT id, 'U', 'ABCDEF' FROM question_banks "
        "WHERE code = 'B10';"
        "INSERT INTO exam_sessions (exam_id, user_id, token_used) SELECT e.id, u.id, 'ABCDEF' FROM "
        "exams e, users u "
        "WHERE u.username IN ('siswa01', 'siswa02');"
        "UPDATE exam_sessions SET status = 'completed' WHERE user_id = (SELECT id FROM users WHERE "
        "username = 'siswa02');";
    ExecDb(dbOf(*s), sql);
    d = figures();
    // Two banks, with the empty one included, and ten questions: each table is counted for itself.
    EXPECT_EQ(d.at("total_banks"), 2);
    EXPECT_EQ(d.at("total_questions"), 10);
    EXPECT_EQ(d.at("total_exams"), 1);
    EXPECT_EQ(d.at("active_sessions"), 1);
}

TEST(Errors, StorageFaultAnswers500AndIsLoggedNotFoundKeepsItsAnswer) {
    auto s = ServerProcess::Start();
    auto admin = loggedIn(*s, "admin", kAdminPassword);
    // Both passwords contain "rahasia", so one search of the log at the end covers them both.
    const std::string body =
        R"({"id":999999,"old_password":"lama-rahasia","new_password":"baru-rahasia"})";
    // First the ordinary case with the table in place: the lookup works and finds nobody, which is
    // the caller's mistake and answers 400.
    auto missing = admin.Request("POST", "/api/admin/users/change-password", body,
                                 {{"Content-Type", "application/json"}});
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(message(missing), "akun admin tidak ditemukan");

    // The account table is gone: the lookup fails, and that is no "not found".
    ExecDb(dbOf(*s), "ALTER TABLE users RENAME TO users_gone");
    // The very same request again, so only the state of the storage differs between 400 and 500.
    auto broken = admin.Request("POST", "/api/admin/users/change-password", body,
                                {{"Content-Type", "application/json"}});
    EXPECT_EQ(broken.status, 500) << broken.body;
    // The cause is the server's business: the answer says only that the server failed.
    EXPECT_EQ(message(broken),
              "Terjadi gangguan pada server. Silakan coba lagi beberapa saat lagi.");
    // The log line carries the route and the prefix that ChangeAdminPassword puts before the
    // repository's error, so the cause can be traced there although the answer hides it.
    const std::string log = s->Log();
    EXPECT_NE(log.find("[ERROR] POST /api/admin/users/change-password: gagal membaca akun admin: "),
              std::string::npos)
        << log;
    // The request body must not end up in the log, not even when the request fails.
    EXPECT_EQ(log.find("rahasia"), std::string::npos);
}
