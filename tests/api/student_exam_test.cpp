// The student's road through an exam over the API: list, start, answers, violations,
// reload, finish and result; the refusals with their messages; ownership of sessions;
// multi-stage exams with breaks; and the grading that finishing triggers.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

// Searches the list in order and returns a pointer into it, or null when no entry has the id. The
// pointer owns nothing, so the caller must keep the array in a named variable for as long as the
// row is read; a list returned by a call and passed straight in would leave it dangling.
const json::object* findExam(const json::array& list, std::int64_t examId) {
    for (const auto& e : list)
        if (e.at("id").as_int64() == examId) return &e.as_object();
    return nullptr;
}

// Gives the ids in the order the server sent them, and an empty vector when the value is not an
// array, such as null. Callers that want to know only which questions came sort the result first,
// since questions are shuffled per session.
std::vector<std::int64_t> questionIds(const json::value& questions) {
    std::vector<std::int64_t> ids;
    if (questions.is_array())
        for (const auto& q : questions.as_array()) ids.push_back(q.at("id").as_int64());
    return ids;
}

}  // namespace

// Walks one student through a six-question exam and keeps the first start reply as the yardstick:
// the reload and the second start must return the same questions array. The steps build on each
// other, as the marks checked at the end come from the two answer batches saved on the way.
TEST(StudentExam, SingleStageRoadFromListToResult) {
    Staff staff;
    std::vector<std::int64_t> ids;
    // The ids come back in the order of this list, so ids[0] is the PG question and ids[5] the SKT
    // one. The fourth value of the ESY entry is its weight of 2; the others weigh 1, which makes
    // 1+1+1+1+2+1 = 7 points in all.
    const std::int64_t bank = staff.bank({{"PG", kChoices, "B"},
                                          {"PGX", kChoices, "A,C"},
                                          {"BNR", kStatements, "Y,N,Y"},
                                          {"JDX", kPairs, "A1-A2,B1-B2"},
                                          {"ESY", "", "Fotosintesis", 2},
                                          {"SKT", "", "Jakarta"}},
                                         &ids);
    const auto exam = staff.exam(bank, {{"duration_minutes", 90}});
    const std::int64_t examId = exam.at("id").as_int64();
    Student s(staff.server, staff.student());

    // The list masks the token and shows no session yet.
    auto listed = s.list("?class_name=XII%20IPA%201");
    const auto* row = findExam(listed, examId);
    ASSERT_NE(row, nullptr);
    // The list carries a mask in place of the token, so a student has to get the real one
    // elsewhere before starting.
    EXPECT_EQ(row->at("token"), "******");
    EXPECT_EQ(row->at("is_completed"), false);
    EXPECT_FALSE(row->contains("session_id"));

    // Lower case with blanks around still starts; the session keeps the normalized token.
    std::string typed = tokenOf(exam);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto r = s.start("  " + typed + " ");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Token valid. Sesi ujian dimulai.");
    // Taken as a copy, because r is reassigned by the following requests while this first reply is
    // still compared with later ones.
    const auto first = r.json().at("data").as_object();
    const std::int64_t session = first.at("session_id").as_int64();
    EXPECT_EQ(first.at("exam_id").as_int64(), examId);
    EXPECT_EQ(first.at("duration_minutes").as_int64(), 90);
    // The clock has just started, so 90 minutes give at most 5400 seconds. The lower bound leaves
    // ten seconds for a slow run without accepting a clock that began earlier.
    EXPECT_GT(first.at("remaining_seconds").as_int64(), 90 * 60 - 10);
    EXPECT_LE(first.at("remaining_seconds").as_int64(), 90 * 60);
    EXPECT_EQ(first.at("min_remaining_seconds").as_int64(), 0);
    EXPECT_EQ(first.at("current_stage_order").as_int64(), 1);
    EXPECT_EQ(first.at("current_stage_name"), exam.at("title"));
    EXPECT_EQ(first.at("current_stage_type"), "standard");
    EXPECT_EQ(first.at("total_stages").as_int64(), 1);
    EXPECT_EQ(first.at("stage_status"), "in_progress");
    EXPECT_EQ(first.at("break_remaining_seconds").as_int64(), 0);
    // A single-stage exam leaves the key out altogether, while a multi-stage one sends an array
    // with an entry per stage.
    EXPECT_FALSE(first.contains("stages"));
    EXPECT_EQ(first.at("total_questions").as_int64(), 6);
    EXPECT_EQ(
        staff.one("SELECT token_used FROM exam_sessions WHERE id = " + std::to_string(session)),
        tokenOf(exam));
    // No key ever reaches the student, and the layouts are the exam room's.
    for (const auto& q : first.at("questions").as_array()) {
        EXPECT_FALSE(q.as_object().contains("correct_answer"));
        // Each question type has its own option layout, so the keys are gathered first and then
        // judged by type. The PG and PGX questions get no layout check here.
        std::vector<std::string> keys;
        for (const auto& o : q.at("options").as_array()) keys.emplace_back(o.at("key").as_string());
        const auto type = q.at("question_type").as_string();
        if (type == "BNR") {
            // The keys are the statement positions 0 to 2. Sorting them makes the check hold in
            // whatever order the statements were dealt.
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
        } else if (type == "JDX") {
            // Two pairs, A1-A2 and B1-B2, give four options. Both left sides must come first and
            // both right sides after them, in any order within each half, so only the last
            // character is compared. The size is asserted first because the indexing below would
            // otherwise run past the end.
            ASSERT_EQ(keys.size(), 4u);
            EXPECT_EQ(keys[0].back(), '1');
            EXPECT_EQ(keys[1].back(), '1');
            EXPECT_EQ(keys[2].back(), '2');
            EXPECT_EQ(keys[3].back(), '2');
        } else if (type == "ESY" || type == "SKT") {
            EXPECT_TRUE(keys.empty());
        }
    }
    // Searches the raw body rather than one field, so the essay key would be found wherever it
    // turned up in the reply.
    EXPECT_EQ(r.body.find("Fotosintesis"), std::string::npos);

    // Answers in the forms the exam room sends; the first batch is replaced in part later.
    r = s.save(session, {answer(ids[0], "A"), answer(ids[1], "C,A"),
                         answer(ids[2], R"({"0":"Y","1":"N","2":"Y"})")});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Jawaban berhasil disimpan");
    EXPECT_EQ(r.json().at("saved_count").as_int64(), 3);
    // Saving merges with the first batch: ids[0] changes from A to B, ids[1] and ids[2] stay, and
    // three new answers join, which makes six. The "a2" in lower case and the essay with blanks
    // around it must be marked right; "Bandung" is wrong against "Jakarta".
    r = s.save(session, {answer(ids[0], "B"), answer(ids[3], R"({"A1":"a2","B1":"B2"})"),
                         answer(ids[4], "  fotosintesis "), answer(ids[5], "Bandung")});
    ASSERT_EQ(r.status, 200) << r.body;

    r = s.violation(session);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Pelanggaran dicatat");
    EXPECT_EQ(r.json().at("total_violations").as_int64(), 1);
    EXPECT_EQ(r.json().at("max_allowed").as_int64(), 5);
    EXPECT_EQ(r.json().at("limit_exceeded"), false);

    // A reload rebuilds everything: same questions in the same orders, the saved answers.
    r = s.state(session);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto state = r.json().at("data").as_object();
    EXPECT_EQ(state.at("status"), "in_progress");
    // JSON arrays compare element by element in order, so this one comparison covers the order of
    // the questions as well as the order of the options inside each.
    EXPECT_EQ(state.at("questions"), first.at("questions"));
    // The clock runs on from the first start. A value above the first one would mean that a reload
    // hands out extra time.
    EXPECT_LE(state.at("remaining_seconds").as_int64(), first.at("remaining_seconds").as_int64());
    const auto& saved = state.at("saved_answers").as_object();
    EXPECT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved.at(std::to_string(ids[0])), "B");
    // The answer comes back as the text that was sent, with "a2" still in lower case. Letter case
    // is ignored when marking, not rewritten when saving.
    EXPECT_EQ(saved.at(std::to_string(ids[3])), R"({"A1":"a2","B1":"B2"})");

    // A second start resumes the same session with the same shuffles.
    r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("data").at("session_id").as_int64(), session);
    EXPECT_EQ(r.json().at("data").at("questions"), first.at("questions"));
    // Assigning a new list frees the array that row points into, so the old pointer is dropped
    // first and looked up again afterwards.
    row = nullptr;
    listed = s.list();
    row = findExam(listed, examId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("session_id").as_int64(), session);
    EXPECT_EQ(row->at("session_status"), "in_progress");

    // Finishing grades at once: 5 of 7 weight points (the essay weighs 2).
    r = s.finish(session);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Ujian telah selesai. Sesi berhasil ditutup.");
    const auto body = r.json().as_object();
    EXPECT_EQ(body.at("data").at("is_stage_transition"), false);
    // The result is sent twice, inside data and at the top level, and the two must agree.
    EXPECT_EQ(body.at("data").at("result"), body.at("result"));
    const auto& result = body.at("result").as_object();
    EXPECT_EQ(result.at("session_id").as_int64(), session);
    // B, "C,A", the statements and the pairs earn 1 each, the essay earns 2 and "Bandung" earns 0,
    // which makes 6 of 7. The value is read with to_number because a whole number such as 6 is
    // parsed as an integer, and as_double would throw on it.
    EXPECT_DOUBLE_EQ(result.at("total_score").to_number<double>(), 6);
    EXPECT_DOUBLE_EQ(result.at("max_score").to_number<double>(), 7);
    // The expected value is 85.714 and so on, so the percentage must arrive unrounded.
    EXPECT_DOUBLE_EQ(result.at("percentage").to_number<double>(), 600.0 / 7);
    EXPECT_EQ(result.at("passed").as_int64(), 1);
    const std::string sid = std::to_string(session);
    // Joins both facts into one text, since the helper returns a single value. The CASE turns the
    // unknown end time into 1 or 0, so the test doesn't depend on the clock.
    EXPECT_EQ(
        staff.one("SELECT status || ',' || CASE WHEN end_time IS NOT NULL THEN 1 ELSE 0 END "
                  "FROM exam_sessions WHERE id = " +
                  sid),
        "completed,1");
    // Counts the rows as well as the passes, so a second result row for the same session would
    // show up as well as a missing one.
    EXPECT_EQ(
        staff.one("SELECT COUNT(*) || ',' || SUM(passed) FROM results WHERE session_id = " + sid),
        "1,1");
    // The inner query puts the marks in question order before they are joined, and REPLACE drops
    // the commas. The result reads as one digit per question, with the 0 in last place for the SKT
    // answer "Bandung".
    EXPECT_EQ(
        staff.one(
            "SELECT REPLACE(GROUP_CONCAT(CAST(is_correct AS TEXT)), ',', '') FROM (SELECT "
            "is_correct FROM student_answers WHERE session_id = " +
            sid + " ORDER BY question_id) AS marks"),
        "111110");

    // Closed for good.
    r = s.finish(session);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "sesi ujian telah selesai sebelumnya");
    r = s.start(tokenOf(exam));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r),
              "anda telah menyelesaikan sesi ujian ini dan tidak dapat mengerjakan ulang");
    // Sends the right answer to the one question that was marked wrong. It must be refused, or a
    // finished exam could still be improved.
    r = s.save(session, {answer(ids[5], "Jakarta")});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "sesi telah selesai, jawaban tidak dapat diperbarui lagi");
    // A closed session can still be read; only starting, saving and finishing are refused.
    r = s.state(session);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("data").at("status"), "completed");
    listed = s.list();
    row = findExam(listed, examId);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("is_completed"), true);
}

