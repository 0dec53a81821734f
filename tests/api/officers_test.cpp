// Regional officer accounts and the regional overview.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// A failed login is recorded as a test failure but does not stop the test: the client comes back
// anyway, without a session. Some callers drop the result and use the call purely to check that a
// password works.
HttpClient login(const ServerProcess& s, const std::string& user, const std::string& pw) {
    HttpClient c(s.port());
    EXPECT_EQ(c.Login(user, pw).status, 200) << user;
    return c;
}

// Students of one district written straight into the table; school may be NULL.
void addStudents(const ServerProcess& s, const std::string& cabang,
                 std::vector<std::pair<std::string, std::string>> nameAndSchool) {
    // The values go into the SQL unescaped, so none may hold a single quote. The text "NULL"
    // becomes a real SQL NULL, while an empty string is stored as ''; the overview has to treat
    // both as no school.
    std::string sql;
    for (auto& [name, school] : nameAndSchool)
        sql +=
            "INSERT INTO users (username, password_hash, full_name, role, school, cabang) VALUES "
            "('" +
            name + "', 'x', '" + name + "', 'student', " +
            (school == "NULL" ? "NULL" : "'" + school + "'") + ", '" + cabang + "');";
    ExecDb(dbOf(s), sql);
}

// One exam per status, so a student can hold several sessions.
void addSession(const ServerProcess& s, const std::string& username, const std::string& status) {
    // The unique code serves as both bank code and exam title, so the later statements can find
    // the new rows without knowing their ids. The order matters: the exam selects from the bank,
    // the session from the exam. An unknown username selects no row and so adds no session,
    // without an error.
    std::string code = Unique("OV");
    ExecDb(dbOf(s), "INSERT INTO question_banks (code, title, created_by) VALUES ('" + code +
                        "', 'B', 1);"
                        "INSERT INTO exams (bank_id, title, token) SELECT id, '" +
                        code +
                        "', 'ABCDEF' FROM question_banks "
                        "WHERE code = '" +
                        code +
                        "';"
                        "INSERT INTO exam_sessions (exam_id, user_id, token_used, status) SELECT "
                        "e.id, u.id, 'ABCDEF', '" +
                        status + "' FROM exams e, users u WHERE e.title = '" + code +
                        "' AND u.username = '" + username + "';");
}

// Flattens a row to "district / school: total,active,completed,rate", so that a whole overview can
// be compared as a list of strings.
std::string rowText(const json::value& r) {
    std::ostringstream out;
    out << r.at("cabang_name").as_string().c_str() << " / "
        << r.at("school_name").as_string().c_str() << ": " << r.at("total_students") << ","
        << r.at("active_students") << "," << r.at("completed_students") << ",";
    // to_chars without a precision writes the shortest digits that read back as the same double,
    // so 100 stays "100" and no digit of 66.66666666666666 is lost, as the stream's default six
    // digits would do. It adds no terminator, hence the explicit length below. to_number also
    // accepts a rate that was parsed as an integer, where as_double would throw.
    char rate[32];
    auto end =
        std::to_chars(rate, rate + sizeof rate, r.at("attendance_rate").to_number<double>()).ptr;
    out << std::string_view(rate, end - rate);
    return out.str();
}

// Keeps the rows in the server's order, so comparing the result also checks the sorting. A null
// "data" counts as no rows and returns before "total" is looked at.
std::vector<std::string> overview(HttpClient& c, const std::string& query) {
    auto r = c.Get("/api/admin/monitoring/regional" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> rows;
    auto v = r.json();
    if (v.at("data").is_null()) return rows;
    for (auto& row : v.at("data").as_array()) rows.push_back(rowText(row));
    EXPECT_EQ(v.at("total").as_int64(), static_cast<std::int64_t>(rows.size()));
    return rows;
}

}  // namespace

