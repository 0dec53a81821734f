// Essays scored by hand over the API: the session's result follows at once, the scorer and
// time are kept, refusals leave everything as it was, and the results, their download and
// the item analysis see the scores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;

namespace {

struct EssayExam {
    Staff staff;
    std::vector<std::int64_t> ids;  // a choice (weight 1) and two essays (weights 4 and 2.5)
    json::object exam;
    std::int64_t examId = 0;
    EssayExam() {
        const std::int64_t bank = staff.bank(
            {{"PG", kChoices, "A"}, {"ESY", "", "", 4}, {"essay", "", "kunci", 2.5}}, &ids);
        exam = staff.exam(bank);
        examId = exam.at("id").as_int64();
    }
    // A student who answers the choice right and writes both essays (or only the first,
    // leaving the second blank), then finishes.
    std::int64_t finishedSession(bool secondEssay = true) {
        Student s(staff.server, staff.student());
        auto r = s.start(tokenOf(exam));
        EXPECT_EQ(r.status, 200) << r.body;
        const std::int64_t session = r.json().at("data").at("session_id").as_int64();
        EXPECT_EQ(s.save(session, {answer(ids[0], "A"), answer(ids[1], "Fotosintesis adalah ..."),
                                   answer(ids[2], secondEssay ? "Karena ..." : "  ")})
                      .status,
                  200);
        EXPECT_EQ(s.finish(session).status, 200);
        return session;
    }
    HttpResponse score(std::int64_t session, json::object body) {
        return staff.c.PostJson("/api/admin/sessions/" + std::to_string(session) + "/essay-score",
                                body);
    }
    json::object sheet(std::int64_t session) {
        auto r = staff.c.Get("/api/admin/sessions/" + std::to_string(session) + "/details");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().at("data").as_object();
    }
    json::object resultRow(std::int64_t session) {
        auto r = staff.c.Get("/api/admin/results?exam_id=" + std::to_string(examId));
        EXPECT_EQ(r.status, 200) << r.body;
        const auto v = r.json();
        for (const auto& row : v.at("data").as_array())
            if (row.at("session_id").as_int64() == session) return row.as_object();
        ADD_FAILURE() << "no row of session " << session;
        return {};
    }
};

double num(const json::value& v) {
    return v.to_number<double>();
}

}  // namespace

