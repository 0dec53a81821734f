// The passwords new students and officers get when none is typed: kept in the database
// across restarts, shown to staff and changeable by them, unless the environment sets them.
#include <gtest/gtest.h>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

// An empty value counts as unset: a server started with these reports from_env as false, which
// shown() expects.
const std::map<std::string, std::string> kUnset = {{"DEFAULT_STUDENT_PASSWORD", ""},
                                                   {"DEFAULT_OFFICER_PASSWORD", ""}};

// EXPECT is used because ASSERT cannot return from a function with a result; after a failed login
// the client is returned all the same.
HttpClient staff(const ServerProcess& s) {
    HttpClient c(s.port());
    EXPECT_EQ(c.Login("admin", kAdminPassword).status, 200);
    return c;
}

json::object defaults(HttpClient& c) {
    auto r = c.Get("/api/admin/default-passwords");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("data").as_object();
}

// Usable only while the environment sets no password: otherwise the password is null and
// as_string() throws.
std::string shown(HttpClient& c, const char* kind) {
    auto d = defaults(c);
    EXPECT_FALSE(d.at(kind).at("from_env").as_bool());
    return std::string(d.at(kind).at("password").as_string());
}

// The trailing comma leaves the last column empty, so the student gets the default password, as
// the logins below confirm.
void importOne(HttpClient& c, const std::string& nis) {
    auto r = c.Request("POST", "/api/admin/students/import", nis + ",Siswa " + nis + ",XII,Sesi 1,",
                       {{"Content-Type", "text/csv"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("imported_count").as_int64(), 1);
}

// A new client for every try, so no earlier session can influence the result.
bool canLogin(const ServerProcess& s, const std::string& user, const std::string& pw) {
    HttpClient c(s.port());
    return c.Login(user, pw).status == 200;
}

}  // namespace

TEST(DefaultPasswords, KeptAcrossRestartsAndChangedByStaff) {
    // Three servers use the same directory in turn, each stopped before the next starts, so equal
    // passwords must come from what was stored there.
    const auto dir = MakeTempDir();
    std::string studentPw, officerPw;
    const std::string before = Unique("dp"), after = Unique("dp"), officer = Unique("mon_dp");
    {
        auto s = ServerProcess::Start(kUnset, dir);
        auto c = staff(*s);
        studentPw = shown(c, "student");
        officerPw = shown(c, "officer");
        EXPECT_GE(studentPw.size(), 12u);
        EXPECT_NE(studentPw, officerPw);
        importOne(c, before);
        ASSERT_EQ(s->Stop(), 0);
    }
    {
        auto s = ServerProcess::Start(kUnset, dir);
        auto c = staff(*s);
        // A server that generated new passwords at each start would fail here.
        EXPECT_EQ(shown(c, "student"), studentPw);
        EXPECT_EQ(shown(c, "officer"), officerPw);
        importOne(c, after);
        EXPECT_TRUE(canLogin(*s, before, studentPw));
        EXPECT_TRUE(canLogin(*s, after, studentPw));

        // Staff choose new ones; accounts made afterwards get them, older ones keep theirs.
        auto r = c.PostJson("/api/admin/default-passwords",
                            {{"student", " sekolah123 "}, {"officer", "pengawas9"}});
        ASSERT_EQ(r.status, 200) << r.body;
        // The value was sent with a space on either side and comes back trimmed.
        EXPECT_EQ(shown(c, "student"), "sekolah123");
        r = c.PostJson("/api/admin/regional-officers", {{"username", officer},
                                                        {"full_name", "Pengawas"},
                                                        {"cabang", ""},
                                                        {"password_hash", ""}});
        // Integer division accepts any 2xx status, for example 201 / 100 == 2.
        ASSERT_EQ(r.status / 100, 2) << r.body;
        EXPECT_TRUE(canLogin(*s, officer, "pengawas9"));
        // This student was created under the generated password, so changing the default must not
        // touch existing accounts.
        EXPECT_TRUE(canLogin(*s, before, studentPw));

        // "abc" has three characters, and the two spaces trim down to none, so both fall short of
        // four.
        for (const auto& bad :
             {json::object{{"student", "abc"}}, json::object{{"officer", "  "}}}) {
            r = c.PostJson("/api/admin/default-passwords", bad);
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(message(r), "Password bawaan minimal 4 karakter");
        }
        // 128 characters are kept; a longer value is refused and nothing changes.
        std::string longest;
        // Each é is one character in two UTF-8 bytes. The result is 128 characters but 256 bytes,
        // so a limit counted in bytes would wrongly refuse it.
        for (int i = 0; i < 128; ++i) longest += "\xC3\xA9";
        r = c.PostJson("/api/admin/default-passwords", {{"officer", longest}});
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(shown(c, "officer"), longest);
        // The first value has 129 characters, one too many. The second is far larger and must
        // still get the same plain answer.
        for (const std::string& bad : {longest + "x", std::string(500'000, 'p')}) {
            r = c.PostJson("/api/admin/default-passwords", {{"officer", bad}});
            EXPECT_EQ(r.status, 400) << r.body.substr(0, 200);
            EXPECT_EQ(message(r), "Password bawaan maksimal 128 karakter");
        }
        EXPECT_EQ(shown(c, "officer"), longest);
        // Sets a short value again, showing that the refusals did not block later changes.
        r = c.PostJson("/api/admin/default-passwords", {{"officer", "pengawas9"}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(shown(c, "officer"), "pengawas9");
        ASSERT_EQ(s->Stop(), 0);
    }
    auto s = ServerProcess::Start(kUnset, dir);
    auto c = staff(*s);
    // The third server must show the password staff chose, not the one generated at first.
    EXPECT_EQ(shown(c, "student"), "sekolah123");
    // Nothing of the kept values reaches the log.
    EXPECT_EQ(s->Log().find("sekolah123"), std::string::npos);
}

// Relies on the shared server being started with both variables set, unlike the servers of the
// test above.
TEST(DefaultPasswords, EnvironmentWinsAndIsNotShown) {
    auto& s = SharedServer();
    auto c = staff(s);
    auto d = defaults(c);
    for (const char* kind : {"student", "officer"}) {
        EXPECT_TRUE(d.at(kind).at("from_env").as_bool()) << kind;
        EXPECT_TRUE(d.at(kind).at("password").is_null()) << kind;
    }
    EXPECT_EQ(d.at("student").at("env"), "DEFAULT_STUDENT_PASSWORD");
    // The value itself is long enough; it is refused because the environment decides, and the
    // message names the variable to change instead.
    auto r = c.PostJson("/api/admin/default-passwords", {{"student", "lainlain"}});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(message(r).find("DEFAULT_STUDENT_PASSWORD"), std::string::npos);

    // Staff only.
    HttpClient anonymous(s.port());
    EXPECT_EQ(anonymous.Get("/api/admin/default-passwords").status, 401);
    // "x" is also too short, yet the answer is 401 and not 400: the login is checked before the
    // value.
    EXPECT_EQ(anonymous.PostJson("/api/admin/default-passwords", {{"student", "x"}}).status, 401);
}
