// Results over the API: the table with its pre-grading, one session's answer sheet, the
// spreadsheet download byte for byte, and the questions that count for multi-stage exams.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;

namespace {

json::array rowsOf(HttpClient& c, const std::string& target) {
    auto r = c.Get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    const auto v = r.json();
    if (!v.is_object() || v.at("data").is_null()) return {};
    EXPECT_EQ(v.at("total").as_int64(), static_cast<std::int64_t>(v.at("data").as_array().size()));
    return v.at("data").as_array();
}

const json::object* rowOf(const json::array& rows, std::int64_t session) {
    for (const auto& r : rows)
        if (r.at("session_id").as_int64() == session) return &r.as_object();
    return nullptr;
}

double num(const json::value& v) {
    return v.to_number<double>();
}

std::string examQuery(const json::object& exam) {
    return "?exam_id=" + std::to_string(exam.at("id").as_int64());
}

// A started session of a new student of the exam.
struct Taker {
    Student s;
    std::int64_t session = 0;
    Taker(Staff& staff, const json::object& exam, const std::string& username)
        : s(staff.server, username) {
        auto r = s.start(tokenOf(exam));
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status == 200) session = r.json().at("data").at("session_id").as_int64();
    }
    std::string sid() const { return std::to_string(session); }
};

}  // namespace

// A multi-stage exam's figures come from its main stage everywhere: the results table, the
// answer sheet, the item analysis and the monitoring list.
TEST(Results, MultiStageCountsTheMainStageEverywhere) {
    Staff staff;
    std::vector<std::int64_t> practiceIds, mainIds;
    const std::int64_t practice = staff.bank(
        {{"PG", kChoices, "A"}, {"PG", kChoices, "A"}, {"PG", kChoices, "A"}}, &practiceIds);
    const std::int64_t main = staff.bank({{"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"}},
                                         &mainIds);
    const auto exam = staff.exam(0, {{"is_multistage", 1},
                                     {"duration_minutes", 50},
                                     {"stages", json::array{{{"bank_id", practice},
                                                             {"stage_type", "practice"},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 0}},
                                                            {{"bank_id", main},
                                                             {"stage_type", "main"},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 0}}}}});
    Taker t(staff, exam, staff.student("XII IPA 2", "SMAN 3 Semarang", "Kota Semarang"));
    ASSERT_EQ(t.s.save(t.session, {answer(practiceIds[0], "A"), answer(practiceIds[1], "A"),
                                   answer(practiceIds[2], "A")})
                  .status,
              200);
    ASSERT_EQ(t.s.finish(t.session).status, 200);  // into the main stage
    ASSERT_EQ(t.s.save(t.session,
                       {answer(mainIds[0], "A"), answer(mainIds[1], "A"), answer(mainIds[2], "A"),
                        answer(mainIds[3], "A"), answer(mainIds[4], "B")})
                  .status,
              200);
    auto fin = t.s.finish(t.session);
    ASSERT_EQ(fin.status, 200) << fin.body;
    EXPECT_DOUBLE_EQ(num(fin.json().at("result").at("percentage")), 80);

    auto rows = rowsOf(staff.c, "/api/admin/results" + examQuery(exam));
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0].as_object();
    EXPECT_GT(row.at("result_id").as_int64(), 0);
    EXPECT_EQ(row.at("session_id").as_int64(), t.session);
    EXPECT_EQ(row.at("username"), json::value(t.s.username));
    EXPECT_EQ(row.at("class_name"), "XII IPA 2");
    EXPECT_EQ(row.at("school"), "SMAN 3 Semarang");
    EXPECT_EQ(row.at("cabang"), "Kota Semarang");
    EXPECT_EQ(row.at("exam_title"), exam.at("title"));
    EXPECT_EQ(row.at("correct_count").as_int64(), 4);
    EXPECT_EQ(row.at("incorrect_count").as_int64(), 1);
    EXPECT_EQ(row.at("total_questions").as_int64(), 5);
    EXPECT_DOUBLE_EQ(num(row.at("total_score")), 4);
    EXPECT_DOUBLE_EQ(num(row.at("max_score")), 5);
    EXPECT_DOUBLE_EQ(num(row.at("percentage")), 80);
    EXPECT_EQ(row.at("passed").as_int64(), 1);
    EXPECT_EQ(row.at("duration_minutes").as_int64(), 50);
    EXPECT_NE(std::string(row.at("duration_spent").as_string()).find("Detik"), std::string::npos);

    auto sheet = staff.c.Get("/api/admin/sessions/" + t.sid() + "/details");
    ASSERT_EQ(sheet.status, 200) << sheet.body;
    const auto data = sheet.json().at("data").as_object();
    EXPECT_EQ(data.at("total_questions").as_int64(), 5);
    EXPECT_EQ(data.at("correct_count").as_int64(), 4);
    EXPECT_EQ(data.at("incorrect_count").as_int64(), 1);
    EXPECT_DOUBLE_EQ(num(data.at("percentage")), 80);
    const auto& answers = data.at("answers").as_array();
    ASSERT_EQ(answers.size(), 5u);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].at("question_id").as_int64(), mainIds[i]);
        EXPECT_EQ(answers[i].at("number").as_int64(), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(answers[i].at("correct_answer"), "A");
        EXPECT_EQ(answers[i].at("is_correct").as_int64(), i < 4 ? 1 : 0);
        EXPECT_DOUBLE_EQ(num(answers[i].at("score")), i < 4 ? 1 : 0);
    }
    EXPECT_EQ(answers[4].at("student_answer"), "B");

    auto analysis = staff.c.Get("/api/admin/exams/" + std::to_string(exam.at("id").as_int64()) +
                                "/item-analysis");
    ASSERT_EQ(analysis.status, 200) << analysis.body;
    const auto report = analysis.json().at("data").as_object();
    EXPECT_EQ(report.at("summary").at("total_questions").as_int64(), 5);
    EXPECT_EQ(report.at("summary").at("total_participants").as_int64(), 1);
    ASSERT_EQ(report.at("questions").as_array().size(), 5u);
    EXPECT_EQ(report.at("questions").as_array()[0].at("question_id").as_int64(), mainIds[0]);

    auto live = rowsOf(staff.c, "/api/admin/monitoring" + examQuery(exam));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].at("total_questions").as_int64(), 5);

    // Stages that cannot be read are a fault, not a single-stage exam: counting the practice
    // bank instead would be a wrong report.
    staff.exec("ALTER TABLE exam_stages RENAME TO exam_stages_away");
    auto broken = staff.c.Get("/api/admin/results" + examQuery(exam));
    // The server is shared by the whole test binary: the table comes back at once.
    staff.exec("ALTER TABLE exam_stages_away RENAME TO exam_stages");
    EXPECT_EQ(broken.status, 500) << broken.body;
    EXPECT_EQ(broken.body.find("exam_stages"), std::string::npos) << broken.body;
}

