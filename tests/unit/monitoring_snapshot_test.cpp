// The proctor's pane reads its sessions and the students without one at one moment: a student
// who starts while the pane is being read is counted once, never in both lists nor in neither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "config/config.hpp"
#include "database/migrate.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/exam_usecase.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

// The real report reads, with a student starting the exam before each of them: whatever the
// pane reads, a student starts in between.
struct StartsBetweenReads : repository::ExamResultsReader {
    // Held by reference, so the wrapped reader must outlive this object.
    repository::ExamResultsReader& real;
    std::function<void()> startOne;
    StartsBetweenReads(repository::ExamResultsReader& r, std::function<void()> f)
        : real(r), startOne(std::move(f)) {}

    // Like the other overrides, this lets one student start and then forwards the call unchanged.
    // Two reads in a row therefore see different data, which exposes any result pieced together
    // from both.
    Result<std::vector<std::int64_t>> SessionsToGrade(std::int64_t examId) override {
        startOne();
        return real.SessionsToGrade(examId);
    }
    Result<std::vector<repository::ExamResultRow>> ListResults(
        const repository::ReportFilter& f) override {
        startOne();
        return real.ListResults(f);
    }
    Result<std::vector<repository::MonitoringSessionItem>> ListMonitoring(
        const repository::ReportFilter& f) override {
        startOne();
        return real.ListMonitoring(f);
    }
    Result<repository::MonitoringChanges> ListMonitoringChanges(
        const repository::ReportFilter& f, std::optional<std::int64_t> since) override {
        startOne();
        return real.ListMonitoringChanges(f, since);
    }
    Result<std::map<std::int64_t, std::vector<std::int64_t>>> UnscoredAnswers(
        std::int64_t examId, const std::vector<std::int64_t>& questionIds) override {
        startOne();
        return real.UnscoredAnswers(examId, questionIds);
    }
    // The start comes before this call, not during it, so it cannot split what one call returns;
    // only a pane assembled from several calls would be torn.
    Result<repository::PaneRead> ReadMonitoringPane(const repository::ReportFilter& f) override {
        startOne();
        return real.ReadMonitoringPane(f);
    }
    Result<std::optional<repository::SessionSheetRead>> ReadSessionSheet(
        std::int64_t sessionId) override {
        startOne();
        return real.ReadSessionSheet(sessionId);
    }
    Result<repository::AnalysisRead> ReadAnalysis(std::int64_t examId) override {
        startOne();
        return real.ReadAnalysis(examId);
    }
};

TEST(MonitoringSnapshot, AStudentWhoStartsDuringTheReadIsCountedOnce) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("kavaro-pane-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The database and everything that refers to it live in this inner block, so they are
        // destroyed before the directory is removed at the end.
        auto db = database::InitDB((dir / "t.db").string(), 5000);
        ASSERT_TRUE(db.has_value()) << db.error().message;
        config::SecretSetting password{"TEST_PASSWORD", "test-password"};
        ASSERT_TRUE(database::Migrate(**db, database::kSchemaSQL, password, password, password));
        repository::sqliteExamRepository exams(**db);
        repository::sqliteBankRepository banks(**db);
        repository::sqliteUserRepository users(**db);
        repository::sqliteSettingsRepository settings(**db);

        repository::QuestionBank bank;
        bank.Code = "PANE";
        bank.Title = "Bank Pantau";
        ASSERT_TRUE(banks.CreateBank(bank));
        repository::Question q;
        q.QuestionText = "Soal";
        q.QuestionType = "PG";
        q.CorrectAnswer = "A";
        ASSERT_TRUE(banks.CreateQuestionsBatch(bank.ID, {q}));

        std::vector<std::int64_t> waiting;  // students who will start, one per read
        // Four students allow two starts in each of the two rounds, enough for a pane that made
        // two separate reads.
        for (int i = 0; i < 4; ++i) {
            repository::User u;
            u.Username = "pane_siswa" + std::to_string(i);
            u.FullName = u.Username;
            u.Role = "student";
            u.PasswordHash = "unused";
            ASSERT_TRUE(users.Create(u));
            waiting.push_back(u.ID);
        }
        // The callback captures this by reference and does nothing while it is 0, so reads made
        // during setup start nobody.
        std::int64_t examId = 0;
        StartsBetweenReads reports(exams, [&] {
            if (waiting.empty() || examId == 0) return;
            repository::ExamSession s;
            s.ExamID = examId;
            s.UserID = waiting.back();
            s.TokenUsed = "PANE01";
            waiting.pop_back();
            // ASSERT_TRUE returns only from the lambda: a failed insert marks the test as failed,
            // but the read that triggered it still goes on.
            ASSERT_TRUE(exams.CreateSession(s));
        });
        // The wrapper takes the place of the report reader, while exams itself is passed for the
        // other exam work. Passing exams twice would bypass the injected starts.
        usecase::examUsecase uc(exams, reports, banks, users, settings, password);
        usecase::CreateExamInput in;
        in.Title = "Ujian Pantau";
        in.BankID = bank.ID;
        auto exam = uc.schedules.CreateExam(in);
        ASSERT_TRUE(exam.has_value()) << exam.error().message;
        // Counted once, before anyone starts. Starting an exam does not change who is a student,
        // so the same total holds for both rounds.
        const auto students = users.CountStudents();
        ASSERT_TRUE(students.has_value());

        examId = exam->ID;
        usecase::MonitoringPaneQuery query;
        query.ExamID = examId;
        // The second round begins with sessions left by the first, so a start is also tried
        // against a pane that already has rows.
        for (int round = 0; round < 2; ++round) {
            auto pane = uc.reports.GetMonitoringPane(query);
            ASSERT_TRUE(pane.has_value()) << pane.error().message;
            std::set<std::int64_t> seen;
            // The set catches both kinds of error: insert reports false for a student already
            // seen, which means a place in both lists, and a size below the student count means
            // someone is in neither.
            for (const auto& r : pane->Sessions) seen.insert(r.Item.UserID);
            for (const auto& w : pane->NotStarted)
                EXPECT_TRUE(seen.insert(w.UserID).second) << "counted twice: " << w.UserID;
            EXPECT_EQ(static_cast<std::int64_t>(seen.size()), *students) << "round " << round;
        }
        // Keeps the test from passing without any interleaving: at least one start per round
        // leaves at most 4 - 2 = 2 students waiting.
        EXPECT_LE(waiting.size(), 2u);  // students did start while the pane was read
    }
    fs::remove_all(dir);
}

}  // namespace