// Builds an exam for each reason a start can be turned down, then checks the status and the exact
// message of each. The dates are worked out from the current time, because the server compares
// schedules with the real clock.
TEST(StudentExam, StartRefusals) {
    Staff staff;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}});
    const std::int64_t emptyBank = staff.bank({});
    const std::time_t now = std::time(nullptr);
    const std::time_t tomorrow = now + 86400, yesterday = now - 86400;
    const std::string tomorrowDate = localText(tomorrow, "%Y-%m-%d");
    const std::string yesterdayDate = localText(yesterday, "%Y-%m-%d");

    const auto future = staff.exam(
        bank, {{"start_time", tomorrowDate + "T08:00"}, {"end_time", tomorrowDate + "T10:00"}});
    const auto past = staff.exam(
        bank, {{"start_time", yesterdayDate + "T08:00"}, {"end_time", yesterdayDate + "T10:00"}});
    // An exam with a start and no end is open only on its starting day: yesterday's is refused
    // today, with a message that names the start.
    const auto onlyStartYesterday = staff.exam(bank, {{"start_time", yesterdayDate + "T08:00"}});
    // The end lies two minutes back and no start is given, so the end alone must be enough to
    // close the exam. The same instant goes in through typedTime and is expected in the message
    // through shownTime.
    const auto onlyEndPast = staff.exam(bank, {{"end_time", typedTime(now - 120)}});
    // The second class has blanks around it and is in lower case. The refusal message shows it
    // trimmed but with its case kept, as "XII IPA 1,xii ipa 2".
    const auto targeted =
        staff.exam(bank, {{"target_classes", json::array{"XII IPA 1", " xii ipa 2 "}}});
    const auto noQuestions = staff.exam(emptyBank);
    const auto switchedOff = staff.exam(bank);
    // A new exam is active, so a single toggle switches it off. Its token must then get the same
    // answer as one that doesn't exist.
    ASSERT_EQ(staff.c
                  .Request("PATCH", "/api/admin/exams/" +
                                        std::to_string(switchedOff.at("id").as_int64()) + "/toggle")
                  .status,
              200);

    // Later today, or tomorrow when the test runs just before midnight.
    const std::time_t soon = now + 2 * 3600;
    const auto laterToday =
        staff.exam(bank, {{"start_time", typedTime(soon)}, {"end_time", typedTime(soon + 3600)}});
    // Decides which message to expect. At 15:00 the exam opens at 17:00 the same day and the
    // message gives only the time; at 23:00 it opens at 01:00 the next day and the message gives
    // the date too.
    const bool sameDay = localText(soon, "%Y-%m-%d") == localText(now, "%Y-%m-%d");

    // This class is on no target list, which the targeted case needs. The other exams name no
    // classes, so they are refused for their own reasons.
    Student s(staff.server, staff.student("XII TKJ 9"));
    struct Case {
        std::string token;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"   ", "token ujian wajib diisi"},
        {"ZZZZZ9", "token ujian tidak valid atau ujian sedang tidak aktif"},
        {tokenOf(switchedOff), "token ujian tidak valid atau ujian sedang tidak aktif"},
        {tokenOf(future), "ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada " +
                              localText(tomorrow, "%d-%m-%Y") + " 08:00"},
        {tokenOf(past), "jadwal pelaksanaan ujian ini telah berakhir pada " +
                            localText(yesterday, "%d-%m-%Y") + " 10:00"},
        {tokenOf(onlyStartYesterday),
         "jadwal ujian dimulai pada " + localText(yesterday, "%d-%m-%Y") + " 08:00"},
        {tokenOf(onlyEndPast), "jadwal ujian telah berakhir pada " + shownTime(now - 120)},
        {tokenOf(laterToday),
         sameDay
             ? "ujian belum dibuka. Jadwal pengerjaan dimulai pukul " + localText(soon, "%H:%M") +
                   " WIB"
             : "ujian belum dapat dikerjakan. Jadwal pelaksanaan dimulai pada " + shownTime(soon)},
        {tokenOf(targeted),
         "ujian ini hanya ditargetkan untuk kelas: XII IPA 1,xii ipa 2 (kelas Anda: XII TKJ 9)"},
        {tokenOf(noQuestions), "bank soal ini belum memiliki butir soal yang diunggah"},
    };
    // The token is printed with each failure, since all the cases share these two checks and the
    // line number alone would not tell them apart.
    for (const auto& c : cases) {
        auto r = s.start(c.token);
        EXPECT_EQ(r.status, 400) << c.token << ": " << r.body;
        EXPECT_EQ(message(r), c.want) << c.token;
    }
    // Nothing was written for the refusals before the session step.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM exam_sessions s JOIN users u ON u.id = s.user_id "
                        "WHERE u.username = '" +
                        s.username +
                        "' AND s.exam_id != " + std::to_string(noQuestions.at("id").as_int64())),
              "0");

    // The body breaks off after the colon. Only the start of the message is compared, by asking
    // rfind for a match at position 0, because the rest is the parser's own wording.
    auto r = s.c.Request("POST", "/api/student/exams/start",
                         "{\"token\":", {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r).rfind("Invalid JSON payload: ", 0), 0u) << r.body;

    // A class named among the targets is admitted whatever its letter case.
    Student ipa2(staff.server, staff.student("XII IPA 2"));
    // "XII IPA 2" has to match the target " xii ipa 2 ", so blanks around a class name are ignored
    // along with letter case.
    EXPECT_EQ(ipa2.start(tokenOf(targeted)).status, 200);
}

