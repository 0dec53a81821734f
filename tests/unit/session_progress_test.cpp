// The progress rows the monitoring lists read: after every kind of write of an exam day they
// hold what counting the answers and violations gives, and a file from before them gets
// them at the next start.
#include "database/session_progress.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "database/migrate.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query with `columns` columns, as texts.
Rows rowsOf(database::Database& db, const std::string& sql, int columns) {
    // The lambda returns copies of the texts, so nothing in the result depends on the query after
    // the read has ended.
    auto rows = db.read([&](database::Conn& c) -> Result<Rows> {
        auto q = c.query(sql);
        if (!q) return std::unexpected(q.error());
        Rows out;
        while (q->next()) {
            auto& row = out.emplace_back();
            for (int i = 0; i < columns; ++i) row.push_back(q->text(i));
        }
        // next() also ends the loop on a failure, so without this check a broken query would look
        // like a short list.
        if (q->error()) return std::unexpected(*q->error());
        return out;
    });
    EXPECT_TRUE(rows.has_value()) << sql;
    // The expectation above does not stop the test, so a failed read continues with an empty list.
    return rows.value_or(Rows{});
}

// What the lists counted before the progress rows: every session, by aggregating.
constexpr const char* kAggregate =
    "SELECT s.id, s.exam_id, s.user_id, "
    "(SELECT COUNT(*) FROM student_answers sa WHERE sa.session_id = s.id "
    "AND TRIM(sa.selected_answer) NOT IN ('', '{}', '[]')), "
    "(SELECT COUNT(*) FROM session_violations sv WHERE sv.session_id = s.id), "
    "s.status, s.current_stage_order, s.stage_status FROM exam_sessions s ORDER BY s.id";
// The columns stand in the same order as in kAggregate, and both are sorted by session, because
// the tests compare the two lists row by row as texts. Removed rows are left out since their
// sessions no longer exist to be counted.
constexpr const char* kProgress =
    "SELECT session_id, exam_id, user_id, answered_count, violations_count, status, "
    "current_stage_order, stage_status FROM session_progress WHERE removed = 0 "
    "ORDER BY session_id";

// Reads the version that each change of the progress rows raises. A failed read is reported and
// gives -1.
std::int64_t clockOf(database::Database& db) {
    auto v = db.read([](database::Conn& c) { return database::progress::readClock(c); });
    EXPECT_TRUE(v.has_value());
    return v ? v->Version : -1;
}

// A migrated database in a directory of its own, deleted again at the end of the test.
struct Day {
    fs::path dir;
    std::unique_ptr<database::Database> db;
    config::SecretSetting password{"TEST_PASSWORD", "test-password"};

    Day() {
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process share the path, so what an earlier one left is removed first.
        dir = fs::temp_directory_path() / ("kavaro-progress-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = database::InitDB((dir / "t.db").string(), 5000);
        EXPECT_TRUE(opened.has_value());
        db = std::move(*opened);
        migrate();
    }
    ~Day() {
        // The database is closed before its files are deleted.
        db.reset();
        fs::remove_all(dir);
    }
    // Also called by a test to act as a later start on the same file. The failed assertion leaves
    // only this function, not the test that called it.
    void migrate() {
        auto m = database::Migrate(*db, database::kSchemaSQL, password, password, password);
        ASSERT_TRUE(m.has_value()) << m.error().message;
    }
};

}  // namespace