// Starts a server of its own because the last part counts the rows of every district; accounts
// added by other tests on the shared server would change that number.
TEST(RegionalOverview, GroupsCountsAndRates) {
    auto s = ServerProcess::Start();
    addStudents(*s, "Kab. Uji",
                {{"u1", "SMA Uji"},
                 {"u2", "SMA Uji"},
                 {"u3", "SMA Uji"},
                 {"g1", "Gabung"},
                 {"n1", "NULL"},
                 {"n2", ""}});
    // The blank district comes back under the name "Umum / Pusat", which the unfiltered queries at
    // the end look for.
    addStudents(*s, "", {{"p1", "SMA Pusat"}});
    addSession(*s, "u1", "in_progress");
    addSession(*s, "u2", "completed");
    addSession(*s, "u2", "completed");  // two finished exams: still one student
    addSession(*s, "g1", "in_progress");
    addSession(*s, "g1", "completed");  // active and finished: counted in both, rate capped
    // An abandoned session counts as neither active nor completed, so n1 adds to the total of his
    // school only.
    addSession(*s, "n1", "abandoned");
    auto admin = login(*s, "admin", kAdminPassword);

    // SMA Uji has u1 active, u2 completed and u3 idle: (1 + 1) of 3. The last digit depends on the
    // order of the arithmetic: in doubles 2.0 / 3 * 100 gives 66.66666666666666, but 200.0 / 3
    // gives 66.66666666666667. Gabung would reach 2 of 1, or 200, without the cap. n1 (NULL) and
    // n2 (empty) share the last row.
    EXPECT_EQ(overview(admin, "?cabang=Kab.%20Uji"),
              (std::vector<std::string>{"Kab. Uji / Gabung: 1,1,1,100",
                                        "Kab. Uji / SMA Uji: 3,1,1,66.66666666666666",
                                        "Kab. Uji / Umum / Sekolah Induk: 2,0,0,0"}));
    // The rate goes out unrounded.
    auto raw = admin.Get("/api/admin/monitoring/regional?cabang=Kab.%20Uji").body;
    // Searched in the raw body because rowText formats the number anew and would hide how the
    // server wrote it. The closing brace pins the last digit, and in the next check it rules out
    // "100.0".
    EXPECT_NE(raw.find("\"attendance_rate\":66.66666666666666}"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"attendance_rate\":100}"), std::string::npos) << raw;
    // Districts match as the results do: by key, ignoring case and the form of the prefix,
    // but Kota is never Kab.; "semua" in any case and blank mean every district.
    for (const char* same : {"?cabang=kab.%20uji", "?cabang=Kabupaten%20Uji", "?cabang=UJI"})
        EXPECT_EQ(overview(admin, same).size(), 3u) << same;
    EXPECT_TRUE(overview(admin, "?cabang=Kota%20Uji").empty());
    // The label stored for officers of every district is no wildcard in the query: it is taken as
    // a district's name and matches none.
    EXPECT_TRUE(overview(admin, "?cabang=Semua%20Kabupaten%20%2F%20Kota").empty());
    for (const char* all : {"", "?cabang=semua", "?cabang=Semua", "?cabang=%20%20"}) {
        auto rows = overview(admin, all);
        EXPECT_EQ(rows.size(), 8u) << all;  // 4 seeded schools, 3 of Kab. Uji, 1 without district
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Umum / Pusat / SMA Pusat: 1,0,0,0"),
                  rows.end())
            << all;
    }
}

TEST(RegionalOverview, HeldOfficerGetsOnlyHisRegion) {
    // The shared server will do here, since the unique district keeps the rows of other tests out
    // of the officer's view.
    auto& s = SharedServer();
    std::string district = Unique("Kab. Tertahan ");
    addStudents(s, district, {{Unique("t"), "SMA T"}});
    auto admin = login(s, "admin", kAdminPassword);
    std::string officer = Unique("held");
    ASSERT_EQ(
        admin
            .PostJson("/api/admin/regional-officers",
                      {{"username", officer}, {"cabang", district}, {"password_hash", "pw-held"}})
            .status,
        201);
    // The "password_hash" field of the request takes the plain password: the same text logs in.
    auto held = login(s, officer, "pw-held");
    // No query, the wildcard and a foreign district all give the same single row: the officer's
    // own district overrides whatever he asks for.
    for (const char* q : {"", "?cabang=SEMUA", "?cabang=Kota%20Semarang"})
        EXPECT_EQ(overview(held, q), (std::vector<std::string>{district + " / SMA T: 1,0,0,0"}))
            << q;
}

