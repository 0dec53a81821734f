// Live monitoring and session control over the API: the listing, reset and force-finish, the
// district rule of held officers on every report route, and who may call what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;

namespace {

// Fetches a list route and returns its rows. An empty list comes as null in data, which as_array()
// would throw on, so it is turned into an empty array here. A wrong status is reported without
// ending the test, as only void functions can use ASSERT.
json::array rowsOf(HttpClient& c, const std::string& target) {
    auto r = c.Get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    const auto v = r.json();
    if (!v.is_object() || v.at("data").is_null()) return {};
    return v.at("data").as_array();
}

// Sorted, so that two lists can be compared as sets of students; the order of the rows is checked
// by session id where it matters.
std::vector<std::string> usernames(const json::array& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.emplace_back(r.at("username").as_string());
    std::sort(out.begin(), out.end());
    return out;
}

// A student with a session already open in the exam. Sessions get their ids in the order the
// Takers are built, which the tests rely on when they expect the newest first.
struct Taker {
    Student s;
    std::int64_t session = 0;
    Taker(Staff& staff, const json::object& exam, const std::string& username)
        : s(staff.server, username) {
        auto r = s.start(tokenOf(exam));
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status == 200) session = r.json().at("data").at("session_id").as_int64();
    }
    // The id as text, for paths and SQL; it follows session, so a test that starts again must
    // store the new id there.
    std::string sid() const { return std::to_string(session); }
};

std::string idOf(const json::object& exam) {
    return std::to_string(exam.at("id").as_int64());
}

}  // namespace