// Uses one exam that ended yesterday and one open exam for a single class, and shows that each
// filter removes just the exam it should.
TEST(StudentExam, ListFiltersByDayAndClass) {
    Staff staff;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}});
    const std::string yesterday = localText(std::time(nullptr) - 86400, "%Y-%m-%d");
    const auto ended = staff.exam(
        bank, {{"start_time", yesterday + "T08:00"}, {"end_time", yesterday + "T10:00"}});
    const auto forIpa = staff.exam(bank, {{"target_classes", json::array{"XII IPA 1"}}});
    Student s(staff.server, staff.student("XII IPA 1"));

    auto r = s.c.Get("/api/student/exams");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("filter"), "today");
    // Reading data as an array works here because the open exam is in the list; an empty list is
    // sent as null instead.
    EXPECT_EQ(r.json().at("total").as_int64(),
              static_cast<std::int64_t>(r.json().at("data").as_array().size()));
    auto today = s.list();
    EXPECT_EQ(findExam(today, ended.at("id").as_int64()), nullptr);
    EXPECT_NE(findExam(today, forIpa.at("id").as_int64()), nullptr);

    r = s.c.Get("/api/student/exams?filter=all");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("filter"), "all");
    // The filter word is accepted in capitals too, and it brings back yesterday's exam that the
    // default view leaves out.
    auto all = s.list("?filter=ALL");
    EXPECT_NE(findExam(all, ended.at("id").as_int64()), nullptr);
    for (const auto& e : all) EXPECT_EQ(e.at("token"), "******");

    // The account is in XII IPA 1, yet the exam for that class disappears: the class named in the
    // query decides what is listed.
    auto other = s.list("?class_name=XII%20TKJ%209");
    EXPECT_EQ(findExam(other, forIpa.at("id").as_int64()), nullptr);

    // Another student's name in the query is refused.
    const std::string stranger = staff.student();
    EXPECT_EQ(s.c.Get("/api/student/exams?username=" + stranger).status, 403);
    EXPECT_EQ(s.c.Get("/api/student/exams?username=" + s.username).status, 200);
}