// Drives the repositories through an exam day and compares the stored rows with a fresh count
// after each step. A write that forgets to update its row is then named by the step that made it.
TEST(SessionProgress, EveryWriteKeepsTheRowsEqualToTheCounts) {
    Day day;
    repository::sqliteExamRepository exams(*day.db);
    repository::sqliteBankRepository banks(*day.db);
    repository::sqliteUserRepository users(*day.db);

    repository::QuestionBank bank;
    bank.Code = "PROG";
    bank.Title = "Bank";
    // Creating fills in the ID, which the questions and the exam below refer to.
    ASSERT_TRUE(banks.CreateBank(bank));
    std::vector<std::int64_t> q;
    for (int i = 0; i < 3; ++i) {
        repository::Question item;
        item.BankID = bank.ID;
        item.QuestionText = "Soal " + std::to_string(i);
        item.QuestionType = "multiple_choice";
        item.CorrectAnswer = "A";
        ASSERT_TRUE(banks.CreateQuestion(item));
        q.push_back(item.ID);
    }
    repository::Exam exam;
    exam.BankID = bank.ID;
    exam.Title = "Ujian";
    exam.Token = "PROG01";
    exam.DurationMinutes = 60;
    ASSERT_TRUE(exams.CreateExam(exam));
    // The sessions get their size now because the first step assigns them by index, while the
    // students are appended as they are created.
    std::vector<std::int64_t> student, session(3);
    for (int i = 0; i < 3; ++i) {
        repository::User u;
        u.Username = "progress_" + std::to_string(i);
        u.FullName = u.Username;
        u.Role = "student";
        u.PasswordHash = "unused";
        ASSERT_TRUE(users.Create(u));
        student.push_back(u.ID);
    }
    // A failed assertion in here leaves just the lambda, so the loop over the steps has to look
    // for it afterwards.
    auto save = [&](int who, std::vector<repository::StudentAnswerItem> answers) {
        auto r = exams.SaveAnswersIfOpen(session[who], answers);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        ASSERT_EQ(*r, repository::SaveOutcome::Saved);
    };
    auto violate = [&](int who) {
        ASSERT_TRUE(exams.RecordViolation(session[who], "tab_switch", "", 100));
    };
    // A fixed grade, since this test is about the progress rows and not about scoring.
    const repository::SessionGrader grade = [](const repository::AnswerMap&,
                                               const repository::HandScoreMap&) {
        repository::SessionGrade g;
        g.TotalScore = 1;
        g.MaxScore = 3;
        return g;
    };

    // Each step of an exam day, in order; after each, the rows must equal the counts.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"start",
         [&] {
             // The ids stored here are used by all later steps, so this one has to come first.
             for (int i = 0; i < 3; ++i) {
                 repository::ExamSession s;
                 s.ExamID = exam.ID;
                 s.UserID = student[i];
                 s.TokenUsed = exam.Token;
                 ASSERT_TRUE(exams.CreateSession(s));
                 session[i] = s.ID;
             }
         }},
        {"blank and cleared answers do not count",
         [&] {
             // One of the three counts: "A" does, while "" and "{}" are treated as no answer.
             // Session 0 stands at 1.
             save(0, {{q[0], "A"}, {q[1], ""}, {q[2], "{}"}});
         }},
        {"a blank answer given",
         [&] {
             // The blank answer to q1 becomes a given one, so the count rises to 2 without a new
             // question being answered.
             save(0, {{q[1], "B"}});
         }},
        {"a given answer cleared",
         [&] {
             // Spaces are trimmed before the comparison, so this clears q0 and the count falls
             // back to 1.
             save(0, {{q[0], "  "}});
         }},
        {"an emptied list and a choice",
         [&] {
             // An emptied list is no answer either, so session 1 counts only "C".
             save(1, {{q[0], "[]"}, {q[1], "C"}});
         }},
        {"violations",
         [&] {
             // Different numbers for two sessions, 2 and 1, show that a violation is counted for
             // its own session.
             violate(1);
             violate(1);
             violate(0);
         }},
        {"a break and the next stage",
         [&] {
             // Both calls change the stage columns, which are part of the compared rows: first the
             // move to stage 2 with a break, then its start.
             ASSERT_TRUE(exams.AdvanceSessionStage(session[1], 2, "break"));
             ASSERT_TRUE(exams.ActivateNextStage(session[1]));
         }},
        {"finish and grade",
         [&] {
             // Grading after the finish must leave the row in step with the session's status.
             ASSERT_TRUE(exams.FinishSession(session[0]));
             ASSERT_TRUE(exams.GradeSession(session[0], repository::GradeWhen::Always, grade));
         }},
        {"a deleted question takes its answers", [&] { ASSERT_TRUE(banks.DeleteQuestion(q[1])); }},
        {"reset", [&] { ASSERT_TRUE(exams.ResetSession(session[2], false)); }},
        {"a deleted student takes his session", [&] { ASSERT_TRUE(users.Delete(student[1])); }},
    };
    // Taken before the first step, so that this step also has to raise the clock.
    std::int64_t version = clockOf(*day.db);
    for (const auto& [name, step] : steps) {
        step();
        // Stops at the first step that could not be carried out, as the later ones build on it and
        // would only add misleading failures.
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(rowsOf(*day.db, kProgress, 8), rowsOf(*day.db, kAggregate, 8)) << name;
        const std::int64_t now = clockOf(*day.db);
        // The clock must rise strictly at each step, or a poller that asks for changes since its
        // last version would miss this one.
        EXPECT_GT(now, version) << name;
        version = now;
    }
    // The reset and deleted sessions stay behind as removed, for the pollers to learn it.
    EXPECT_EQ(rowsOf(*day.db,
                     "SELECT session_id FROM session_progress WHERE removed = 1 "
                     "ORDER BY session_id",
                     1),
              (Rows{{std::to_string(session[1])}, {std::to_string(session[2])}}));
    // The answered count of the finished session: q0 cleared, q1 deleted, q2 "{}".
    EXPECT_EQ(rowsOf(*day.db,
                     "SELECT answered_count, violations_count, status FROM "
                     "session_progress WHERE session_id = " +
                         std::to_string(session[0]),
                     3),
              (Rows{{"0", "1", "completed"}}));

    // Session 0 is the last one still listed, so deleting its exam must leave no row that is not
    // marked as removed.
    ASSERT_TRUE(exams.DeleteExam(exam.ID));
    EXPECT_TRUE(rowsOf(*day.db, kProgress, 8).empty());
}