TEST(Monitoring, ListShowsProgressNewestFirst) {
    Staff staff;
    std::vector<std::int64_t> ids;
    // Three questions, so total_questions is 3 whatever was answered. The matching one is there
    // for its empty form, which is text but not an answer.
    const std::int64_t bank = staff.bank(
        {{"PG", kChoices, "A"}, {"JDX", kPairs, "A1-A2,B1-B2"}, {"PG", kChoices, "C"}}, &ids);
    const auto exam = staff.exam(bank, {{"duration_minutes", 45}});
    Taker a(staff, exam, staff.student("XII IPA 3", "SMAN 2", "Kab. Pati", "Ani"));
    Taker b(staff, exam, staff.student());
    // Given, a blank answer and a cleared matching question ("{}"): one answered.
    ASSERT_EQ(
        a.s.save(a.session, {answer(ids[0], "A"), answer(ids[1], "{}"), answer(ids[2], "")}).status,
        200);
    ASSERT_EQ(a.s.violation(a.session).status, 200);
    ASSERT_EQ(a.s.violation(a.session).status, 200);
    ASSERT_EQ(b.s.save(b.session, {answer(ids[0], "A"), answer(ids[2], "C")}).status, 200);
    ASSERT_EQ(b.s.finish(b.session).status, 200);
    // Clears the stored address to reach the case of a session without one, which the list shows
    // as a dash.
    staff.exec("UPDATE exam_sessions SET ip_address = NULL WHERE id = " + b.sid());

    auto rows = rowsOf(staff.c, "/api/admin/monitoring?exam_id=" + idOf(exam));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("session_id").as_int64(), b.session);  // newest first
    // b started after a, which puts a in the second row.
    const auto& ra = rows[1].as_object();
    EXPECT_EQ(ra.at("exam_id"), exam.at("id"));
    EXPECT_EQ(ra.at("username"), json::value(a.s.username));
    EXPECT_EQ(ra.at("full_name"), "Ani");
    EXPECT_EQ(ra.at("class_name"), "XII IPA 3");
    EXPECT_EQ(ra.at("school"), "SMAN 2");
    EXPECT_EQ(ra.at("cabang"), "Kab. Pati");
    EXPECT_EQ(ra.at("exam_title"), exam.at("title"));
    EXPECT_EQ(ra.at("status"), "in_progress");
    EXPECT_EQ(ra.at("duration_minutes").as_int64(), 45);
    EXPECT_EQ(ra.at("answered_count").as_int64(), 1);
    EXPECT_EQ(ra.at("total_questions").as_int64(), 3);
    EXPECT_EQ(ra.at("violations_count").as_int64(), 2);
    EXPECT_NE(ra.at("ip_address"), "-");
    // The saved A is right, but nothing is graded before the finish, so the score is still 0.
    EXPECT_DOUBLE_EQ(ra.at("total_score").to_number<double>(), 0);
    const auto& rb = rows[0].as_object();
    EXPECT_EQ(rb.at("status"), "completed");
    EXPECT_EQ(rb.at("answered_count").as_int64(), 2);
    EXPECT_EQ(rb.at("ip_address"), "-");
    // A and C are both right, a point each; the unanswered matching question adds nothing.
    EXPECT_DOUBLE_EQ(rb.at("total_score").to_number<double>(), 2);

    // Pages that accept gzip get the same list compressed.
    auto plain = staff.c.Get("/api/admin/monitoring?exam_id=" + idOf(exam));
    EXPECT_EQ(plain.header("content-encoding"), "");
    auto zipped = staff.c.Get("/api/admin/monitoring?exam_id=" + idOf(exam),
                              {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(zipped.status, 200);
    EXPECT_EQ(zipped.header("content-encoding"), "gzip");
    // Vary keeps a shared cache from handing the packed body to a caller that cannot unpack it.
    EXPECT_EQ(zipped.header("vary"), "Accept-Encoding");
    ASSERT_GE(zipped.body.size(), 2u);
    // The two bytes that open a gzip stream, so the body is really packed and not merely labelled
    // so.
    EXPECT_EQ(zipped.body.substr(0, 2), "\x1f\x8b");

    // No usable exam id lists every exam, newest session first.
    for (const char* q : {"", "?exam_id=abc", "?exam_id=0", "?exam_id=-4&cabang=SEMUA"}) {
        // A missing, non-numeric, zero or negative id does not fail the request but drops the exam
        // filter. Sessions of other exams may be in this list, so only a minimum size and the
        // order of the first two rows are checked.
        auto all = rowsOf(staff.c, std::string("/api/admin/monitoring") + q);
        ASSERT_GE(all.size(), 2u) << q;
        EXPECT_GT(all[0].at("session_id").as_int64(), all[1].at("session_id").as_int64()) << q;
    }
}

TEST(Monitoring, ResetStartsAgainAndForceFinishLeavesCompletedSessionsAlone) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B"}}, &ids);
    const auto exam = staff.exam(bank);

    // Reset removes the session with everything on it; the next start is a fresh one.
    Taker a(staff, exam, staff.student());
    ASSERT_EQ(a.s.save(a.session, {answer(ids[0], "A")}).status, 200);
    ASSERT_EQ(a.s.violation(a.session).status, 200);
    // The list polled just before shows the reset and the force-finish at once.
    const std::string list = "/api/admin/monitoring?exam_id=" + idOf(exam);
    ASSERT_EQ(rowsOf(staff.c, list).size(), 1u);
    auto r = staff.c.PostJson("/api/admin/sessions/" + a.sid() + "/reset", nullptr);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Sesi ujian siswa berhasil direset. Siswa dapat login kembali.");
    // Each entry holds a table and its key column, so the query becomes SELECT COUNT(*) FROM
    // results WHERE session_id = 12. Rows left in one of the four would outlive their session.
    for (const char* table : {"exam_sessions WHERE id", "student_answers WHERE session_id",
                              "session_violations WHERE session_id", "results WHERE session_id"})
        EXPECT_EQ(staff.one(std::string("SELECT COUNT(*) FROM ") + table + " = " + a.sid()), "0");
    // Read directly and not through rowsOf(), which would hide whether the empty list is null.
    EXPECT_EQ(staff.c.Get(list).json().at("data"), nullptr);
    r = a.s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.json().at("data").at("session_id").as_int64(), a.session);
    // Must come after the comparison above; from here on sid() and the calls below mean the new
    // session.
    a.session = r.json().at("data").at("session_id").as_int64();
    EXPECT_TRUE(a.s.state(a.session).json().at("data").at("saved_answers").as_object().empty());
    // Resetting a session that is not there succeeds, while finishing one answers 404, as the end
    // of this test shows.
    EXPECT_EQ(staff.c.PostJson("/api/admin/sessions/999999/reset", nullptr).status, 200);

    // Force-finish closes and grades an open session.
    ASSERT_EQ(a.s.save(a.session, {answer(ids[0], "A"), answer(ids[1], "B")}).status, 200);
    r = staff.c.PostJson("/api/admin/sessions/" + a.sid() + "/finish", nullptr);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Sesi siswa berhasil dihentikan dan dinilai.");
    // Both answers are right, 2 of 2. In this answer passed is a number, not a boolean, hence
    // as_int64() below.
    EXPECT_DOUBLE_EQ(r.json().at("result").at("percentage").to_number<double>(), 100);
    EXPECT_EQ(r.json().at("result").at("passed").as_int64(), 1);
    EXPECT_EQ(staff.one("SELECT status FROM exam_sessions WHERE id = " + a.sid()), "completed");
    auto listed = rowsOf(staff.c, list);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("status"), "completed");
    // The student's page may still be open when staff end the session; a save from it is refused,
    // so the grade keeps matching the answers.
    EXPECT_EQ(message(a.s.save(a.session, {answer(ids[0], "B")})),
              "sesi telah selesai, jawaban tidak dapat diperbarui lagi");

    // A day later a second click changes neither the end time nor the grade.
    staff.exec(
        "UPDATE exam_sessions SET end_time = datetime(end_time, '-1 day') WHERE id = " + a.sid() +
        "; UPDATE results SET graded_at = datetime(graded_at, '-1 day') WHERE "
        "session_id = " +
        a.sid());
    // Taken after the shift by a day. Without that shift a second finish within the same second
    // would write equal times and go unnoticed.
    const std::string before = staff.one(
        "SELECT s.end_time || '/' || r.graded_at || '/' || r.percentage FROM exam_sessions s "
        "JOIN results r ON r.session_id = s.id WHERE s.id = " +
        a.sid());
    r = staff.c.PostJson("/api/admin/sessions/" + a.sid() + "/finish", nullptr);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r),
              "Sesi siswa sudah selesai sebelumnya; waktu selesai dan nilainya tidak diubah.");
    EXPECT_DOUBLE_EQ(r.json().at("result").at("percentage").to_number<double>(), 100);
    EXPECT_EQ(staff.one("SELECT s.end_time || '/' || r.graded_at || '/' || r.percentage FROM "
                        "exam_sessions s JOIN results r ON r.session_id = s.id WHERE s.id = " +
                        a.sid()),
              before);

    r = staff.c.PostJson("/api/admin/sessions/999999/finish", nullptr);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(message(r), "sesi tidak ditemukan");
}

