// The proctor's pane over the API: token, time left or expired per session, the students of
// the target classes who have not started, filters with their counts, finishing expired
// sessions, and the old monitoring list left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;

namespace {

// Sets up one exam and five students, each standing differently towards it, so that a filter or
// count that picks the wrong student shows as a wrong name or number.
struct Pane {
    Staff staff;
    std::vector<std::int64_t> ids;
    std::string classA = Unique("XA "), classB = Unique("XB "), other = Unique("XC ");
    json::object exam;
    std::string examId;
    // running: time left; late: time up; done: completed; waiting: no session (class B,
    // district Kab. Demak); outside: no session, not a target class.
    std::string running, late, done, waiting, outside;
    std::int64_t runningSession = 0, lateSession = 0;

    Pane() {
        const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}}, &ids);
        // Only two of the three classes are targets; the student of the third must stay out of the
        // lists and counts. The 60 minutes are what the two-hour shift below overruns.
        exam = staff.exam(bank, {{"duration_minutes", 60},
                                 {"target_classes", json::array{classA.c_str(), classB.c_str()}}});
        examId = std::to_string(exam.at("id").as_int64());
        running = staff.student(classA, "SMAN 1", "Kota Semarang", "Andi Wijaya");
        late = staff.student(classA, "SMAN 1", "Kota Semarang", "Budi Santoso");
        done = staff.student(classB, "SMAN 1", "Kota Semarang", "Citra Lestari");
        waiting = staff.student(classB, "SMAN 2", "Kab. Demak", "Dewi Anggraini");
        outside = staff.student(other, "SMAN 1", "Kota Semarang", "Eko Prasetyo");
        // The groups cut across the classes: Sesi 1 takes one student of each target class, and so
        // does Sesi 2. A group filter that looked at the class instead would return other names.
        staff.exec("UPDATE users SET session_group = 'Sesi 1' WHERE username IN ('" + running +
                   "', '" + waiting +
                   "'); UPDATE users SET session_group = 'Sesi 2' WHERE "
                   "username IN ('" +
                   late + "', '" + done + "')");
        runningSession = start(running);
        lateSession = start(late);
        Student d(staff.server, done);
        const std::int64_t s = d.start(tokenOf(exam)).json().at("data").at("session_id").as_int64();
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(d.finish(s).status, 200);
        // Two hours ago: a 60-minute exam's time is up.
        staff.exec(
            "UPDATE exam_sessions SET start_time = datetime('now', '-2 hours'), "
            "stage_start_time = datetime('now', '-2 hours') WHERE id = " +
            std::to_string(lateSession));
    }
    std::int64_t start(const std::string& username) {
        Student s(staff.server, username);
        auto r = s.start(tokenOf(exam));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().at("data").at("session_id").as_int64();
    }
    // The query is appended after exam_id, so each filter in it starts with an ampersand. A
    // refused request is reported and gives an empty object, on which count() and names() throw at
    // their first at().
    json::object pane(HttpClient& c, const std::string& query = "") {
        auto r = c.Get("/api/admin/monitoring/pane?exam_id=" + examId + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        if (r.status != 200) return {};
        return r.json().at("data").as_object();
    }
};

std::int64_t count(const json::object& pane, const char* state) {
    return pane.at("counts").at(state).as_int64();
}

// Joins the students with a session and those without into one sorted list, so the order of the
// answer does not matter. Someone listed in both would appear twice and fail the comparison.
std::vector<std::string> names(const json::object& pane) {
    std::vector<std::string> out;
    for (const char* list : {"sessions", "not_started"})
        for (const auto& r : pane.at(list).as_array())
            out.emplace_back(r.at("full_name").as_string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(MonitoringPane, TimersTokenAndTheStudentsNotStarted) {
    Pane p;
    const auto pane = p.pane(p.staff.c);
    EXPECT_EQ(pane.at("exam").at("token").as_string(), tokenOf(p.exam));
    EXPECT_EQ(pane.at("exam").at("token_visible"), true);
    EXPECT_EQ(count(pane, "in_progress"), 1);
    EXPECT_EQ(count(pane, "expired"), 1);
    EXPECT_EQ(count(pane, "completed"), 1);
    EXPECT_EQ(count(pane, "not_started"), 1);
    // One student in each of the four states makes 4; the fifth, of the class outside the targets,
    // is not counted.
    EXPECT_EQ(count(pane, "total"), 4);
    EXPECT_EQ(names(pane), (std::vector<std::string>{"Andi Wijaya", "Budi Santoso", "Citra Lestari",
                                                     "Dewi Anggraini"}));
    for (const auto& r : pane.at("sessions").as_array()) {
        const std::string who(r.at("full_name").as_string());
        if (who == "Andi Wijaya") {
            EXPECT_EQ(r.at("state").as_string(), "in_progress");
            // 60 minutes are 3600 seconds. The session was started moments ago, and up to 99
            // seconds may have passed by the time of this request.
            EXPECT_GT(r.at("remaining_seconds").as_int64(), 3500);
            EXPECT_LE(r.at("remaining_seconds").as_int64(), 3600);
            EXPECT_FALSE(r.at("expired").as_bool());
            EXPECT_EQ(r.at("session_group").as_string(), "Sesi 1");
        } else if (who == "Budi Santoso") {
            EXPECT_EQ(r.at("state").as_string(), "expired");
            // Started 120 minutes ago with 60 allowed: the overrun of an hour reads as 0 and not
            // as a negative number.
            EXPECT_EQ(r.at("remaining_seconds").as_int64(), 0);
            EXPECT_TRUE(r.at("expired").as_bool());
        } else {
            EXPECT_EQ(r.at("state").as_string(), "completed");
            // A completed session has no clock left to run, and null keeps it apart from the 0 of
            // an expired one.
            EXPECT_TRUE(r.at("remaining_seconds").is_null());
        }
    }
    const auto& w = pane.at("not_started").as_array();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].at("username").as_string(), p.waiting);
    EXPECT_EQ(w[0].at("class_name").as_string(), p.classB);

    // The old list keeps its rows and keys.
    auto old = p.staff.c.Get("/api/admin/monitoring?exam_id=" + p.examId);
    ASSERT_EQ(old.status, 200);
    const auto list = old.json();
    const auto& row = list.at("data").as_array()[0].as_object();
    EXPECT_FALSE(row.contains("state"));
    EXPECT_FALSE(row.contains("remaining_seconds"));
    // The exact number of keys is pinned, so a field added for the pane that leaked into this list
    // would fail here whatever its name.
    EXPECT_EQ(row.size(), 17u);
}