// Logs in with an account that is there from the start and creates no exam. An empty list has a
// total of 0 and null, not an empty array, as its data, so whoever reads it must allow for both
// forms.
TEST(StudentExam, EmptyListIsNull) {
    auto server = ServerProcess::Start();
    HttpClient c(server->port());
    ASSERT_EQ(c.Login("siswa01", kStudentPassword).status, 200);
    auto r = c.Get("/api/student/exams");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("total").as_int64(), 0);
    EXPECT_TRUE(r.json().at("data").is_null());
}

// Tries every session call as a second student who is properly logged in, so the refusals can only
// come from ownership. It then checks that nothing was stored and goes through ids that belong to
// nobody.
TEST(StudentExam, AnotherStudentsSessionIsForbidden) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}}, &ids);
    const auto exam = staff.exam(bank);
    Student owner(staff.server, staff.student());
    Student other(staff.server, staff.student());
    auto r = owner.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();

    // The question id is a real one from this exam, so the 403 can't be blamed on a bad answer.
    EXPECT_EQ(other.save(session, {answer(ids[0], "A")}).status, 403);
    EXPECT_EQ(other.violation(session).status, 403);
    EXPECT_EQ(other.finish(session).status, 403);
    EXPECT_EQ(other.nextStage(session).status, 403);
    EXPECT_EQ(other.state(session).status, 403);
    // Here the caller names the owner in the request body. The name must match the logged-in
    // account, or a student could open another's session.
    EXPECT_EQ(other.start(tokenOf(exam), {{"username", owner.username}}).status, 403);
    // A refusal must come before any write. The status codes alone would not show that an answer
    // or a violation had been stored.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM student_answers WHERE session_id = " +
                        std::to_string(session)),
              "0");
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM session_violations WHERE session_id = " +
                        std::to_string(session)),
              "0");

    // Sessions that do not exist get the routes' own answers.
    struct Case {
        HttpResponse r;
        int status;
        std::string want;
    };
    // The requests are sent while this list is being built, and the loop below only compares.
    // Zero, negative and non-numeric ids are refused as malformed; a well-formed id without a
    // session gets the route's own message, with 404 for the state call and 400 for the others.
    const std::vector<Case> cases = {
        {other.save(999999999, {answer(ids[0], "A")}), 400, "sesi tidak valid"},
        {other.save(0, {}), 400, "Session ID tidak valid"},
        {other.finish(999999999), 400, "sesi ujian tidak valid"},
        {other.finish(-3), 400, "Session ID tidak valid"},
        {other.nextStage(999999999), 400, "sesi tidak ditemukan"},
        {other.state(999999999), 404, "sesi ujian tidak ditemukan"},
        {other.c.Get("/api/student/sessions/abc"), 400, "Session ID tidak valid"},
        {other.c.Get("/api/student/sessions/0"), 400, "Session ID tidak valid"},
        {other.violation(0), 400, "Session ID tidak valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.status, c.status) << c.want << ": " << c.r.body;
        EXPECT_EQ(message(c.r), c.want);
    }
    // Kept apart because this route has no message of its own for an unknown session: the
    // database's foreign key refuses the row, and its text is passed on.
    r = other.violation(999999999);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "failed to record violation: FOREIGN KEY constraint failed");
}

// Shows which account a request without a username speaks for. Another student is refused, the
// list leaves out session data, and the guest account itself gets through.
TEST(StudentExam, WithoutAUsernameTheGuestAccountIsMeant) {
    Staff staff;
    const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}));
    const std::string examId = std::to_string(exam.at("id").as_int64());
    Student s(staff.server, staff.student());

    // An empty name stands for "siswa_tamu", which is not this caller's account.
    for (const json::object& body : {json::object{{"token", tokenOf(exam)}},
                                     json::object{{"token", tokenOf(exam)}, {"username", ""}}}) {
        // Posts the body directly so that the username can be missing in one round and empty in
        // the other. Both must be treated alike.
        auto r = s.c.PostJson("/api/student/exams/start", body);
        EXPECT_EQ(r.status, 403) << json::serialize(body) << ": " << r.body;
    }
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM exam_sessions WHERE exam_id = " + examId), "0");
    // The refused starts must not create the guest account as a side effect.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM users WHERE username = 'siswa_tamu'"), "0");

    // The list without a username shows no session data.
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    r = s.c.Get("/api/student/exams");
    ASSERT_EQ(r.status, 200) << r.body;
    // Held in a variable of its own because row points into it.
    const auto unnamed = r.json();
    const auto* row = findExam(unnamed.at("data").as_array(), exam.at("id").as_int64());
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->contains("session_id"));
    EXPECT_FALSE(row->contains("session_status"));
    auto named = s.list();
    row = findExam(named, exam.at("id").as_int64());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->contains("session_id"));
    // Compares the listed session with the stored one. The query relies on this exam having a
    // single session so far, so it must run before the guest starts.
    EXPECT_EQ(std::to_string(row->at("session_id").as_int64()),
              staff.one("SELECT id FROM exam_sessions WHERE exam_id = " + examId));

    // The guest account itself may start without naming itself.
    ASSERT_EQ(
        staff.c.PostJson("/api/admin/students", {{"username", "siswa_tamu"}, {"full_name", "Tamu"}})
            .status,
        201);
    Student guest(staff.server, "siswa_tamu");
    r = guest.c.PostJson("/api/student/exams/start", {{"token", tokenOf(exam)}});
    ASSERT_EQ(r.status, 200) << r.body;
    // Looks up the owner through the session, which proves that the unnamed start was booked on
    // the guest account.
    EXPECT_EQ(staff.one("SELECT u.username FROM exam_sessions s JOIN users u ON u.id = s.user_id "
                        "WHERE s.id = " +
                        std::to_string(r.json().at("data").at("session_id").as_int64())),
              "siswa_tamu");
}