// Force-finish during the break between stages: the session stays completed, whatever the
// exam room does next.
TEST(Monitoring, ForceFinishDuringABreak) {
    Staff staff;
    std::vector<std::int64_t> first, second;
    const std::int64_t b1 = staff.bank({{"PG", kChoices, "A"}}, &first);
    const std::int64_t b2 = staff.bank({{"PG", kChoices, "B"}}, &second);
    // The first argument is 0 because each stage names its own bank. The break of 5 minutes after
    // the first stage is what the test stops in; a minimum of 0 lets the stage be finished at
    // once.
    const auto exam = staff.exam(
        0, {{"is_multistage", 1},
            {"stages",
             json::array{{{"bank_id", b1},
                          {"stage_type", "main"},
                          {"min_duration_minutes", 0},
                          {"break_duration_minutes", 5}},
                         {{"bank_id", b2}, {"stage_type", "main"}, {"min_duration_minutes", 0}}}}});
    Taker t(staff, exam, staff.student());
    ASSERT_EQ(t.s.save(t.session, {answer(first[0], "A")}).status, 200);
    ASSERT_EQ(t.s.finish(t.session).status, 200);
    // Finishing the first stage only leads into the break; without this check the force-finish
    // below could be hitting another state.
    ASSERT_EQ(t.s.state(t.session).json().at("data").at("stage_status"), "break");

    auto r = staff.c.PostJson("/api/admin/sessions/" + t.sid() + "/finish", nullptr);
    ASSERT_EQ(r.status, 200) << r.body;
    // One right answer over the two questions of both stages is 50: the stage the student never
    // reached counts in full.
    EXPECT_DOUBLE_EQ(r.json().at("result").at("percentage").to_number<double>(), 50);
    // The three calls the exam room could still make, moving on, finishing and starting again with
    // the token, each get a refusal of their own.
    EXPECT_EQ(message(t.s.nextStage(t.session)), "sesi ujian telah selesai");
    EXPECT_EQ(message(t.s.finish(t.session)), "sesi ujian telah selesai sebelumnya");
    EXPECT_EQ(message(t.s.start(tokenOf(exam))),
              "anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang");
    // The refused calls must not have reopened the session. The order reads 2 although no answer
    // was given in the second stage.
    EXPECT_EQ(staff.one("SELECT status || '/' || current_stage_order FROM exam_sessions "
                        "WHERE id = " +
                        t.sid()),
              "completed/2");
}