// Filters narrow the lists; the counts follow the search, class and group but not the state,
// so each state's count reads as what choosing it would show.
TEST(MonitoringPane, FiltersAndCounts) {
    Pane p;
    struct Case {
        std::string query;
        std::vector<std::string> names;
        std::int64_t total;
    };
    // The first search leaves out the first three characters of the username, so the match has to
    // be found inside it. Upper case SANTOSO and lower case sesi have to match too. With
    // status=expired one name is listed but the total stays 4; with not_started and Sesi 1 the
    // total is 2, for Andi and Dewi.
    const Case cases[] = {
        {"&q=" + p.waiting.substr(3), {"Dewi Anggraini"}, 1},
        {"&q=SANTOSO", {"Budi Santoso"}, 1},
        {"&class=" + p.classB, {"Citra Lestari", "Dewi Anggraini"}, 2},
        {"&group=sesi%201", {"Andi Wijaya", "Dewi Anggraini"}, 2},
        {"&status=expired", {"Budi Santoso"}, 4},
        {"&status=not_started&group=Sesi%201", {"Dewi Anggraini"}, 2},
        {"&q=tidak-ada", {}, 0},
    };
    for (const auto& c : cases) {
        std::string q = c.query;
        // Encodes the spaces of the class name: "XB 7" becomes "XB%207". The search starts over
        // each time, which ends because the replacement holds no space.
        for (std::size_t at; (at = q.find(' ')) != std::string::npos;) q.replace(at, 1, "%20");
        const auto pane = p.pane(p.staff.c, q);
        EXPECT_EQ(names(pane), c.names) << c.query;
        EXPECT_EQ(count(pane, "total"), c.total) << c.query;
    }
    const auto pane = p.pane(p.staff.c, "&status=expired");
    EXPECT_EQ(count(pane, "in_progress"), 1);
    EXPECT_EQ(count(pane, "not_started"), 1);
    const auto& classes = pane.at("classes").as_array();
    EXPECT_EQ(classes.size(), 2u);  // the outside class is not among them

    EXPECT_EQ(p.staff.c.Get("/api/admin/monitoring/pane?exam_id=" + p.examId + "&status=x").status,
              400);
    EXPECT_EQ(p.staff.c.Get("/api/admin/monitoring/pane").status, 400);
    EXPECT_EQ(p.staff.c.Get("/api/admin/monitoring/pane?exam_id=99999999").status, 404);

    // A held officer sees his district only.
    auto officer = p.staff.officer("Kab. Demak");
    const auto theirs = p.pane(officer);
    EXPECT_EQ(names(theirs), (std::vector<std::string>{"Dewi Anggraini"}));
    EXPECT_EQ(count(theirs, "total"), 1);
    EXPECT_EQ(theirs.at("exam").at("token").as_string(), "");
    EXPECT_EQ(theirs.at("exam").at("token_visible"), false);
}

// Finishing the expired sessions closes and grades those only; staff only.
TEST(MonitoringPane, FinishExpired) {
    Pane p;
    const std::string target = "/api/admin/exams/" + p.examId + "/finish-expired";
    // This is the district of the student whose time is up, so the 403 comes from the role and not
    // from the district.
    auto officer = p.staff.officer("Kota Semarang");
    EXPECT_EQ(officer.PostJson(target, {}).status, 403);

    auto r = p.staff.c.PostJson(target, {});
    ASSERT_EQ(r.status, 200) << r.body;
    // Of the three sessions only the late one is open past its time: the running one has time left
    // and the third is completed.
    EXPECT_EQ(r.json().at("finished").as_int64(), 1);
    EXPECT_EQ(r.json().at("failed").as_int64(), 0);
    const std::string late = std::to_string(p.lateSession);
    EXPECT_EQ(p.staff.one("SELECT status FROM exam_sessions WHERE id = " + late), "completed");
    EXPECT_EQ(p.staff.one("SELECT COUNT(*) FROM results WHERE session_id = " + late), "1");
    EXPECT_EQ(p.staff.one("SELECT status FROM exam_sessions WHERE id = " +
                          std::to_string(p.runningSession)),
              "in_progress");
    // Nothing left to finish.
    r = p.staff.c.PostJson(target, {});
    EXPECT_EQ(r.json().at("finished").as_int64(), 0);
    EXPECT_EQ(count(p.pane(p.staff.c), "expired"), 0);
    EXPECT_EQ(p.staff.c.PostJson("/api/admin/exams/99999999/finish-expired", {}).status, 404);
}
