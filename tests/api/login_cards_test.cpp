// Login cards: the password a card shows is the default only while it is still the
// student's (decided on the server, after every way a password is written), the cards of a
// class or a selection, and who may have them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_support.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

std::string str(const json::value& v) {
    return std::string(v.as_string());
}

// username → [full name, class, password shown] of the answer's cards, in order.
std::vector<std::vector<std::string>> cardsOf(const HttpResponse& r) {
    std::vector<std::vector<std::string>> out;
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return out;
    const auto doc = r.json();
    const auto& data = doc.at("data");
    if (data.is_null()) return out;
    for (const auto& c : data.as_array()) {
        const auto& o = c.as_object();
        EXPECT_EQ(o.at("password_changed").as_bool(), str(o.at("password")) == "(sudah diganti)");
        out.push_back({str(o.at("username")), str(o.at("full_name")), str(o.at("class_name")),
                       str(o.at("password"))});
    }
    return out;
}

std::int64_t createStudent(HttpClient& c, const std::string& nis, const std::string& name,
                           const std::string& cls, const std::string& password) {
    auto r = c.PostJson(
        "/api/admin/students",
        {{"username", nis}, {"full_name", name}, {"class_name", cls}, {"password_hash", password}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("data").at("id").as_int64();
}

void reset(HttpClient& c, std::int64_t id, const std::string& password) {
    auto r = c.PostJson("/api/admin/students/" + std::to_string(id) + "/reset-password",
                        {{"new_password", password}});
    ASSERT_EQ(r.status, 200) << r.body;
}

}  // namespace

TEST(LoginCards, ShowTheDefaultOnlyWhileItIsStillTheStudents) {
    ServerProcess& server = SharedServer();
    HttpClient c = AdminClient(server);
    const std::string cls = Unique("KARTU_");
    const std::string a = Unique("k"), b = Unique("k"), d = Unique("k"), e = Unique("k");
    createStudent(c, a, "Ani", cls, "");
    createStudent(c, b, "Budi", cls, "pilihan-sendiri");
    const auto dian = createStudent(c, d, "Dian", cls, "");
    const auto eko = createStudent(c, e, "Eko", cls, "lain-lagi");
    // One imported with the default, one re-imported with a password of its own.
    auto imported =
        c.Request("POST", "/api/admin/students/import",
                  a + ",Ani," + cls + ",,\n" + Unique("k") + ",Citra," + cls + ",,rahasia\n",
                  {{"Content-Type", "text/csv"}});
    ASSERT_EQ(imported.status, 200) << imported.body;
    reset(c, dian, "diganti-guru");  // changed from the default
    reset(c, eko, "   ");            // back to the default

    const std::string changed = "(sudah diganti)";
    auto cards = cardsOf(c.Get("/api/admin/students/login-cards?class_name=" + cls));
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0], (std::vector<std::string>{a, "Ani", cls, kStudentPassword}));
    EXPECT_EQ(cards[1], (std::vector<std::string>{b, "Budi", cls, changed}));
    EXPECT_EQ(cards[2][1], "Citra");
    EXPECT_EQ(cards[2][3], changed);
    EXPECT_EQ(cards[3], (std::vector<std::string>{d, "Dian", cls, changed}));
    EXPECT_EQ(cards[4], (std::vector<std::string>{e, "Eko", cls, kStudentPassword}));

    // A selection: only the chosen students, of this class when one is named too.
    auto chosen = cardsOf(c.Get("/api/admin/students/login-cards?ids=" + std::to_string(eko) + "," +
                                std::to_string(dian)));
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0][0], d);
    EXPECT_EQ(chosen[1][0], e);
    EXPECT_EQ(
        cardsOf(c.Get("/api/admin/students/login-cards?class_name=LAIN&ids=" + std::to_string(eko)))
            .size(),
        0u);
}

TEST(LoginCards, RefusalsAndAccess) {
    ServerProcess& server = SharedServer();
    HttpClient c = AdminClient(server);
    std::string many;
    for (int i = 1; i <= 501; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
    const struct {
        std::string query;
        std::string message;
    } cases[] = {
        {"", "Pilih kelas atau siswa yang akan dicetak kartu login-nya"},
        {"?class_name=%20%20", "Pilih kelas atau siswa yang akan dicetak kartu login-nya"},
        {"?ids=1,0", "ID siswa tidak valid"},
        {"?ids=1,,2", "ID siswa tidak valid"},
        {"?ids=abc", "ID siswa tidak valid"},
        {"?ids=" + many, "Kartu login dicetak paling banyak 500 siswa sekaligus"},
    };
    for (const auto& k : cases) {
        auto r = c.Get("/api/admin/students/login-cards" + k.query);
        EXPECT_EQ(r.status, 400) << k.query;
        EXPECT_EQ(message(r), k.message) << k.query;
    }

    const std::string nis = Unique("k");
    createStudent(c, nis, "Siswa Kartu", Unique("KARTU_"), "");
    HttpClient anonymous(server.port());
    EXPECT_EQ(anonymous.Get("/api/admin/students/login-cards?class_name=X").status, 401);
    HttpClient student(server.port());
    ASSERT_EQ(student.Login(nis, kStudentPassword).status, 200);
    EXPECT_EQ(student.Get("/api/admin/students/login-cards?class_name=X").status, 403);
}

TEST(LoginCards, ADefaultChangedByStaffIsShownOnlyForAccountsThatHaveIt) {
    // The default kept in the database (no variable sets it), so staff may change it.
    auto s = ServerProcess::Start({{"DEFAULT_STUDENT_PASSWORD", ""}});
    HttpClient c = AdminClient(*s);
    const std::string cls = "X-1";
    createStudent(c, "lama", "Lama", cls, "");
    auto r = c.PostJson("/api/admin/default-passwords", {{"student", "sekolah123"}});
    ASSERT_EQ(r.status, 200) << r.body;
    createStudent(c, "baru", "Baru", cls, "");

    // The older account still has the old default: a card never shows a password that
    // would not let its student in.
    auto cards = cardsOf(c.Get("/api/admin/students/login-cards?class_name=" + cls));
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0], (std::vector<std::string>{"baru", "Baru", cls, "sekolah123"}));
    EXPECT_EQ(cards[1], (std::vector<std::string>{"lama", "Lama", cls, "(sudah diganti)"}));
}