// Follows one session through good, repeated, mixed and malformed batches, reading the stored rows
// in between to see what each one left behind.
TEST(StudentExam, AnswerBatchesAreAllOrNothing) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t bank = staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B"}}, &ids);
    const auto exam = staff.exam(bank);
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    const std::string sid = std::to_string(session);

    // An empty batch is a success that saves nothing, so the exam room may send one without
    // checking first.
    r = s.save(session, {});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("saved_count").as_int64(), 0);

    // The same question twice in one batch: the later value stands.
    r = s.save(session, {answer(ids[0], "C"), answer(ids[0], "D")});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("saved_count").as_int64(), 2);
    EXPECT_EQ(staff.one("SELECT selected_answer FROM student_answers WHERE session_id = " + sid),
              "D");

    // One unknown question refuses the whole batch; earlier batches stay.
    r = s.save(session, {answer(ids[0], "A"), answer(ids[1], "B"), answer(987654321, "A")});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "failed to upsert answer: FOREIGN KEY constraint failed");
    EXPECT_EQ(
        staff.one("SELECT GROUP_CONCAT(selected_answer) FROM student_answers WHERE session_id = " +
                  sid),
        "D");

    // Answers of the wrong shape never reach the database.
    r = s.c.PostJson("/api/student/answers/save", {{"session_id", session}, {"answers", "A"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r).rfind("Invalid JSON payload: ", 0), 0u) << r.body;
    r = s.c.PostJson("/api/student/answers/save",
                     {{"session_id", session}, {"answers", json::array{{{"question_id", "x"}}}}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r).rfind("Invalid JSON payload: ", 0), 0u) << r.body;

    // A session keeps saving and reloading after staff switch its exam off.
    ASSERT_EQ(staff.c
                  .Request("PATCH", "/api/admin/exams/" + std::to_string(exam.at("id").as_int64()) +
                                        "/toggle")
                  .status,
              200);
    EXPECT_EQ(s.save(session, {answer(ids[1], "B")}).status, 200);
    r = s.state(session);
    ASSERT_EQ(r.status, 200);
    // The two answers are D for the first question from the earlier batch and B for the second,
    // saved after the exam was switched off.
    EXPECT_EQ(r.json().at("data").at("saved_answers").as_object().size(), 2u);
}

// A reload whose reads fail is answered as a fault: an empty exam, or a violation count back
// at 0, would let the exam room go on from a state that is not the session's.
TEST(StudentExam, AResumeWhoseReadsFailIsAFaultNotAnEmptyExam) {
    // Each round takes one table away, expects a fault on reload, puts the table back and expects
    // the full state again. The session therefore needs one answer, one violation and one question
    // beforehand, so that a loss of any of them would be visible.
    Staff staff;
    std::vector<std::int64_t> ids;
    const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}, &ids));
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    ASSERT_EQ(s.save(session, {answer(ids[0], "A")}).status, 200);
    ASSERT_EQ(s.violation(session).status, 200);

    for (const std::string table : {"student_answers", "session_violations", "questions"}) {
        SCOPED_TRACE(table);
        // Renaming makes every read of the table fail while its rows are kept, so the state can be
        // compared again once the name is back.
        staff.exec("ALTER TABLE " + table + " RENAME TO " + table + "_away");
        r = s.state(session);
        // These two checks use EXPECT so that a failure doesn't leave the test before the table
        // has its name back.
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(message(r),
                  "Terjadi gangguan pada server. Silakan coba lagi beberapa saat lagi.");
        staff.exec("ALTER TABLE " + table + "_away RENAME TO " + table);

        r = s.state(session);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto body = r.json();
        const auto& data = body.at("data");
        // One answer, one violation and one question must be back, which shows that the failed
        // reload changed nothing in the session.
        EXPECT_EQ(data.at("saved_answers").as_object().size(), 1u);
        EXPECT_EQ(data.at("violation_count").as_int64(), 1);
        EXPECT_EQ(data.at("questions").as_array().size(), 1u);
    }
}

TEST(StudentExam, ViolationsCountTowardsTheConfiguredLimit) {
    Staff staff;
    const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}));
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();

    // The setting is changed while the session is running, and the next violation must already be
    // measured against it.
    staff.exec("UPDATE settings SET value = '3' WHERE key = 'max_violations'");
    for (int i = 1; i <= 3; ++i) {
        r = s.violation(session);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("total_violations").as_int64(), i);
        EXPECT_EQ(r.json().at("max_allowed").as_int64(), 3);
        // The flag turns true on the third violation, so reaching the limit counts as exceeding
        // it; no fourth one is needed.
        EXPECT_EQ(r.json().at("limit_exceeded"), i == 3);
    }
    // A limit of zero and one that is not a number both fall back to 5. With zero taken at its
    // word, the limit would be reached by the first violation.
    for (const char* setting : {"0", "tiga"}) {
        staff.exec(std::string("UPDATE settings SET value = '") + setting +
                   "' WHERE key = 'max_violations'");
        r = s.violation(session);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("max_allowed").as_int64(), 5) << setting;
    }
    // Puts back the default limit of 5 that other tests in these suites expect.
    staff.exec("UPDATE settings SET value = '5' WHERE key = 'max_violations'");
    // The helper sends no text of its own in this test, so the stored row must hold this type and
    // description. Any of the session's five rows will do.
    EXPECT_EQ(
        staff.one(
            "SELECT violation_type || ':' || details FROM session_violations WHERE session_id = " +
            std::to_string(session) + " LIMIT 1"),
        "tab_switch:Siswa berpindah tab");
}

// The exam room locks the exam at the limit: the server closes the session, whole and
// graded, even inside the minimum working time and before the last stage.
TEST(StudentExam, AtTheViolationLimitFinishingClosesTheWholeExam) {
    Staff staff;
    std::vector<std::int64_t> ids;
    const std::int64_t first = staff.bank({{"PG", kChoices, "A"}}, &ids);
    const std::int64_t second = staff.bank({{"PG", kChoices, "B"}});
    // The first argument is 0 because a multi-stage exam has no bank of its own; each stage names
    // one. The 45-minute minimum and the second stage are the two things that would normally keep
    // finishing from closing the session.
    const auto exam =
        staff.exam(0, {{"is_multistage", 1},
                       {"stages", json::array{{{"bank_id", first},
                                               {"stage_type", "main"},
                                               {"duration_minutes", 60},
                                               {"min_duration_minutes", 45},
                                               {"break_duration_minutes", 5}},
                                              {{"bank_id", second}, {"duration_minutes", 30}}}}});
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    const std::string sid = std::to_string(session);
    ASSERT_EQ(s.save(session, {answer(ids[0], "A")}).status, 200);
    staff.exec("UPDATE settings SET value = '2' WHERE key = 'max_violations'");

    ASSERT_EQ(s.violation(session).status, 200);
    // With one violation out of two the ordinary rules still hold, so the minimum time blocks
    // finishing. This is the counterpart to the successful finish below.
    r = s.finish(session);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(message(r).starts_with("Waktu minimum pengerjaan belum tercapai.")) << message(r);
    auto state = s.state(session).json().at("data");
    EXPECT_EQ(state.at("violation_count").as_int64(), 1);
    EXPECT_EQ(state.at("max_violations").as_int64(), 2);

    r = s.violation(session);
    EXPECT_EQ(r.json().at("limit_exceeded"), true);
    r = s.finish(session);
    // The limit is restored before the reply is asserted, because a failed ASSERT leaves the test
    // at once and would skip it.
    staff.exec("UPDATE settings SET value = '5' WHERE key = 'max_violations'");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Ujian telah selesai. Sesi berhasil ditutup.");
    EXPECT_EQ(r.json().at("data").at("is_stage_transition"), false);
    // The only answer saved is the right one in the first stage, so the score is 1. The second
    // stage was not reached and adds nothing.
    EXPECT_DOUBLE_EQ(r.json().at("result").at("total_score").to_number<double>(), 1);
    EXPECT_EQ(staff.one("SELECT status FROM exam_sessions WHERE id = " + sid), "completed");
    EXPECT_EQ(s.finish(session).status, 400);
}

