// Micro benchmarks of the student exam flow's hot paths: preparing a 50-question set, an
// exam start (the resume every reload makes) on a 50-question bank, an answer batch, and
// grading a 50-question session. The database is a real SQLite file in a temp directory;
// the HTTP layer is left out, so the figures are server time.
//
//   cmake -DKAVARO_BENCH=ON .. && ninja kavaro_exam_bench && ./bench/kavaro_exam_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_exam_db.hpp"
#include "usecase/question_prep.hpp"

using namespace kavaro;
using kavaro::bench::answerFor;
using kavaro::bench::mixedQuestions;

namespace {

// One database with a 50-question bank, an exam, a student and a started session.
struct Flow : bench::ExamDb {
    std::string token;
    std::string username = "bench_siswa";
    std::int64_t sessionId = 0;
    std::vector<repository::StudentAnswerItem> answers;
    std::string error;

    Flow() { error = setUp(); }

    // The empty text when everything is in place, else what went wrong.
    std::string setUp() {
        if (auto e = open("kavaro-bench"); !e.empty()) return e;
        auto exam = this->exam("Ujian Benchmark");
        if (!exam) return exam.error().message;
        token = exam->Token;
        repository::User student;
        student.Username = username;
        student.FullName = "Siswa Benchmark";
        student.Role = "student";
        student.ClassName = "XII IPA 1";
        student.PasswordHash = "unused";
        if (auto r = users->Create(student); !r) return r.error().message;
        auto started = uc->room.StartExam(token, username, "127.0.0.1", "bench");
        if (!started) return started.error().message;
        sessionId = started->SessionID;
        auto stored = banks->GetQuestionsByBankID(bankId);
        if (!stored) return stored.error().message;
        for (int i = 0; i < static_cast<int>(stored->size()); ++i)
            answers.push_back({(*stored)[i].ID, answerFor((*stored)[i], i)});
        if (auto r = uc->room.SaveAnswers(sessionId, answers); !r) return r.error().message;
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
        auto r = f.uc->room.StartExam(f.token, f.username, "127.0.0.1", "bench");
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
        if (auto r = f.uc->room.SaveAnswers(f.sessionId, batch); !r)
            return state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_SaveAnswerBatch)->Unit(benchmark::kMicrosecond);

void BM_GradeAndSaveResult(benchmark::State& state) {
    Flow& f = flow();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        auto r = f.uc->grading.GradeAndSaveResult(f.sessionId);
        if (!r) return state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_GradeAndSaveResult)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
