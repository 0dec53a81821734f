// Micro benchmarks of the student exam flow's hot paths: preparing a 50-question set, an
// exam start (the resume every reload makes) on a 50-question bank, an answer batch, and
// grading a 50-question session. The database is a real SQLite file in a temp directory;
// the HTTP layer is left out, so the figures are server time.
//
//   cmake -DKAVARO_BENCH=ON .. && ninja kavaro_exam_bench && ./bench/kavaro_exam_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_questions.hpp"
#include "config/config.hpp"
#include "database/migrate.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/exam_usecase.hpp"
#include "usecase/question_prep.hpp"

using namespace kavaro;
using kavaro::bench::answerFor;
using kavaro::bench::mixedQuestions;

namespace {

// One database with a 50-question bank, an exam, a student and a started session.
struct Flow {
    std::filesystem::path dir;
    std::unique_ptr<database::Database> db;
    config::SecretSetting password{"BENCH_PASSWORD", "bench-password"};
    std::unique_ptr<repository::sqliteExamRepository> exams;
    std::unique_ptr<repository::sqliteBankRepository> banks;
    std::unique_ptr<repository::sqliteUserRepository> users;
    std::unique_ptr<repository::sqliteSettingsRepository> settings;
    std::unique_ptr<usecase::examUsecase> uc;
    std::string token;
    std::string username = "bench_siswa";
    std::int64_t sessionId = 0;
    std::vector<repository::StudentAnswerItem> answers;
    std::string error;

    Flow() { error = setUp(); }
    ~Flow() {
        uc.reset();
        if (db) (void)db->close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The empty text when everything is in place, else what went wrong.
    std::string setUp() {
        char tmpl[] = "/tmp/kavaro-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        auto opened = database::InitDB((dir / "bench.db").string(), 5000);
        if (!opened) return opened.error().message;
        db = std::move(*opened);
        if (auto m = database::Migrate(*db, database::kSchemaSQL, password, password, password); !m)
            return m.error().message;
        exams = std::make_unique<repository::sqliteExamRepository>(*db);
        banks = std::make_unique<repository::sqliteBankRepository>(*db);
        users = std::make_unique<repository::sqliteUserRepository>(*db);
        settings = std::make_unique<repository::sqliteSettingsRepository>(*db);
        uc = std::make_unique<usecase::examUsecase>(*exams, *exams, *banks, *users, *settings,
                                                    password);

        repository::QuestionBank bank;
        bank.Code = "BENCH";
        bank.Title = "Bank Benchmark";
        if (auto r = banks->CreateBank(bank); !r) return r.error().message;
        if (auto r = banks->CreateQuestionsBatch(bank.ID, mixedQuestions()); !r)
            return r.error().message;
        usecase::CreateExamInput in;
        in.Title = "Ujian Benchmark";
        in.BankID = bank.ID;
        in.DurationMinutes = 24 * 60;  // never runs out while measuring
        in.RandomizeQuestions = 1;
        in.RandomizeOptions = 1;
        auto exam = uc->CreateExam(in);
        if (!exam) return exam.error().message;
        token = exam->Token;
        repository::User student;
        student.Username = username;
        student.FullName = "Siswa Benchmark";
        student.Role = "student";
        student.ClassName = "XII IPA 1";
        student.PasswordHash = "unused";
        if (auto r = users->Create(student); !r) return r.error().message;
        auto started = uc->StartExam(token, username, "127.0.0.1", "bench");
        if (!started) return started.error().message;
        sessionId = started->SessionID;
        auto stored = banks->GetQuestionsByBankID(bank.ID);
        if (!stored) return stored.error().message;
        for (int i = 0; i < static_cast<int>(stored->size()); ++i)
            answers.push_back({(*stored)[i].ID, answerFor((*stored)[i], i)});
        if (auto r = uc->SaveAnswers(sessionId, answers); !r) return r.error().message;
        return {};
    }
};

Flow& flow() {
    static Flow f;
    return f;
}

void BM_PrepareStudentQuestions(benchmark::State& state) {
    const auto questions = mixedQuestions();
    repository::Exam exam;
    exam.RandomizeQuestions = 1;
    exam.RandomizeOptions = 1;
    std::int64_t session = 1;
    for (auto _ : state) {
        auto prepared = usecase::prepareStudentQuestions(session++, exam, questions);
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(BM_PrepareStudentQuestions);

// The exam start of a running session: token, window, account, session, questions, shuffles.
void BM_StartExamResume(benchmark::State& state) {
    Flow& f = flow();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        auto r = f.uc->StartExam(f.token, f.username, "127.0.0.1", "bench");
        if (!r) return state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_StartExamResume)->Unit(benchmark::kMicrosecond);

// The exam room's periodic save: a batch of 5 changed answers in one transaction.
void BM_SaveAnswerBatch(benchmark::State& state) {
    Flow& f = flow();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const std::vector<repository::StudentAnswerItem> batch(f.answers.begin(),
                                                           f.answers.begin() + 5);
    for (auto _ : state) {
        if (auto r = f.uc->SaveAnswers(f.sessionId, batch); !r)
            return state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_SaveAnswerBatch)->Unit(benchmark::kMicrosecond);

void BM_GradeAndSaveResult(benchmark::State& state) {
    Flow& f = flow();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        auto r = f.uc->GradeAndSaveResult(f.sessionId);
        if (!r) return state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GradeAndSaveResult)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