TEST(RegionalOfficers, CreateListDeleteReset) {
    auto& s = SharedServer();
    auto admin = login(s, "admin", kAdminPassword);
    // Only a username is sent, padded with spaces: the checks below show it trimmed, used as the
    // full name too, and the district and role filled in by default.
    std::string bare = Unique("only");
    auto r = admin.PostJson("/api/admin/regional-officers", {{"username", " " + bare + " "}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(message(r), "Akun pengawas wilayah berhasil dibuat");
    auto data = r.json().at("data");
    EXPECT_EQ(data.at("username"), json::value(bare));
    EXPECT_EQ(data.at("full_name"), json::value(bare));
    EXPECT_EQ(data.at("cabang"), "Semua Kabupaten / Kota");
    EXPECT_EQ(data.at("role"), "monitoring");
    EXPECT_GT(data.at("id").as_int64(), 0);
    // The answer to a create carries this fixed year-one time, not the time of creation.
    EXPECT_EQ(data.at("updated_at"), "0001-01-01T00:00:00Z");
    const std::string id = std::to_string(data.at("id").as_int64());
    // No password was given, so the account must have received the default one.
    login(s, bare, kOfficerPassword);

    struct Case {
        const char* name;
        std::string body;
        std::string message;
    } refusals[] = {
        {"blank username", R"({"username":"  ","full_name":"X"})",
         "username akun pengawas wajib diisi"},
        {"a student's username", R"({"username":"siswa03"})",
         "username sudah digunakan, silakan pilih username lain"},
        {"an officer's username", R"({"username":")" + bare + "\"}",
         "username sudah digunakan, silakan pilih username lain"},
        {"wrong type", R"({"username":["x"]})", "Invalid payload: "},
        {"not JSON", "{", "Invalid payload: "},
    };
    for (const auto& tc : refusals) {
        // Sent as raw text, since one of the bodies is not JSON at all.
        auto res = admin.Request("POST", "/api/admin/regional-officers", tc.body,
                                 {{"Content-Type", "application/json"}});
        EXPECT_EQ(res.status, 400) << tc.name;
        // Compared as a prefix, so the parser's own words after "Invalid payload: " may vary.
        EXPECT_EQ(message(res).substr(0, tc.message.size()), tc.message) << tc.name;
    }

    // The list: officers only, ordered by district then username.
    auto list = admin.Get("/api/admin/regional-officers").json();
    std::string prev;
    bool found = false;
    for (auto& o : list.at("data").as_array()) {
        std::string role(o.at("role").as_string());
        EXPECT_TRUE(role == "monitoring" || role == "cabang") << role;
        // The separator sorts below every printable character, so the joined key orders like the
        // pair: "Kab. A" with any username comes before "Kab. A B", because \x01 is less than a
        // space.
        std::string key = std::string(o.at("cabang").as_string()) + "\x01" +
                          std::string(o.at("username").as_string());
        EXPECT_LE(prev, key);
        prev = key;
        // Other tests may have left officers on the shared server, so the new one is looked for
        // rather than the exact list expected.
        found = found || o.at("username") == json::value(bare);
        EXPECT_FALSE(o.as_object().contains("password_hash"));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(list.at("total").as_int64(),
              static_cast<std::int64_t>(list.at("data").as_array().size()));

    // The padding is trimmed here as well: the login below uses the password without its spaces.
    auto reset = admin.PostJson("/api/admin/regional-officers/" + id + "/reset-password",
                                {{"password", " pw-baru "}});
    EXPECT_EQ(reset.status, 200);
    EXPECT_EQ(message(reset), "Password akun pengawas berhasil diperbarui");
    login(s, bare, "pw-baru");
    // A body that cannot be parsed is not refused: it sets the default password again, which the
    // next login proves.
    admin.Request("POST", "/api/admin/regional-officers/" + id + "/reset-password", "not json");
    login(s, bare, kOfficerPassword);

    // Aimed at a student or an administrator: success, nothing changed.
    std::string studentId =
        QueryDb(dbOf(s), "SELECT id FROM users WHERE username = 'siswa04'")[0][0];
    // The answers below report success either way, so only the stored hash and the row count can
    // show that nothing was touched.
    std::string studentPw =
        QueryDb(dbOf(s), "SELECT password_hash FROM users WHERE id = " + studentId)[0][0];
    EXPECT_EQ(admin
                  .PostJson("/api/admin/regional-officers/" + studentId + "/reset-password",
                            {{"password", "abcd"}})
                  .status,
              200);
    EXPECT_EQ(admin.Request("DELETE", "/api/admin/regional-officers/" + studentId).status, 200);
    EXPECT_EQ(admin.Request("DELETE", "/api/admin/regional-officers/1").status, 200);
    EXPECT_EQ(QueryDb(dbOf(s), "SELECT password_hash FROM users WHERE id = " + studentId)[0][0],
              studentPw);
    EXPECT_EQ(
        QueryDb(dbOf(s), "SELECT COUNT(*) FROM users WHERE id IN (1, " + studentId + ")")[0][0],
        "2");

    // Zero is a valid number, so it gets the success message, unlike the ids below.
    EXPECT_EQ(message(admin.Request("DELETE", "/api/admin/regional-officers/0")),
              "Akun pengawas wilayah berhasil dihapus");
    // The whole text must be a number: a parser that stopped at the first bad character would read
    // "1x" as account 1.
    for (const char* badId : {"abc", "1x"}) {
        auto d = admin.Request("DELETE", std::string("/api/admin/regional-officers/") + badId);
        EXPECT_EQ(d.status, 400);
        EXPECT_EQ(message(d), "Invalid officer ID");
        auto p =
            admin.PostJson(std::string("/api/admin/regional-officers/") + badId + "/reset-password",
                           json::object());
        EXPECT_EQ(message(p), "Invalid officer ID");
    }
    EXPECT_EQ(admin.Request("DELETE", "/api/admin/regional-officers/" + id).status, 200);
    EXPECT_TRUE(QueryDb(dbOf(s), "SELECT 1 FROM users WHERE id = " + id).empty());
}

// Three starts on one data directory, with the database edited in between. Each server is stopped
// before the edit, so that the next start meets the changed rows.
TEST(RegionalOverview, ProvincialSeedWatchesEveryDistrict) {
    const fs::path dir = MakeTempDir();
    const auto db = dir / "cbt.db";
    const std::string korwil = "SELECT cabang FROM users WHERE username = 'korwil_jateng'";
    {
        auto s = ServerProcess::Start({}, dir);
        EXPECT_EQ(QueryDb(db, korwil)[0][0], "Semua Kabupaten / Kota");
        // Not held: a query for every district gets every district.
        auto c = login(*s, "korwil_jateng", kOfficerPassword);
        EXPECT_EQ(overview(c, "?cabang=SEMUA").size(), 4u);
        s->Stop();
    }
    // A database from before the mend: the seed's exact row is mended once, with its
    // login sessions; a row staff have changed since is left alone.
    ExecDb(db,
           "UPDATE users SET cabang = 'Jawa Tengah' WHERE username = 'korwil_jateng';"
           "UPDATE login_sessions SET region = 'Jawa Tengah';"
           "INSERT INTO users (username, password_hash, full_name, role, class_name, "
           "session_group, school, cabang) VALUES ('korwil_lain', 'x', "
           "'Monitoring Korwil Jateng', 'monitoring', 'Pengawas Provinsi', 'Monitoring', "
           "'Semua Sekolah', 'Jawa Tengah');");
    {
        auto s = ServerProcess::Start({}, dir);
        EXPECT_EQ(QueryDb(db, korwil)[0][0], "Semua Kabupaten / Kota");
        // The login in the first block left the session row read here; without it the result would
        // be empty and the index invalid.
        EXPECT_EQ(QueryDb(db, "SELECT DISTINCT region FROM login_sessions")[0][0],
                  "Semua Kabupaten / Kota");
        // This row has the old district too but another username, so the mend passes it by.
        EXPECT_EQ(QueryDb(db, "SELECT cabang FROM users WHERE username = 'korwil_lain'")[0][0],
                  "Jawa Tengah");
        EXPECT_NE(s->Log().find("[INFO] Seeded account korwil_jateng now watches every district"),
                  std::string::npos);
        s->Stop();
    }
    // Puts the old district back together with a changed school. The school alone makes the row
    // differ from the seed, and so keeps the third start from mending it.
    ExecDb(db,
           "UPDATE users SET cabang = 'Jawa Tengah', school = 'Kantor Provinsi' "
           "WHERE username = 'korwil_jateng';");
    {
        auto s = ServerProcess::Start({}, dir);
        EXPECT_EQ(QueryDb(db, korwil)[0][0], "Jawa Tengah");
        // The log file keeps every start: the mend was logged by the second one only.
        const std::string log = s->Log();
        // The first match is the line from the second start; a further one would mean that the
        // third start had mended the row again.
        const auto first = log.find("Seeded account korwil_jateng");
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(log.find("Seeded account korwil_jateng", first + 1), std::string::npos);
        s->Stop();
    }
    fs::remove_all(dir);
}
