#pragma once
// The database the exam benchmarks work on: a fresh migrated SQLite file in a temporary
// directory, the repositories and the exam use case over it, and the 50-question bank of
// bench_questions.hpp in it. Set up and used from one thread; removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench_questions.hpp"
#include "config/config.hpp"
#include "database/migrate.hpp"
#include "repository/bank_repository.hpp"
#include "repository/exam_repository.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/exam_usecase.hpp"

namespace kavaro::bench {

struct ExamDb {
    std::filesystem::path dir;
    std::unique_ptr<database::Database> db;
    config::SecretSetting password{"BENCH_PASSWORD", "bench-password"};
    std::unique_ptr<repository::sqliteExamRepository> exams;
    std::unique_ptr<repository::sqliteBankRepository> banks;
    std::unique_ptr<repository::sqliteUserRepository> users;
    std::unique_ptr<repository::sqliteSettingsRepository> settings;
    std::unique_ptr<usecase::examUsecase> uc;
    std::int64_t bankId = 0;

    ExamDb() = default;
    ExamDb(const ExamDb&) = delete;
    ExamDb& operator=(const ExamDb&) = delete;
    ~ExamDb() {
        uc.reset();
        if (db) (void)db->close();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Creates it all under /tmp/<prefix>-XXXXXX. The empty text when everything is in place,
    // else what went wrong.
    std::string open(const std::string& prefix) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) return "no temporary directory";
        dir = tmpl;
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
        bankId = bank.ID;
        return {};
    }

    // An exam of that title on the bank, with both shuffles, that never runs out while
    // measuring.
    Result<repository::Exam> exam(std::string title) {
        usecase::CreateExamInput in;
        in.Title = std::move(title);
        in.BankID = bankId;
        in.DurationMinutes = 24 * 60;
        in.RandomizeQuestions = 1;
        in.RandomizeOptions = 1;
        return uc->schedules.CreateExam(in);
    }
};

}  // namespace kavaro::bench
