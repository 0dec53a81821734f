// Moving a school's SQLite data into a district's PostgreSQL: a round trip through the API.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

namespace kavaro::testing {
namespace {
namespace fs = std::filesystem;

// What staff read of the school, route by route: the same bytes on either engine.
std::vector<std::string> staffViews(ServerProcess& s, std::int64_t exam, std::int64_t bank,
                                    std::int64_t session) {
    auto c = AdminClient(s);
    const std::string e = std::to_string(exam);
    std::vector<std::string> out;
    for (const std::string& route : std::vector<std::string>{
             "/api/admin/banks", "/api/admin/banks/" + std::to_string(bank) + "/questions",
             "/api/admin/exams", "/api/admin/students", "/api/admin/results?exam_id=" + e,
             "/api/admin/exams/" + e + "/item-analysis", "/api/admin/regional-officers",
             "/api/admin/monitoring?exam_id=" + e,
             "/api/admin/sessions/" + std::to_string(session) + "/details", "/api/settings"})
        out.push_back(route + " " + c.Get(route).body);
    return out;
}

TEST(CopyToPostgres, ARoundTripKeepsEveryRowIdAndAnswer) {
    if (!OnPostgres()) GTEST_SKIP() << "needs a PostgreSQL cluster (KAVARO_TEST_DATABASE_URL)";
    const fs::path school = MakeTempDir();
    std::vector<std::string> before;
    std::int64_t exam = 0, bank = 0, session = 0;
    std::string username;
    {
        // The school's own server, on its SQLite file (an empty value unsets DATABASE_URL).
        auto s = ServerProcess::Start({{"DATABASE_URL", ""}}, school);
        Staff staff(*s);
        std::vector<std::int64_t> ids;
        bank = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B"}, {"ESY", "", "air"}}, &ids);
        const auto made = staff.exam(bank);
        exam = made.at("id").as_int64();
        username = staff.student();
        Student st(*s, username);
        auto r = st.start(tokenOf(made));
        ASSERT_EQ(r.status, 200) << r.body;
        session = r.json().at("data").at("session_id").as_int64();
        ASSERT_EQ(
            st.save(session, {answer(ids[0], "A"), answer(ids[1], "C"), answer(ids[2], "air")})
                .status,
            200);
        ASSERT_EQ(st.violation(session).status, 200);
        ASSERT_EQ(st.finish(session).status, 200);
        staff.officer("Kota Semarang");
        before = staffViews(*s, exam, bank, session);
        for (const auto& view : before)
            EXPECT_NE(view.find("\"status\":\"success\""), std::string::npos) << view;
        EXPECT_NE(before[4].find(username), std::string::npos) << before[4];
        // Refused while the school's server runs: answers saved meanwhile would be left behind.
        auto running = RunKavaro({"copy-to-postgres"}, school);
        EXPECT_EQ(running.status, 1);
        EXPECT_NE(running.output.find("stop it first"), std::string::npos) << running.output;
        ASSERT_EQ(s->Stop(SIGTERM), 0);
    }
    fs::create_directories(school / "uploads");
    std::ofstream(school / "uploads" / "gambar.png") << "png";
    const fs::path shared = MakeTempDir();
    auto copy = RunKavaro({"copy-to-postgres", shared.string()}, school);
    ASSERT_EQ(copy.status, 0) << copy.output;
    for (const char* line : {"exam_sessions", "student_answers", "users"})
        EXPECT_NE(copy.output.find(line), std::string::npos) << copy.output;
    EXPECT_TRUE(fs::exists(shared / "uploads" / "gambar.png"));

    // A second copy into the same database is refused and changes nothing.
    auto again = RunKavaro({"copy-to-postgres"}, school);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("already holds Kavaro accounts"), std::string::npos)
        << again.output;

    // A node on PostgreSQL (the same database as the copy: the school's directory) answers
    // as the school's server did, and new rows get ids after the copied ones.
    auto node = ServerProcess::Start({}, school);
    EXPECT_EQ(staffViews(*node, exam, bank, session), before);
    Staff staff(*node);
    const auto next = staff.bank({{"PG", kChoices, "A"}});
    EXPECT_GT(next, bank);
    Student st(*node, username);
    EXPECT_EQ(st.state(session).status, 200);
    fs::remove_all(shared);
}

}  // namespace
}  // namespace kavaro::testing