// A key of white space only (a tab, a line break) is no key: the main stage's grade, the
// results table and the item analysis all leave that question out, by one rule.
TEST(Results, AKeyOfWhiteSpaceIsNoKeyAnywhere) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t main = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "\t\n"}}, &ids);
    const auto exam = staff.exam(0, {{"is_multistage", 1},
                                     {"stages", json::array{{{"bank_id", main},
                                                             {"stage_type", "main"},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 0}}}}});
    Taker t(staff, exam, staff.student());
    ASSERT_EQ(t.s.save(t.session, {answer(ids[0], "A"), answer(ids[1], "A")}).status, 200);
    auto fin = t.s.finish(t.session);
    ASSERT_EQ(fin.status, 200) << fin.body;
    EXPECT_DOUBLE_EQ(num(fin.json().at("result").at("max_score")), 1);

    auto rows = rowsOf(staff.c, "/api/admin/results" + examQuery(exam));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("total_questions").as_int64(), 1);
    auto analysis = staff.c.Get("/api/admin/exams/" + std::to_string(exam.at("id").as_int64()) +
                                "/item-analysis");
    ASSERT_EQ(analysis.status, 200) << analysis.body;
    EXPECT_EQ(analysis.json().at("data").at("summary").at("total_questions").as_int64(), 1);
}

