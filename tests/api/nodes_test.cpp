// Two server nodes on one database, as a district runs them behind a load balancer: what
// one node does with logins is honoured by the other, guesses are counted across both, and
// a Word import previewed on one is confirmed on the other.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "api_support.hpp"
#include "exam_fixtures.hpp"
#include "zip_writer.hpp"

using namespace kavaro::testing;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

struct Nodes {
    fs::path dir = MakeTempDir();
    std::unique_ptr<ServerProcess> a = ServerProcess::Start({}, dir);
    std::unique_ptr<ServerProcess> b = ServerProcess::Start({}, dir);
    ~Nodes() {
        a.reset();
        b.reset();
        fs::remove_all(dir);
    }
};

// The id of a student account, as the roster lists it.
std::string idOf(HttpClient& staff, const std::string& username) {
    auto r = staff.Get("/api/admin/students?search=" + username);
    const auto list = r.json();
    for (const auto& u : list.at("data").as_array())
        if (u.at("username").as_string() == username) return std::to_string(u.at("id").as_int64());
    ADD_FAILURE() << "no student " << username << ": " << r.body;
    return "0";
}

// The same login (cookie) sent to another node.
HttpClient on(const ServerProcess& node, const HttpClient& client) {
    HttpClient c(node.port());
    c.cookie = client.cookie;
    return c;
}

// Whether the node refuses the client's cookie on `path` by two seconds from now at the
// latest. Asks again and again: a node learns of an end on the first request after its
// next look at the database.
bool refusedWithinTwoSeconds(HttpClient& c, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (c.Get(path).status == 401) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

HttpResponse loginFrom(const ServerProcess& node, const std::string& address,
                       const std::string& user, const std::string& pw) {
    HttpClient c(node.port());
    // The test client's peer (127.0.0.1) is a trusted proxy: the header names the client.
    return c.Request("POST", "/api/auth/login",
                     json::serialize(json::object{{"username", user}, {"password", pw}}),
                     {{"Content-Type", "application/json"}, {"X-Forwarded-For", address}});
}

}  // namespace

TEST(Nodes, LogoutResetAndDeletionThroughOneNodeEndTheLoginOnTheOther) {
    Nodes n;
    Staff staffA(*n.a);
    HttpClient staffB = on(*n.b, staffA.c);
    const std::string exams = "/api/student/exams";

    // Logout through B of a login made (and cached) on A.
    Student out(*n.a, staffA.student());
    ASSERT_EQ(out.c.Get(exams).status, 200);
    HttpClient outB = on(*n.b, out.c);
    ASSERT_EQ(outB.Request("POST", "/api/auth/logout").status, 200);
    EXPECT_TRUE(refusedWithinTwoSeconds(out.c, exams));

    // A password reset through B.
    Student reset(*n.a, staffA.student());
    Student bystander(*n.a, staffA.student());
    ASSERT_EQ(reset.c.Get(exams).status, 200);
    ASSERT_EQ(
        staffB
            .PostJson("/api/admin/students/" + idOf(staffA.c, reset.username) + "/reset-password",
                      json::object{})
            .status,
        200);
    EXPECT_TRUE(refusedWithinTwoSeconds(reset.c, exams));
    EXPECT_EQ(bystander.c.Get(exams).status, 200);

    // The account deleted through B.
    Student gone(*n.a, staffA.student());
    ASSERT_EQ(gone.c.Get(exams).status, 200);
    ASSERT_EQ(
        staffB.Request("DELETE", "/api/admin/students/" + idOf(staffA.c, gone.username)).status,
        200);
    EXPECT_TRUE(refusedWithinTwoSeconds(gone.c, exams));

    // The administrator's own password changed through B: his session on A stays, another
    // one ends.
    HttpClient other(n.a->port());
    ASSERT_EQ(other.Login("admin", kAdminPassword).status, 200);
    ASSERT_EQ(staffB
                  .PostJson("/api/admin/users/change-password",
                            {{"old_password", kAdminPassword}, {"new_password", "sandi-baru-1"}})
                  .status,
              200);
    EXPECT_TRUE(refusedWithinTwoSeconds(other, "/api/admin/users"));
    EXPECT_EQ(staffA.c.Get("/api/admin/users").status, 200);
}