// Builds a database without progress tables but with sessions, answers and violations, then
// migrates it and expects the rows to be filled from those.
TEST(SessionProgress, AFileFromBeforeTheRowsGetsThemAtTheNextStart) {
    Day day;
    // An exam day written before the progress rows existed, straight into the tables.
    auto written = day.db->write([](database::Conn& c) {
        // The two tables are dropped because the fixture has already migrated. Session 1 has one
        // answer that counts, "A", as the space and the NULL do not. Session 2 has two, "B" and
        // the list with an entry, and two violations. Its first session has no violations, so a
        // zero must be filled in as well.
        return c.execScript(
            "DROP TABLE session_progress; DROP TABLE progress_clock;"
            "INSERT INTO question_banks (id, code, title, created_by) VALUES (1, 'B', 'B', 1);"
            "INSERT INTO questions (id, bank_id, question_text, correct_answer) VALUES "
            "  (1, 1, 'a', 'A'), (2, 1, 'b', 'A'), (3, 1, 'c', 'A');"
            "INSERT INTO exams (id, bank_id, title, token) VALUES (1, 1, 'Ujian', 'ABCDEF');"
            "INSERT INTO users (id, username, password_hash, full_name, role) VALUES "
            "  (901, 's1', 'x', 'S1', 'student'), (902, 's2', 'x', 'S2', 'student');"
            "INSERT INTO exam_sessions (id, exam_id, user_id, token_used, status) VALUES "
            "  (1, 1, 901, 'ABCDEF', 'in_progress'), (2, 1, 902, 'ABCDEF', 'completed');"
            "INSERT INTO student_answers (session_id, question_id, selected_answer) VALUES "
            "  (1, 1, 'A'), (1, 2, ' '), (1, 3, NULL), (2, 1, 'B'), (2, 2, '[\"x\"]');"
            "INSERT INTO session_violations (session_id, violation_type) VALUES "
            "  (2, 'tab_switch'), (2, 'window_blur');");
    });
    ASSERT_TRUE(written.has_value()) << written.error().message;

    day.migrate();
    EXPECT_EQ(rowsOf(*day.db, kProgress, 8), rowsOf(*day.db, kAggregate, 8));
    // Checked against fixed numbers too, so the test does not rest on the aggregate query alone.
    // Removed rows are not filtered out here, so the fill may not produce any.
    EXPECT_EQ(rowsOf(*day.db,
                     "SELECT answered_count, violations_count FROM session_progress "
                     "ORDER BY session_id",
                     2),
              (Rows{{"1", "0"}, {"2", "2"}}));
    // A second start changes nothing, not even the clock.
    const std::int64_t version = clockOf(*day.db);
    // Filling the rows counts as a change, so the clock has moved from its start.
    EXPECT_GT(version, 0);
    // The rows exist now, so this start must find nothing to fill. Raising the clock anyway would
    // make pollers fetch unchanged rows after every restart.
    day.migrate();
    EXPECT_EQ(clockOf(*day.db), version);
}