// A student who leaves the screen during a stage break is recorded for the proctors but
// not counted: the break must not finish the exam or skip the stage still to come.
TEST(StudentExam, ViolationsDuringABreakAreKeptButNotCounted) {
    Staff staff;
    const auto exam =
        staff.exam(0, {{"is_multistage", 1},
                       {"stages", json::array{{{"bank_id", staff.bank({{"PG", kChoices, "A"}})},
                                               {"duration_minutes", 10},
                                               {"min_duration_minutes", 0},
                                               {"break_duration_minutes", 2}},
                                              {{"bank_id", staff.bank({{"PG", kChoices, "B"}})},
                                               {"duration_minutes", 10},
                                               {"min_duration_minutes", 0}}}}});
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    const std::string sid = std::to_string(session);
    // One violation is counted before the break, so the later checks can tell a count that stays
    // at 1 from one that was reset to 0.
    ASSERT_EQ(s.violation(session).json().at("total_violations").as_int64(), 1);
    ASSERT_EQ(s.finish(session).json().at("data").at("is_stage_transition"), true);

    // Six is more than the limit of 5. If the break counted, the total would climb to 7 and the
    // limit would be reported as exceeded on the way.
    for (int i = 0; i < 6; ++i) {
        r = s.violation(session);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().at("total_violations").as_int64(), 1);
        EXPECT_EQ(r.json().at("limit_exceeded"), false);
    }
    // The rows are stored with a break mark, and that mark is what separates them from the counted
    // ones: six here, against one in the state.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM session_violations WHERE during_break = 1 AND "
                        "session_id = " +
                        sid),
              "6");
    EXPECT_EQ(s.state(session).json().at("data").at("violation_count").as_int64(), 1);

    r = s.nextStage(session);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("data").at("current_stage_order").as_int64(), 2);
    // Counting goes on from where it stood before the break, from 1 to 2.
    EXPECT_EQ(s.violation(session).json().at("total_violations").as_int64(), 2);
}

TEST(StudentExam, MinimumWorkingTime) {
    Staff staff;
    const auto exam =
        staff.exam(staff.bank({{"PG", kChoices, "A"}}), {{"min_duration_minutes", 10}});
    Student s(staff.server, staff.student());
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    // Ten minutes are 600 seconds, and the lower bound leaves ten of them for a slow run.
    EXPECT_GT(r.json().at("data").at("min_remaining_seconds").as_int64(), 590);
    const std::string sid = std::to_string(session);
    const std::string prefix =
        "Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam ";

    // 7 minutes 55 seconds in: 2 minutes 5 seconds to go (4 when a second ticks over).
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-475 seconds') WHERE id = " +
        sid);
    r = s.finish(session);
    EXPECT_EQ(r.status, 400);
    const std::string got = message(r);
    EXPECT_TRUE(got == prefix + "2 menit 5 detik lagi." || got == prefix + "2 menit 4 detik lagi.")
        << got;
    EXPECT_EQ(staff.one("SELECT status FROM exam_sessions WHERE id = " + sid), "in_progress");

    // Exactly 600 seconds have passed, so finishing must be allowed as soon as the minimum is
    // reached, not one second after it.
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-600 seconds') WHERE id = " +
        sid);
    r = s.finish(session);
    ASSERT_EQ(r.status, 200) << r.body;
    // A session without a single answer is still graded, and it gets a result that says not
    // passed.
    EXPECT_EQ(r.json().at("result").at("passed").as_int64(), 0);  // nothing answered
}

