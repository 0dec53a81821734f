// Saves racing the end of a session: every answer the server acknowledged is in the graded
// result, every one it refused is not stored; a reset racing saves leaves no stray rows.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;

namespace {

constexpr int kQuestions = 48;
// Enough clients in flight that, when the session closes, some saves are usually between
// reading its status and writing (a check outside the write's transaction fails here in
// about half of the rounds).
constexpr int kSavers = 16;

struct Round {
    std::vector<int> acked;    // question positions whose save was acknowledged
    std::vector<int> refused;  // ... refused because the session had closed
    int other = 0;             // any other answer
};

// Eight clients save one right answer each, one question at a time, while `close` ends the
// session once about a third of the saves have gone out.
Round race(Staff& staff, const std::string& cookie, std::int64_t session,
           const std::vector<std::int64_t>& ids, const std::function<void()>& close) {
    Round out;
    std::mutex mu;
    std::atomic<int> next{0};
    std::vector<std::thread> savers;
    for (int k = 0; k < kSavers; ++k) {
        savers.emplace_back([&] {
            HttpClient c(staff.server.port());
            c.cookie = cookie;
            for (int i = next++; i < kQuestions; i = next++) {
                auto r = c.PostJson(
                    "/api/student/answers/save",
                    {{"session_id", session}, {"answers", json::array{answer(ids[i], "A")}}});
                std::lock_guard lock(mu);
                if (r.status == 200) {
                    out.acked.push_back(i);
                } else if (r.status == 400 &&
                           message(r) ==
                               "sesi telah selesai, jawaban tidak dapat diperbarui lagi") {
                    out.refused.push_back(i);
                } else {
                    ++out.other;
                }
            }
        });
    }
    while (next < kQuestions / 3) std::this_thread::yield();
    close();
    for (auto& t : savers) t.join();
    return out;
}

}  // namespace

TEST(AnswerRace, AcknowledgedAnswersAreInTheGradeRefusedOnesAreNot) {
    Staff staff;
    std::vector<Q> questions(kQuestions, Q{"PG", kChoices, "A"});
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank(questions, &ids);
    const auto exam = staff.exam(bank);

    // Closed by the student's own finish, then by a proctor's force-finish; a few rounds each,
    // as the moment of the close among the saves differs from run to run.
    for (const bool byProctor : {false, true, false, true, false, true}) {
        SCOPED_TRACE(byProctor ? "force-finish" : "finish");
        Student s(staff.server, staff.student());
        auto started = s.start(tokenOf(exam));
        ASSERT_EQ(started.status, 200) << started.body;
        const std::int64_t session = started.json().at("data").at("session_id").as_int64();
        const std::string sid = std::to_string(session);

        HttpResponse closed;
        const Round round = race(staff, s.c.cookie, session, ids, [&] {
            closed = byProctor ? staff.c.PostJson("/api/admin/sessions/" + sid + "/finish", nullptr)
                               : s.finish(session);
        });
        ASSERT_EQ(closed.status, 200) << closed.body;
        EXPECT_EQ(round.other, 0);
        EXPECT_EQ(round.acked.size() + round.refused.size(), static_cast<std::size_t>(kQuestions));

        // The grade counts exactly the acknowledged answers (each one right, weight 1).
        const auto result = closed.json().at("result");
        EXPECT_DOUBLE_EQ(result.at("total_score").to_number<double>(),
                         static_cast<double>(round.acked.size()));
        EXPECT_EQ(staff.one("SELECT total_score FROM results WHERE session_id = " + sid),
                  std::to_string(round.acked.size()) + ".0");
        EXPECT_EQ(staff.one("SELECT COUNT(*) FROM student_answers WHERE session_id = " + sid),
                  std::to_string(round.acked.size()));
        for (int i : round.refused)
            EXPECT_EQ(staff.one("SELECT COUNT(*) FROM student_answers WHERE session_id = " + sid +
                                " AND question_id = " + std::to_string(ids[i])),
                      "0");
    }
}

TEST(AnswerRace, ResetRacingSavesLeavesNoStrayRows) {
    Staff staff;
    std::vector<Q> questions(kQuestions, Q{"PG", kChoices, "A"});
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank(questions, &ids);
    const auto exam = staff.exam(bank);
    Student s(staff.server, staff.student());
    auto started = s.start(tokenOf(exam));
    ASSERT_EQ(started.status, 200) << started.body;
    const std::int64_t session = started.json().at("data").at("session_id").as_int64();
    const std::string sid = std::to_string(session);

    HttpResponse reset;
    const Round round = race(staff, s.c.cookie, session, ids, [&] {
        reset = staff.c.PostJson("/api/admin/sessions/" + sid + "/reset", nullptr);
    });
    ASSERT_EQ(reset.status, 200) << reset.body;
    // Saves after the reset find no session ("sesi tidak valid"); nothing of it stays.
    EXPECT_EQ(round.refused.size(), 0u);
    for (const char* table : {"exam_sessions WHERE id", "student_answers WHERE session_id",
                              "session_violations WHERE session_id", "results WHERE session_id"})
        EXPECT_EQ(staff.one(std::string("SELECT COUNT(*) FROM ") + table + " = " + sid), "0");
}