// A score recomputes total, percentage and pass at once; a second score replaces the first;
// the sheet names the scorer; the table and the download count the essays still waiting.
TEST(EssayScores, ScoringRecomputesTheResult) {
    EssayExam e;
    const std::int64_t session = e.finishedSession();
    auto row = e.resultRow(session);
    EXPECT_DOUBLE_EQ(num(row.at("total_score")), 1);
    EXPECT_DOUBLE_EQ(num(row.at("max_score")), 7.5);
    EXPECT_EQ(row.at("essays_pending").as_int64(), 2);
    EXPECT_EQ(e.sheet(session).at("essays_pending").as_int64(), 2);

    auto r = e.score(session, {{"question_id", e.ids[1]}, {"score", 3.5}});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto reply = r.json();
    const auto& result = reply.at("result");
    EXPECT_DOUBLE_EQ(num(result.at("total_score")), 4.5);
    EXPECT_DOUBLE_EQ(num(result.at("percentage")), 60);
    EXPECT_EQ(result.at("passed").as_int64(), 0);

    // Full marks on the second essay: 1 + 3.5 + 2.5 = 7 of 7.5, above the pass mark.
    r = e.score(session, {{"question_id", e.ids[2]}, {"score", 2.5}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_DOUBLE_EQ(num(r.json().at("result").at("total_score")), 7);
    EXPECT_EQ(r.json().at("result").at("passed").as_int64(), 1);
    // Scored again: replaces, never adds.
    r = e.score(session, {{"question_id", e.ids[1]}, {"score", 4}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_DOUBLE_EQ(num(r.json().at("result").at("total_score")), 7.5);

    row = e.resultRow(session);
    EXPECT_DOUBLE_EQ(num(row.at("total_score")), 7.5);
    EXPECT_DOUBLE_EQ(num(row.at("percentage")), 100);
    EXPECT_EQ(row.at("correct_count").as_int64(), 3);
    EXPECT_EQ(row.at("essays_pending").as_int64(), 0);

    const auto sheet = e.sheet(session);
    EXPECT_DOUBLE_EQ(num(sheet.at("total_score")), 7.5);
    EXPECT_EQ(sheet.at("essays_pending").as_int64(), 0);
    const auto& essay = sheet.at("answers").as_array()[1];
    EXPECT_EQ(essay.at("question_id").as_int64(), e.ids[1]);
    EXPECT_TRUE(essay.at("hand_scored").as_bool());
    EXPECT_DOUBLE_EQ(num(essay.at("score")), 4);
    EXPECT_EQ(essay.at("is_correct").as_int64(), 1);
    EXPECT_EQ(essay.at("scored_by").as_string(), "admin");
    EXPECT_FALSE(essay.at("scored_at").as_string().empty());
    EXPECT_FALSE(sheet.at("answers").as_array()[0].at("hand_scored").as_bool());

    // Kept across a later grading run (a force-finish of the completed session re-reads it).
    ASSERT_EQ(
        e.staff.c.PostJson("/api/admin/sessions/" + std::to_string(session) + "/finish", {}).status,
        200);
    EXPECT_DOUBLE_EQ(num(e.resultRow(session).at("total_score")), 7.5);
    EXPECT_EQ(e.staff.one("SELECT COUNT(*) FROM essay_scores WHERE session_id = " +
                          std::to_string(session)),
              "2");
}

// An essay left blank owes no score: the sheet marks only the written one as waiting, and
// agrees with the results row on the count.
TEST(EssayScores, ABlankEssayIsNotWaiting) {
    EssayExam e;
    const std::int64_t session = e.finishedSession(false);
    EXPECT_EQ(e.resultRow(session).at("essays_pending").as_int64(), 1);
    const auto sheet = e.sheet(session);
    EXPECT_EQ(sheet.at("essays_pending").as_int64(), 1);
    EXPECT_EQ(sheet.at("unanswered_count").as_int64(), 1);
    const auto& answers = sheet.at("answers").as_array();
    ASSERT_EQ(answers.size(), 3u);
    const bool pending[] = {false, true, false};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i].at("score_pending").as_bool(), pending[i]) << "answer " << i;

    ASSERT_EQ(e.score(session, {{"question_id", e.ids[1]}, {"score", 2}}).status, 200);
    EXPECT_FALSE(e.sheet(session).at("answers").as_array()[1].at("score_pending").as_bool());
    EXPECT_EQ(e.resultRow(session).at("essays_pending").as_int64(), 0);
}

// Each refusal names what is wrong and changes nothing.
TEST(EssayScores, Refusals) {
    EssayExam e;
    const std::int64_t session = e.finishedSession();
    Student running(e.staff.server, e.staff.student());
    auto started = running.start(tokenOf(e.exam));
    ASSERT_EQ(started.status, 200) << started.body;
    const std::int64_t open = started.json().at("data").at("session_id").as_int64();
    const std::int64_t otherBank = e.staff.bank({{"ESY", "", ""}});
    const std::string foreign =
        e.staff.one("SELECT id FROM questions WHERE bank_id = " + std::to_string(otherBank));

    struct Case {
        const char* name;
        std::int64_t session;
        json::object body;
        int status;
        const char* message;  // part of it
    };
    const Case cases[] = {
        {"not an essay", session, {{"question_id", e.ids[0]}, {"score", 1}}, 400, "esai"},
        {"above the weight",
         session,
         {{"question_id", e.ids[1]}, {"score", 4.01}},
         400,
         "antara 0 dan 4"},
        {"negative",
         session,
         {{"question_id", e.ids[2]}, {"score", -0.5}},
         400,
         "antara 0 dan 2.5"},
        {"no score", session, {{"question_id", e.ids[1]}}, 400, "wajib"},
        {"score as text", session, {{"question_id", e.ids[1]}, {"score", "3"}}, 400, "score"},
        {"not completed", open, {{"question_id", e.ids[1]}, {"score", 1}}, 400, "belum selesai"},
        {"question of another exam",
         session,
         {{"question_id", std::stoll(foreign)}, {"score", 1}},
         400,
         "tidak termasuk"},
        {"no such session",
         99999999,
         {{"question_id", e.ids[1]}, {"score", 1}},
         404,
         "tidak ditemukan"},
    };
    // Other tests score on the same server: count this exam's sessions only.
    const std::string scoresOfSession = "SELECT COUNT(*) FROM essay_scores WHERE session_id IN (" +
                                        std::to_string(session) + ", " + std::to_string(open) + ")";
    for (const auto& c : cases) {
        auto r = e.score(c.session, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_NE(r.body.find(c.message), std::string::npos) << c.name << ": " << r.body;
    }
    EXPECT_EQ(e.staff.one(scoresOfSession), "0");
    EXPECT_DOUBLE_EQ(num(e.resultRow(session).at("total_score")), 1);

    // Staff only: a regional officer and a student are turned away.
    auto officer = e.staff.officer("Kota Semarang");
    const json::object body{{"question_id", e.ids[1]}, {"score", 1}};
    const std::string target = "/api/admin/sessions/" + std::to_string(session) + "/essay-score";
    EXPECT_EQ(officer.PostJson(target, body).status, 403);
    EXPECT_EQ(running.c.PostJson(target, body).status, 403);
    EXPECT_EQ(e.staff.one(scoresOfSession), "0");
}

// The essay column appears in the download of an exam with essays, counting what waits; the
// item analysis counts an essay with its full weight as correct and a lower score as
// incorrect.
TEST(EssayScores, DownloadAndItemAnalysis) {
    EssayExam e;
    const std::int64_t full = e.finishedSession();
    const std::int64_t partial = e.finishedSession();
    ASSERT_EQ(e.score(full, {{"question_id", e.ids[1]}, {"score", 4}}).status, 200);
    ASSERT_EQ(e.score(partial, {{"question_id", e.ids[1]}, {"score", 2}}).status, 200);

    auto r = e.staff.c.Get("/api/admin/results/export?exam_id=" + std::to_string(e.examId));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string header = r.body.substr(0, r.body.find('\n'));
    EXPECT_TRUE(header.ends_with(",Waktu Penilaian,Esai Belum Dinilai")) << header;
    // Every row ends with its one essay still waiting.
    std::size_t rows = 0;
    for (std::size_t at = r.body.find('\n'); at + 1 < r.body.size();
         at = r.body.find('\n', at + 1)) {
        const std::size_t end = r.body.find('\n', at + 1);
        EXPECT_EQ(r.body.substr(end - 2, 2), ",1") << r.body;
        ++rows;
    }
    EXPECT_EQ(rows, 2u);

    r = e.staff.c.Get("/api/admin/exams/" + std::to_string(e.examId) + "/item-analysis");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto analysis = r.json();
    const auto& questions = analysis.at("data").at("questions").as_array();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1].at("total_correct").as_int64(), 1);
    EXPECT_EQ(questions[1].at("total_incorrect").as_int64(), 1);
    // Not scored by hand: exact matching still decides ("kunci" was not written).
    EXPECT_EQ(questions[2].at("total_correct").as_int64(), 0);
}