// Takes one session through all three stages, checking at each step the reply, the state after a
// reload and the stored rows. The practice answers are right by their keys on purpose, so that
// marks counted from outside the main stage would change the final score.
TEST(StudentExam, ThreeStagesWithBreakCountOnlyTheMainStage) {
    Staff staff;
    std::vector<std::int64_t> practiceIds, mainIds, surveyIds;
    const std::int64_t practice =
        staff.bank({{"PG", kChoices, "A"}, {"PG", kChoices, "B"}}, &practiceIds);
    // The BNR key is written with B and S here, and the answer below uses Y and N; the two
    // notations must be treated as equal. Four questions have a key, so the highest score is 4.
    const std::int64_t main = staff.bank({{"PG", kChoices, "A"},
                                          {"PG", kChoices, "B"},
                                          {"PGX", kChoices, "A,C"},
                                          {"BNR", kStatements, "B,S,B"},
                                          {"ESY", "", ""}},  // no key: not counted here
                                         &mainIds);
    const std::int64_t survey = staff.bank({{"ESY", "", ""}, {"PG", kChoices, ""}}, &surveyIds);
    // No stage type is given. The checks below expect practice, main and survey by position:
    // first, middle and last.
    const auto exam = staff.exam(0, {{"is_multistage", 1},
                                     {"stages", json::array{{{"bank_id", practice},
                                                             {"duration_minutes", 10},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 2}},
                                                            {{"bank_id", main},
                                                             {"duration_minutes", 40},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 0}},
                                                            {{"bank_id", survey},
                                                             {"duration_minutes", 15},
                                                             {"min_duration_minutes", 0},
                                                             {"break_duration_minutes", 0}}}}});
    const std::int64_t examId = exam.at("id").as_int64();
    Student s(staff.server, staff.student());

    // Stage 1: practice.
    auto r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = r.json().at("data").as_object();
    const std::int64_t session = data.at("session_id").as_int64();
    const std::string sid = std::to_string(session);
    EXPECT_EQ(data.at("is_multistage").as_int64(), 1);
    EXPECT_EQ(data.at("current_stage_order").as_int64(), 1);
    EXPECT_EQ(data.at("current_stage_type"), "practice");
    EXPECT_EQ(data.at("total_stages").as_int64(), 3);
    EXPECT_EQ(data.at("duration_minutes").as_int64(), 10);
    EXPECT_EQ(data.at("stages").as_array().size(), 3u);
    auto got = questionIds(data.at("questions"));
    // Sorted because the order is shuffled for the session. The comparison holds as long as the
    // bank's ids were handed out in ascending order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, practiceIds);
    ASSERT_EQ(s.save(session, {answer(practiceIds[0], "A"), answer(practiceIds[1], "B")}).status,
              200);

    r = s.finish(session);
    ASSERT_EQ(r.status, 200) << r.body;
    // The exam was created without stage names, so the name the message should contain is read
    // from the database.
    const std::string stage2Name =
        staff.one("SELECT stage_name FROM exam_stages WHERE exam_id = " + std::to_string(examId) +
                  " AND stage_order = 2");
    EXPECT_EQ(message(r), "Tahap selesai! Masuk ke waktu tunggu menuju " + stage2Name + ".");
    data = r.json().at("data").as_object();
    EXPECT_EQ(data.at("is_stage_transition"), true);
    EXPECT_EQ(data.at("next_stage_order").as_int64(), 2);
    EXPECT_EQ(std::string(data.at("next_stage_name").as_string()), stage2Name);
    EXPECT_EQ(data.at("break_duration_minutes").as_int64(), 2);
    EXPECT_EQ(data.at("break_duration_seconds").as_int64(), 120);
    // Between stages there is nothing to show yet: data has no result key, the top-level result is
    // null, and no row is stored.
    EXPECT_FALSE(data.contains("result"));
    EXPECT_TRUE(r.json().at("result").is_null());
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM results WHERE session_id = " + sid), "0");

    // The break: stage 2 waits, its countdown runs from the break's start.
    r = s.state(session);
    ASSERT_EQ(r.status, 200) << r.body;
    data = r.json().at("data").as_object();
    EXPECT_EQ(data.at("stage_status"), "break");
    // The session already points at stage 2 while it is waiting, so the order alone does not tell
    // whether the stage is running; stage_status does.
    EXPECT_EQ(data.at("current_stage_order").as_int64(), 2);
    EXPECT_GT(data.at("break_remaining_seconds").as_int64(), 110);
    EXPECT_LE(data.at("break_remaining_seconds").as_int64(), 120);
    // During a break this column holds the start of the break. With 200 seconds gone of 120, the
    // remaining time must be shown as 0 and not as -80.
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-200 seconds') WHERE id = " +
        sid);
    r = s.state(session);
    EXPECT_EQ(r.json().at("data").at("break_remaining_seconds").as_int64(), 0);
    EXPECT_EQ(s.save(session, {answer(practiceIds[0], "A")}).status, 200);  // saving goes on

    r = s.nextStage(session);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Tahap berikutnya berhasil dimulai.");
    const auto stage2 = r.json().at("data").as_object();
    EXPECT_EQ(stage2.at("stage_status"), "in_progress");
    EXPECT_EQ(stage2.at("current_stage_type"), "main");
    // The stage clock starts afresh from 2400 seconds. Had the break's start been kept, the 200
    // seconds set above would be missing here.
    EXPECT_GT(stage2.at("remaining_seconds").as_int64(), 40 * 60 - 10);
    EXPECT_EQ(stage2.at("break_remaining_seconds").as_int64(), 0);
    got = questionIds(stage2.at("questions"));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, mainIds);
    // Outside a break next-stage changes nothing; a reload and a new start show the same order.
    r = s.nextStage(session);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json().at("data").at("current_stage_order").as_int64(), 2);
    EXPECT_EQ(r.json().at("data").at("questions"), stage2.at("questions"));
    EXPECT_EQ(s.state(session).json().at("data").at("questions"), stage2.at("questions"));
    r = s.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("data").at("session_id").as_int64(), session);
    EXPECT_EQ(r.json().at("data").at("questions"), stage2.at("questions"));

    // Three of the four keyed main questions right.
    ASSERT_EQ(
        s.save(session,
               {answer(mainIds[0], "A"), answer(mainIds[1], "C"), answer(mainIds[2], "C,A"),
                answer(mainIds[3], R"({"0":"Y","1":"N","2":"Y"})"), answer(mainIds[4], "uraian")})
            .status,
        200);
    r = s.finish(session);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string stage3Name =
        staff.one("SELECT stage_name FROM exam_stages WHERE exam_id = " + std::to_string(examId) +
                  " AND stage_order = 3");
    EXPECT_EQ(message(r), "Tahap selesai! Masuk ke waktu tunggu menuju " + stage3Name + ".");
    data = r.json().at("data").as_object();
    EXPECT_EQ(data.at("next_stage_order").as_int64(), 3);
    // With a break of 0 minutes the key is left out, and the next reload shows stage 3 already
    // running without a next-stage call.
    EXPECT_FALSE(data.contains("break_duration_minutes"));  // no break: straight on
    r = s.state(session);
    EXPECT_EQ(r.json().at("data").at("stage_status"), "in_progress");
    EXPECT_EQ(r.json().at("data").at("current_stage_type"), "survey");

    ASSERT_EQ(s.save(session, {answer(surveyIds[0], "senang"), answer(surveyIds[1], "A")}).status,
              200);
    r = s.finish(session);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(message(r), "Ujian telah selesai. Sesi berhasil ditutup.");
    const auto result = r.json().at("result").as_object();
    // Three of the four keyed main questions give 3 / 4 = 75 percent. The two right practice
    // answers would make it 5 of 6 if they were counted.
    EXPECT_DOUBLE_EQ(result.at("total_score").to_number<double>(), 3);
    EXPECT_DOUBLE_EQ(result.at("max_score").to_number<double>(), 4);
    EXPECT_DOUBLE_EQ(result.at("percentage").to_number<double>(), 75);
    EXPECT_EQ(result.at("passed").as_int64(), 1);  // exactly the pass mark
    EXPECT_EQ(r.json().at("data").at("result"), r.json().at("result"));
    // Practice and survey answers keep no marks.
    EXPECT_EQ(
        staff.one(
            "SELECT SUM(is_correct) || '/' || CAST(SUM(score) AS INTEGER) FROM student_answers "
            "WHERE session_id = " +
            sid + " AND question_id IN (" + std::to_string(practiceIds[0]) + "," +
            std::to_string(practiceIds[1]) + "," + std::to_string(surveyIds[1]) + ")"),
        "0/0");
    EXPECT_EQ(message(s.nextStage(session)), "sesi ujian telah selesai");
}