// The table grades every completed session that lacks a result (also one left by a time-out),
// regrades one graded before the session ended, and does each once even when two listings
// ask at once. The answer sheet of a running session stores nothing.
TEST(Results, PreGradingAndTheAnswerSheetOfARunningSession) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"},
                                          {"PG", kChoices, "A"}},
                                         &ids);
    const auto exam = staff.exam(bank);
    const std::string q = examQuery(exam);

    // Running: the sheet shows the figures so far and stores no result.
    Taker a(staff, exam, staff.student());
    ASSERT_EQ(a.s.save(a.session, {answer(ids[0], "A"), answer(ids[1], "A")}).status, 200);
    auto sheet = staff.c.Get("/api/admin/sessions/" + a.sid() + "/details");
    ASSERT_EQ(sheet.status, 200) << sheet.body;
    EXPECT_DOUBLE_EQ(num(sheet.json().at("data").at("percentage")), 50);
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM results WHERE session_id = " + a.sid()), "0");
    EXPECT_EQ(rowOf(rowsOf(staff.c, "/api/admin/results" + q), a.session), nullptr);

    // Closed by the clock (no grading at that moment): the next listing grades all of it.
    ASSERT_EQ(a.s.save(a.session, {answer(ids[2], "A"), answer(ids[3], "A")}).status, 200);
    staff.exec(
        "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP "
        "WHERE id = " +
        a.sid());
    auto rows = rowsOf(staff.c, "/api/admin/results" + q);
    const auto* row = rowOf(rows, a.session);
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(num(row->at("percentage")), 100);

    // A result stored before the end (as older versions did from the answer sheet) is
    // regraded once, then kept.
    Taker b(staff, exam, staff.student());
    ASSERT_EQ(
        b.s.save(b.session, {answer(ids[0], "A"), answer(ids[1], "A"), answer(ids[2], "A")}).status,
        200);
    staff.exec(
        "INSERT INTO results (session_id, user_id, exam_id, total_score, max_score, percentage, "
        "passed, graded_at) SELECT id, user_id, exam_id, 1, 4, 25, 0, '2000-01-01 00:00:00' "
        "FROM exam_sessions WHERE id = " +
        b.sid() +
        ";"
        "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP WHERE id = " +
        b.sid());
    rows = rowsOf(staff.c, "/api/admin/results" + q);
    ASSERT_NE(rowOf(rows, b.session), nullptr);
    EXPECT_DOUBLE_EQ(num(rowOf(rows, b.session)->at("percentage")), 75);
    const std::string graded =
        staff.one("SELECT graded_at || '/' || id FROM results WHERE session_id = " + b.sid());
    rowsOf(staff.c, "/api/admin/results" + q);
    EXPECT_EQ(staff.one("SELECT graded_at || '/' || id FROM results WHERE session_id = " + b.sid()),
              graded);

    // Many sessions to grade and several listings at once: one result per session, and every
    // listing shows the same one.
    std::vector<std::unique_ptr<Taker>> many;
    for (int i = 0; i < 6; ++i) {
        many.push_back(std::make_unique<Taker>(staff, exam, staff.student()));
        ASSERT_EQ(many.back()->s.save(many.back()->session, {answer(ids[0], "A")}).status, 200);
    }
    staff.exec(
        "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP "
        "WHERE exam_id = " +
        std::to_string(exam.at("id").as_int64()));
    std::vector<json::array> seen(4);
    std::vector<std::thread> listings;
    for (auto& out : seen)
        listings.emplace_back([&staff, &out, q] {
            HttpClient c(staff.server.port());
            c.cookie = staff.c.cookie;
            out = rowsOf(c, "/api/admin/results" + q);
        });
    for (auto& l : listings) l.join();
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM results WHERE exam_id = " +
                        std::to_string(exam.at("id").as_int64())),
              "8");
    for (const auto& t : many) {
        for (const auto& rowsSeen : seen) {
            const auto* r = rowOf(rowsSeen, t->session);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->at("result_id"), rowOf(seen[0], t->session)->at("result_id"));
            EXPECT_DOUBLE_EQ(num(r->at("percentage")), 25);
        }
    }
}

// The download byte for byte: byte-order mark, header, quoting, the formula guard on names,
// "-" for a missing school and district, times in the server's zone; and its file name.
TEST(Results, ExportBytesAndFileName) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "A"}}, &ids);
    const std::string title = Unique("Ujian Ekspor IPA/IPS \xC3\x89 ");
    const auto exam = staff.exam(bank, {{"title", title}, {"duration_minutes", 90}});
    Taker t(staff, exam,
            staff.student("XII IPA 1", "SMAN 1", "Kota Semarang",
                          "=HYPERLINK(\"http://x\",\"Nilai\");=1+1"));
    ASSERT_EQ(t.s.save(t.session, {answer(ids[0], "A"), answer(ids[1], "B")}).status, 200);
    ASSERT_EQ(t.s.finish(t.session).status, 200);
    // Fixed times (UTC, as the database stores them) and no school or district.
    const std::time_t start = 1797296400;  // 2026-12-15T01:00:00Z
    staff.exec(
        "UPDATE exam_sessions SET start_time = '2026-12-15 01:00:00', "
        "end_time = '2026-12-15 01:45:30' WHERE id = " +
        t.sid() +
        ";"
        "UPDATE results SET graded_at = '2026-12-15 01:46:00' WHERE session_id = " +
        t.sid() +
        ";"
        "UPDATE users SET school = '', cabang = NULL WHERE username = '" +
        t.s.username + "'");

    auto r = staff.c.Get("/api/admin/results/export" + examQuery(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.body,
              "\xEF\xBB\xBFNo,NIS / Username,Nama Lengkap,Kelas,Sekolah,Kabupaten / Kota,Judul "
              "Ujian,Benar,Salah,Total Soal,Skor Perolehan,Skor Maksimal,Nilai Akhir,Status "
              "Kelulusan,Waktu Mulai,Waktu Selesai,Lama Pengerjaan,Waktu Penilaian\n"
              "1," +
                  t.s.username +
                  ",\"'=HYPERLINK(\"\"http://x\"\",\"\"Nilai\"\");'=1+1\",XII IPA 1,-,-," + title +
                  ",1,1,2,1.00,2.00,50.00,BELUM LULUS," + shownTime(start) + "," +
                  shownTime(start + 45 * 60 + 30) + ",45 Menit 30 Detik," +
                  shownTime(start + 46 * 60) + "\n");

    // The file is named after the exam; the plain name carries no "/" or other byte a
    // header or a path could trip over, the real one travels percent-encoded.
    const std::string disposition = r.header("content-disposition");
    std::string plain = title;
    for (auto& ch : plain)
        if (ch == ' ' || ch == '/') ch = '_';
    plain.replace(plain.find("\xC3\x89"), 2, "_");
    EXPECT_EQ(disposition.rfind("attachment; filename=\"Rekap_Nilai_" + plain + "_", 0), 0u)
        << disposition;
    EXPECT_NE(disposition.find("filename*=UTF-8''Rekap_Nilai_"), std::string::npos);
    EXPECT_NE(disposition.find("_IPA_IPS_%C3%89_"), std::string::npos) << disposition;

    // No rows: the header only, named for every exam.
    r = staff.c.Get("/api/admin/results/export?exam_id=999999");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find('\n'), r.body.size() - 1);
    EXPECT_NE(r.header("content-disposition").find("filename=\"Rekap_Nilai_Semua_Ujian_"),
              std::string::npos);
}