TEST(Nodes, GuessesSplitOverBothNodesAreRefusedAtTheCountOfOne) {
    Nodes n;
    Staff staff(*n.a);
    const std::string victim = staff.student();
    const ServerProcess* nodes[] = {n.a.get(), n.b.get()};

    // Five wrong passwords, alternately through A and B, from changing addresses.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loginFrom(*nodes[i % 2], "10.50.0." + std::to_string(i), victim, "salah").status,
                  401)
            << i;
    for (const auto* node : nodes) {
        auto r = loginFrom(*node, "10.50.1.1", victim, kStudentPassword);
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(message(r), "Terlalu banyak percobaan masuk. Coba lagi dalam 1 menit.");
    }

    // Sixty usernames sprayed from one address over both nodes, then the address waits.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(loginFrom(*nodes[i % 2], "10.60.0.1", Unique("nis_tebak"), "123456").status, 401)
            << i;
    for (const auto* node : nodes)
        EXPECT_EQ(loginFrom(*node, "10.60.0.1", staff.student(), kStudentPassword).status, 429);
    EXPECT_EQ(loginFrom(*n.b, "10.60.0.2", staff.student(), kStudentPassword).status, 200);
}

TEST(Nodes, AnImportPreviewedOnOneNodeIsConfirmedOnTheOther) {
    Nodes n;
    Staff staffA(*n.a);
    HttpClient staffB = on(*n.b, staffA.c);
    auto created =
        staffA.c.PostJson("/api/admin/banks", {{"code", Unique("NODE")}, {"title", "Bank"}});
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string bank = std::to_string(created.json().at("data").at("id").as_int64());

    const std::string png = "\x89PNG\r\n\x1a\n picture bytes";
    ZipWriter z;
    z.add("word/document.xml",
          documentXml(paragraphs({"1. Lihat gambar"}) +
                      "<w:p><w:r><w:drawing><a:blip r:embed=\"rId1\"/></w:drawing></w:r></w:p>" +
                      paragraphs({"A. Merah", "B. Biru", "Kunci: A"})))
        .add("word/_rels/document.xml.rels", imageRels({{"rId1", "media/p.png"}}))
        .add("word/media/p.png", png);
    auto p = staffA.c.PostFile("/api/admin/banks/" + bank + "/import-docx/preview", "file",
                               "soal.docx", z.bytes());
    ASSERT_EQ(p.status, 200) << p.body;
    const auto pj = p.json();
    const std::string id(pj.at("data").at("preview_id").as_string());
    const std::string text(pj.at("data").at("questions").at(0).at("question_text").as_string());
    const auto at = text.find("/api/admin/import-previews/" + id + "/pictures/");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string url = text.substr(at, text.find('"', at) - at);

    // B serves the preview's picture and takes its confirm, once.
    auto pic = staffB.Get(url);
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.body, png);
    auto c =
        staffB.PostJson("/api/admin/banks/" + bank + "/import-docx/confirm", {{"preview_id", id}});
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(c.json().at("imported_count"), 1);
    EXPECT_EQ(
        staffA.c.PostJson("/api/admin/banks/" + bank + "/import-docx/confirm", {{"preview_id", id}})
            .status,
        404);
    EXPECT_EQ(staffA.c.Get(url).status, 404);

    // The stored question names its picture under /uploads/, served by both nodes.
    auto qs = staffA.c.Get("/api/admin/banks/" + bank + "/questions");
    ASSERT_EQ(qs.status, 200) << qs.body;
    const auto qj = qs.json();
    const std::string stored(qj.at("data").at(0).at("question_text").as_string());
    const auto up = stored.find("/uploads/");
    ASSERT_NE(up, std::string::npos) << stored;
    const std::string upload = stored.substr(up, stored.find('"', up) - up);
    EXPECT_EQ(staffA.c.Get(upload).body, png);
    EXPECT_EQ(staffB.Get(upload).body, png);
}