// Moves the stage clock back to see what a new start does with a stage whose time is over: go on
// to the next stage if there is one, otherwise close the session.
TEST(StudentExam, StageTimeUsedUpAtStart) {
    Staff staff;
    const std::int64_t b1 = staff.bank({{"PG", kChoices, "A"}});
    const std::int64_t b2 = staff.bank({{"PG", kChoices, "B"}});
    const auto multi =
        staff.exam(0, {{"is_multistage", 1},
                       {"stages", json::array{{{"bank_id", b1}, {"duration_minutes", 10}},
                                              {{"bank_id", b2}, {"duration_minutes", 20}}}}});
    const auto single = staff.exam(b1, {{"duration_minutes", 30}});
    Student s(staff.server, staff.student());

    // A used-up stage moves on to the next one with a fresh clock, no break.
    auto r = s.start(tokenOf(multi));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string msid = std::to_string(r.json().at("data").at("session_id").as_int64());
    // Eleven minutes are gone of the ten allowed for stage 1, so the next start must open stage 2
    // with its full 20 minutes.
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-11 minutes') WHERE id = " +
        msid);
    r = s.start(tokenOf(multi));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("data").at("current_stage_order").as_int64(), 2);
    EXPECT_EQ(r.json().at("data").at("stage_status"), "in_progress");
    EXPECT_GT(r.json().at("data").at("remaining_seconds").as_int64(), 20 * 60 - 10);
    // The last stage used up closes the session without a result.
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-21 minutes') WHERE id = " +
        msid);
    r = s.start(tokenOf(multi));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "durasi waktu pengerjaan ujian telah habis");

    r = s.start(tokenOf(single));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string sid = std::to_string(r.json().at("data").at("session_id").as_int64());
    staff.exec(
        "UPDATE exam_sessions SET stage_start_time = datetime('now', '-2 hours') WHERE id = " +
        sid);
    // A reload shows 0 instead of a negative number of seconds, although two hours have passed of
    // the 30 minutes.
    r = s.state(std::stoll(sid));
    EXPECT_EQ(r.json().at("data").at("remaining_seconds").as_int64(), 0);
    r = s.start(tokenOf(single));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "durasi waktu pengerjaan ujian telah habis");
    // The refused start is also what closes the session, so the refusal has a lasting effect.
    EXPECT_EQ(staff.one("SELECT status FROM exam_sessions WHERE id = " + sid), "completed");
    // Covers both sessions, the single-stage one and the multi-stage one: closing them because
    // time ran out stores no result for either.
    EXPECT_EQ(
        staff.one("SELECT COUNT(*) FROM results WHERE session_id IN (" + sid + "," + msid + ")"),
        "0");
}

// Six threads start the same exam for one student at nearly the same moment. Whatever the timing,
// one session may exist, and each reply must either carry its id or report the unique constraint.
TEST(StudentExam, RacingFirstStartsMakeOneSession) {
    Staff staff;
    const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}));
    Student s(staff.server, staff.student());
    constexpr int kRacers = 6;
    // Sized beforehand so that each thread writes to its own element and the vector doesn't grow;
    // no lock is needed. The index is captured by value because the loop goes on changing it.
    std::vector<HttpResponse> answers(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i)
        racers.emplace_back([&, i] {
            HttpClient c(staff.server.port());
            // Each thread has its own client but shares the login cookie, so the server sees one
            // student on several connections.
            c.cookie = s.c.cookie;
            answers[i] = c.PostJson("/api/student/exams/start",
                                    {{"token", tokenOf(exam)}, {"username", s.username}});
        });
    // The replies may be read only after all threads have ended, and the captured references stay
    // valid because the join comes before any check that could leave the test.
    for (auto& t : racers) t.join();

    const std::string examId = std::to_string(exam.at("id").as_int64());
    ASSERT_EQ(staff.one("SELECT COUNT(*) FROM exam_sessions WHERE exam_id = " + examId), "1");
    const std::string session = staff.one("SELECT id FROM exam_sessions WHERE exam_id = " + examId);
    for (const auto& r : answers) {
        // Both outcomes are correct. A thread that finds the session already there resumes it with
        // 200; one that tried to create it at the same time is stopped by the database and gets
        // 400.
        if (r.status == 200) {
            EXPECT_EQ(std::to_string(r.json().at("data").at("session_id").as_int64()), session);
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(message(r),
                      "gagal membuat sesi pengerjaan ujian: failed to create exam session: UNIQUE "
                      "constraint failed: exam_sessions.exam_id, exam_sessions.user_id");
        }
    }
}

TEST(StudentExam, ClientAddressTrustsOnlyConfiguredProxies) {
    // Loopback is a trusted proxy by default: its X-Forwarded-For names the client.
    {
        Staff staff;
        const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}));
        Student s(staff.server, staff.student());
        // The request is built by hand because the test needs to set its headers. The last entry
        // of X-Forwarded-For is loopback, itself on the proxy list, so the address to record is
        // the one before it, 10.1.2.3.
        auto r = s.c.Request(
            "POST", "/api/student/exams/start",
            json::serialize(json::object{{"token", tokenOf(exam)}, {"username", s.username}}),
            {{"Content-Type", "application/json"},
             {"X-Forwarded-For", "10.1.2.3, 127.0.0.1"},
             {"User-Agent", "UjiBrowser/1.0"}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(
            staff.one("SELECT ip_address || '|' || user_agent FROM exam_sessions WHERE id = " +
                      std::to_string(r.json().at("data").at("session_id").as_int64())),
            "10.1.2.3|UjiBrowser/1.0");
    }
    // Any other peer cannot write an address of its choosing: the connection's own address,
    // host and port, is recorded.
    auto server = ServerProcess::Start({{"TRUSTED_PROXIES", "10.9.9.9"}});
    Staff staff(*server);
    const auto exam = staff.exam(staff.bank({{"PG", kChoices, "A"}}));
    Student s(*server, staff.student());
    auto r = s.c.Request(
        "POST", "/api/student/exams/start",
        json::serialize(json::object{{"token", tokenOf(exam)}, {"username", s.username}}),
        {{"Content-Type", "application/json"}, {"X-Forwarded-For", "10.1.2.3"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string recorded =
        staff.one("SELECT ip_address FROM exam_sessions WHERE id = " +
                  std::to_string(r.json().at("data").at("session_id").as_int64()));
    const std::string host = "127.0.0.1:";
    ASSERT_EQ(recorded.rfind(host, 0), 0u) << recorded;
    const std::string port = recorded.substr(host.size());
    // The order matters: the text is known to be non-empty and all digits before std::stoi is
    // called, which would throw on text without a number. The range is 1 to 65535.
    EXPECT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
                std::stoi(port) > 0 && std::stoi(port) < 65536)
        << recorded;
}