// An officer held to "Kota Semarang" sees and resets only the students of Kota Semarang (not
// of Kab. Semarang), on every route that carries a district; officers never reset a finished
// session, staff may.
TEST(Monitoring, HeldOfficerStaysInHisDistrictOnEveryRoute) {
    // Two districts, each with a finished and an open session, so district and status can be told
    // apart as the reason for a refusal.
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}}, &ids);
    const auto exam = staff.exam(bank);
    const std::string x = idOf(exam);
    Taker kotaDone(staff, exam, staff.student("XII", "SMAN 1", "Kota Semarang"));
    // The same district is spelled in two ways, in small letters here and as Kab. and Kabupaten
    // below. Both spellings have to match, yet Kota and Kab. must not.
    Taker kotaOpen(staff, exam, staff.student("XII", "SMAN 1", "kota semarang"));
    Taker kabDone(staff, exam, staff.student("XII", "SMAN 1 Ungaran", "Kab. Semarang"));
    Taker kabOpen(staff, exam, staff.student("XII", "SMAN 1 Ungaran", "Kabupaten Semarang"));
    for (auto* t : {&kotaDone, &kabDone}) {
        ASSERT_EQ(t->s.save(t->session, {answer(ids[0], "A")}).status, 200);
        ASSERT_EQ(t->s.finish(t->session).status, 200);
    }
    HttpClient held = staff.officer("Kota Semarang");

    // Whatever district the query names, the officer's own applies.
    const std::vector<std::string> kota = [&] {
        std::vector<std::string> v{kotaDone.s.username, kotaOpen.s.username};
        std::sort(v.begin(), v.end());
        return v;
    }();
    // No district, SEMUA and another district by name all have to give the same rows.
    for (const char* cabang : {"", "&cabang=SEMUA", "&cabang=Kab.%20Semarang"}) {
        EXPECT_EQ(usernames(rowsOf(held, "/api/admin/monitoring?exam_id=" + x + cabang)), kota)
            << cabang;
        EXPECT_EQ(usernames(rowsOf(held, "/api/admin/results?exam_id=" + x + cabang)),
                  std::vector<std::string>{kotaDone.s.username})
            << cabang;
        // The export is a route of its own and has to apply the district as well.
        auto csv = held.Get("/api/admin/results/export?exam_id=" + x + cabang);
        ASSERT_EQ(csv.status, 200);
        EXPECT_NE(csv.body.find(kotaDone.s.username), std::string::npos);
        EXPECT_EQ(csv.body.find(kabDone.s.username), std::string::npos);
    }
    // Staff filter the same way when they ask: Kab. Semarang is not Kota Semarang.
    EXPECT_EQ(usernames(rowsOf(staff.c,
                               "/api/admin/results?exam_id=" + x + "&cabang=Kabupaten%20Semarang")),
              std::vector<std::string>{kabDone.s.username});

    auto reset = [](HttpClient& c, const Taker& t) {
        return c.PostJson("/api/admin/sessions/" + t.sid() + "/reset", nullptr);
    };
    // This session is open, so the district alone explains the refusal; the finished one of his
    // own district, two lines down, tests the other rule.
    EXPECT_EQ(reset(held, kabOpen).status, 403);  // another district
    EXPECT_EQ(reset(held, kabDone).status, 403);
    auto r = reset(held, kotaDone);  // his district, but finished
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(message(r),
              "Sesi ujian yang sudah selesai tidak dapat direset oleh pengawas wilayah, karena "
              "jawaban dan nilai siswa akan terhapus. Hubungi admin sekolah bila siswa harus "
              "mengulang ujian.");
    // The refusal has to come before anything is deleted: a 403 with the grade already gone would
    // still be a loss.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM results WHERE session_id = " + kotaDone.sid()), "1");
    EXPECT_EQ(reset(held, kotaOpen).status, 200);
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM exam_sessions WHERE id = " + kotaOpen.sid()), "0");

    // An officer of every district is not held, but still may not reset a finished session.
    HttpClient wide = staff.officer("Semua Kabupaten / Kota");
    // Of the four sessions one was reset above, which leaves 3, from both districts.
    EXPECT_EQ(usernames(rowsOf(wide, "/api/admin/monitoring?exam_id=" + x)).size(), 3u);
    EXPECT_EQ(reset(wide, kabDone).status, 403);
    EXPECT_EQ(reset(wide, kabOpen).status, 200);
    // Staff keep that power.
    EXPECT_EQ(reset(staff.c, kotaDone).status, 200);
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM results WHERE session_id = " + kotaDone.sid()), "0");

    // The staff-only routes stay closed to officers; the item analysis carries no district.
    EXPECT_EQ(held.PostJson("/api/admin/sessions/" + kabDone.sid() + "/finish", nullptr).status,
              403);
    EXPECT_EQ(held.Get("/api/admin/sessions/" + kabDone.sid() + "/details").status, 403);
    EXPECT_EQ(held.Get("/api/admin/exams/" + x + "/item-analysis/export").status, 403);
    auto analysis = held.Get("/api/admin/exams/" + x + "/item-analysis");
    ASSERT_EQ(analysis.status, 200) << analysis.body;
    // Only kabDone is left after the resets, a student of the other district who still counts for
    // this officer: 1 and not 0.
    EXPECT_EQ(analysis.json().at("data").at("summary").at("total_participants").as_int64(), 1);
}