// A session whose grading fails stays in the table as not graded, never as a 0 that failed.
TEST(Results, FailedGradingShowsNotGraded) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}}, &ids);
    const auto exam = staff.exam(bank);
    Taker t(staff, exam, staff.student());
    ASSERT_EQ(t.s.save(t.session, {answer(ids[0], "A")}).status, 200);
    staff.exec(
        "UPDATE exam_sessions SET status = 'completed', end_time = CURRENT_TIMESTAMP WHERE id = " +
        t.sid() + ";" +
        RefuseInsertsSql("refuse_result_" + t.sid(), "results", "NEW.session_id = " + t.sid(),
                         "disk says no"));

    auto rows = rowsOf(staff.c, "/api/admin/results" + examQuery(exam));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("result_id").as_int64(), 0);
    EXPECT_EQ(rows[0].at("total_questions").as_int64(), 1);
    EXPECT_DOUBLE_EQ(num(rows[0].at("max_score")), 1);
    auto csv = staff.c.Get("/api/admin/results/export" + examQuery(exam)).body;
    EXPECT_NE(csv.find(",BELUM DINILAI,"), std::string::npos) << csv;

    staff.exec(DropTriggerSql("refuse_result_" + t.sid(), "results"));
    rows = rowsOf(staff.c, "/api/admin/results" + examQuery(exam));
    EXPECT_GT(rows[0].at("result_id").as_int64(), 0);
    EXPECT_DOUBLE_EQ(num(rows[0].at("percentage")), 100);
}

TEST(Results, ItemAnalysisDownload) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}, {"ESY", "", "=jawaban;@x"}}, &ids);
    const auto exam = staff.exam(bank, {{"title", Unique("Analisis Kelas ")}});
    Taker t(staff, exam, staff.student());
    ASSERT_EQ(t.s.save(t.session, {answer(ids[0], "A")}).status, 200);
    ASSERT_EQ(t.s.finish(t.session).status, 200);

    auto r = staff.c.Get("/api/admin/exams/" + std::to_string(exam.at("id").as_int64()) +
                         "/item-analysis/export");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
    std::string plain = std::string(exam.at("title").as_string());
    for (auto& ch : plain)
        if (ch == ' ') ch = '_';
    EXPECT_EQ(r.header("content-disposition")
                  .rfind("attachment; filename=\"Analisis_Butir_Soal_" + plain + "_", 0),
              0u);
    EXPECT_EQ(r.body.rfind("\xEF\xBB\xBFNo Soal,Tipe Soal,Teks Soal,Kunci Jawaban,", 0), 0u);
    EXPECT_NE(r.body.find("\n1,PG,Soal 1,A,1.00,1,1,0,0,1.00,Mudah,0.00,-,-,"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("\n2,ESY,Soal 2,\"'=jawaban;'@x\",1.00,1,0,0,1,0.00,-,0.00,-,-,"),
              std::string::npos)
        << r.body;
}

// A weight that is no finite number is refused when the question is saved.
TEST(Results, NonFiniteWeightIsRefused) {
    Staff staff;
    const std::int64_t bank = staff.bank({});
    auto r = staff.c.Request("POST", "/api/admin/banks/" + std::to_string(bank) + "/questions",
                             R"({"question_text":"Soal","question_type":"PG","correct_answer":"A",)"
                             R"("score_weight":1e400})",
                             {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(message(r), "bobot soal harus berupa angka yang valid");
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM questions WHERE bank_id = " + std::to_string(bank)),
              "0");
}