// Officers watch exams that may still be running: no route gives them a key or a rubric,
// while staff keep both.
TEST(Monitoring, OfficersGetNoAnswerKeys) {
    Staff staff;
    std::vector<std::int64_t> ids;
    // For the essay question the key field holds the rubric, so the checks below cover a letter as
    // well as a text.
    const std::int64_t bank =
        staff.bank({{"PG", kChoices, "A"}, {"ESY", "", "Rubrik rahasia: sebut tiga sebab"}}, &ids);
    const auto exam = staff.exam(bank);
    const std::string x = idOf(exam);
    Taker done(staff, exam, staff.student("XII", "SMAN 1", "Kota Semarang"));
    ASSERT_EQ(done.s.save(done.session, {answer(ids[0], "A"), answer(ids[1], "uraian")}).status,
              200);
    ASSERT_EQ(done.s.finish(done.session).status, 200);
    Taker running(staff, exam, staff.student("XII", "SMAN 1", "Kota Semarang"));

    const std::string analysis = "/api/admin/exams/" + x + "/item-analysis";
    // A held officer and one of every district: seeing all districts does not include seeing keys.
    for (const char* region : {"Kota Semarang", "Semua Kabupaten / Kota"}) {
        SCOPED_TRACE(region);
        HttpClient officer = staff.officer(region);
        auto r = officer.Get(analysis);
        ASSERT_EQ(r.status, 200) << r.body;
        // Searches the whole body and not one field, so a key nested anywhere in the answer is
        // found.
        EXPECT_EQ(r.body.find("correct_answer"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("is_correct"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("Rubrik rahasia"), std::string::npos);
        const auto first = r.json().at("data").at("questions").at(0).as_object();
        EXPECT_EQ(first.at("total_correct").as_int64(), 1);  // how it fared stays
        // All 4 choices are still listed, but with no field that marks the right one.
        EXPECT_EQ(first.at("distractors").as_array().size(), 4u);
        for (const std::string& route : {analysis + "/export", analysis + "/export?format=xlsx",
                                         "/api/admin/sessions/" + done.sid() + "/details",
                                         "/api/admin/sessions/" + running.sid() + "/details"})
            EXPECT_EQ(officer.Get(route).status, 403) << route;
    }

    auto r = staff.c.Get(analysis);
    ASSERT_EQ(r.status, 200);
    const auto qs = r.json().at("data").at("questions").as_array();
    EXPECT_EQ(qs.at(0).at("correct_answer"), "A");
    EXPECT_TRUE(qs.at(0).at("distractors").at(0).at("is_correct").as_bool());
    EXPECT_EQ(qs.at(1).at("correct_answer"), "Rubrik rahasia: sebut tiga sebab");
    EXPECT_NE(staff.c.Get(analysis + "/export").body.find("Rubrik rahasia"), std::string::npos);
    EXPECT_NE(staff.c.Get("/api/admin/sessions/" + done.sid() + "/details").body.find("Rubrik"),
              std::string::npos);
}

// Who may call the report routes, and the answers to ids that are no ids or name nothing.
TEST(Monitoring, RefusalsOfTheReportRoutes) {
    Staff staff;
    HttpClient anonymous(staff.server.port());
    Student student(staff.server, staff.student());
    struct Route {
        const char* method;
        std::string path;
    } routes[] = {
        {"GET", "/api/admin/monitoring"},
        {"POST", "/api/admin/sessions/1/reset"},
        {"POST", "/api/admin/sessions/1/finish"},
        {"GET", "/api/admin/results"},
        {"GET", "/api/admin/results/export"},
        {"GET", "/api/admin/sessions/1/details"},
        {"GET", "/api/admin/exams/1/item-analysis"},
        {"GET", "/api/admin/exams/1/item-analysis/export"},
    };
    // The ids in the paths need not exist: the refusal has to come before the lookup, or some of
    // these would answer 404.
    for (const auto& route : routes) {
        EXPECT_EQ(anonymous.Request(route.method, route.path).status, 401) << route.path;
        EXPECT_EQ(student.c.Request(route.method, route.path).status, 403) << route.path;
    }

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* message;
    } cases[] = {
        {"POST", "/api/admin/sessions/abc/reset", 400, "Session ID tidak valid"},
        {"POST", "/api/admin/sessions/0/reset", 400, "Session ID tidak valid"},
        {"POST", "/api/admin/sessions/-3/finish", 400, "Session ID tidak valid"},
        {"GET", "/api/admin/sessions/x1/details", 400, "Session ID tidak valid"},
        {"GET", "/api/admin/sessions/999999/details", 404, "sesi ujian tidak ditemukan"},
        {"GET", "/api/admin/exams/abc/item-analysis", 400, "ID ujian tidak valid"},
        {"GET", "/api/admin/exams/0/item-analysis", 400, "ID ujian tidak valid"},
        {"GET", "/api/admin/exams/999999/item-analysis", 404, "jadwal ujian tidak ditemukan"},
        {"GET", "/api/admin/exams/999999/item-analysis/export", 404,
         "jadwal ujian tidak ditemukan"},
    };
    // Text, zero and negative ids are malformed and get 400; a positive number that names nothing
    // gets 404. The message is compared too, because the status alone does not say which check
    // refused.
    for (const auto& c : cases) {
        auto r = staff.c.Request(c.method, c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(message(r), c.message) << c.path;
    }
}

// A poller sends back the version it got and receives only what changed after it: each
// changed session once, the reset ones as removed, and the whole list again when its
// version is unknown or the rows changed under it in ways not told one by one.
TEST(Monitoring, PollingForChangesSinceAVersion) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B"}}, &ids);
    const auto exam = staff.exam(bank);
    Taker a(staff, exam, staff.student());
    Taker b(staff, exam, staff.student());
    Taker c(staff, exam, staff.student());
    const std::string list = "/api/admin/monitoring?exam_id=" + idOf(exam);
    // The version goes on top of the same exam filter, so the answers cover this exam's three
    // sessions only.
    auto poll = [&](const std::string& since) {
        auto r = staff.c.Get(list + "&since=" + since);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().as_object();
    };
    // Keeps the order of the answer, unlike usernames(), so the comparisons below also check
    // newest first. No rows may come as null.
    auto sessionsOf = [](const json::object& answer) {
        std::vector<std::int64_t> out;
        if (!answer.at("data").is_null())
            for (const auto& row : answer.at("data").as_array())
                out.push_back(row.at("session_id").as_int64());
        return out;
    };
    auto versionOf = [](const json::object& answer) {
        return std::to_string(answer.at("version").as_int64());
    };

    // Callers that send nothing new get the list as before, without the clock.
    const auto plain = staff.c.Get(list).json().as_object();
    EXPECT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain.at("total").as_int64(), 3);

    const auto first = poll("0");
    // Starting from 0 yields the whole list, which is how a poller begins.
    EXPECT_TRUE(first.at("full").as_bool());
    EXPECT_EQ(sessionsOf(first), (std::vector<std::int64_t>{c.session, b.session, a.session}));
    EXPECT_TRUE(first.at("removed").as_array().empty());
    const auto quiet = poll(versionOf(first));
    EXPECT_FALSE(quiet.at("full").as_bool());
    // The total counts the rows of this answer, not the sessions of the exam, which are still 3.
    // The version stands still as long as nothing changes.
    EXPECT_EQ(quiet.at("total").as_int64(), 0);
    EXPECT_EQ(quiet.at("version"), first.at("version"));

    // Several changes of a and one of b between two polls: each appears once, as it is now.
    ASSERT_EQ(a.s.save(a.session, {answer(ids[0], "A")}).status, 200);
    ASSERT_EQ(a.s.save(a.session, {answer(ids[1], "B")}).status, 200);
    ASSERT_EQ(a.s.violation(a.session).status, 200);
    ASSERT_EQ(b.s.violation(b.session).status, 200);
    const auto changed = poll(versionOf(first));
    EXPECT_FALSE(changed.at("full").as_bool());
    // a changed three times but has one row. b comes first because it started later, not because
    // it changed last; c did not change and is absent.
    EXPECT_EQ(sessionsOf(changed), (std::vector<std::int64_t>{b.session, a.session}));
    EXPECT_EQ(changed.at("total").as_int64(), 2);
    const auto& rowA = changed.at("data").as_array()[1].as_object();
    EXPECT_EQ(rowA.at("answered_count").as_int64(), 2);
    EXPECT_EQ(rowA.at("violations_count").as_int64(), 1);
    // The row is complete, with fields that did not change, so a poller can replace its copy
    // without merging.
    EXPECT_EQ(rowA.at("total_questions").as_int64(), 2);
    EXPECT_EQ(rowA.at("username"), json::value(a.s.username));
    EXPECT_GT(changed.at("version").as_int64(), first.at("version").as_int64());

    // A finish (with its grade) and a reset after that version: one changed, one removed.
    ASSERT_EQ(a.s.finish(a.session).status, 200);
    ASSERT_EQ(staff.c.PostJson("/api/admin/sessions/" + c.sid() + "/reset", nullptr).status, 200);
    const auto later = poll(versionOf(changed));
    // b changed before this version was given and is not repeated. The finish and the grade of a
    // make one row.
    EXPECT_EQ(sessionsOf(later), std::vector<std::int64_t>{a.session});
    EXPECT_EQ(later.at("data").as_array()[0].at("status"), "completed");
    EXPECT_DOUBLE_EQ(later.at("data").as_array()[0].at("total_score").to_number<double>(), 2);
    ASSERT_EQ(later.at("removed").as_array().size(), 1u);
    EXPECT_EQ(later.at("removed").as_array()[0].as_int64(), c.session);
    // Missed polls lose nothing: from the first version, the changes of both rounds.
    const auto behind = poll(versionOf(first));
    // c is in removed and not among the rows, even for a poller whose last version dates from when
    // it was still open.
    EXPECT_EQ(sessionsOf(behind), (std::vector<std::int64_t>{b.session, a.session}));
    EXPECT_EQ(behind.at("removed").as_array().size(), 1u);

    // A version the server never gave, or one from before an exam's title changed: the
    // whole list, as it is now.
    const auto unknown = poll(std::to_string(later.at("version").as_int64() + 1000));
    EXPECT_TRUE(unknown.at("full").as_bool());
    EXPECT_EQ(sessionsOf(unknown), (std::vector<std::int64_t>{b.session, a.session}));
    auto up =
        staff.c.PutJson("/api/admin/exams/" + idOf(exam),
                        {{"title", "Judul Baru"}, {"bank_id", bank}, {"duration_minutes", 60}});
    ASSERT_EQ(up.status, 200) << up.body;
    // The title stands in each row of the exam, so the change touches rows whose sessions did not
    // change themselves. The answer falls back to the full list instead of naming them one by one.
    const auto retitled = poll(versionOf(later));
    EXPECT_TRUE(retitled.at("full").as_bool());
    EXPECT_EQ(retitled.at("total").as_int64(), 2);
    EXPECT_EQ(retitled.at("data").as_array()[0].at("exam_title"), "Judul Baru");
}
