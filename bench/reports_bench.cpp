// Micro benchmarks of the staff reports on a full exam day: the results table of 3,000
// completed sessions (also filtered by a district, and as the download), the live monitoring
// list of 3,000 and of 4,000 sessions (and the changes of 20 of them since the poll before),
// and the item analysis of 1,000 completed sessions of 50 questions. The sessions are made
// through the exam use case itself (start, one save of all 50 answers, finish with grading)
// on a real SQLite file; the HTTP layer is left out, apart from the JSON text the routes
// would send, so the figures are server time.
//
//   cmake -DKAVARO_BENCH=ON .. && ninja kavaro_reports_bench && ./bench/kavaro_reports_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_exam_db.hpp"
#include "http/envelope.hpp"
#include "http/shared_answers.hpp"

using namespace kavaro;

namespace {

constexpr int kResultsSessions = 3000;
constexpr int kAnalysisSessions = 1000;

constexpr std::array<const char*, 10> kDistricts = {
    "Kota Semarang", "Kab. Semarang", "Kab. Banyumas", "Kota Surakarta", "Kab. Pati",
    "Kab. Magelang", "Kota Magelang", "Kab. Kudus",    "Kab. Tegal",     "Kota Tegal"};

// Two exams on one 50-question bank: 3,000 students finished exam A, the first 1,000 of them
// exam B too. Each student answers right with a chance of his own ability.
struct Reports : bench::ExamDb {
    std::int64_t examA = 0;
    std::int64_t examB = 0;
    std::string error;

    Reports() { error = setUp(); }

    std::string setUp() {
        if (auto e = open("kavaro-reports-bench"); !e.empty()) return e;
        auto stored = banks->GetQuestionsByBankID(bankId);
        if (!stored) return stored.error().message;

        std::vector<std::string> tokens;
        for (const char* title : {"Ujian Akhir Semester", "Ujian Tengah Semester"}) {
            auto exam = this->exam(title);
            if (!exam) return exam.error().message;
            (exam->Title == "Ujian Akhir Semester" ? examA : examB) = exam->ID;
            tokens.push_back(exam->Token);
        }

        std::vector<repository::User> students;
        for (int i = 0; i < kResultsSessions; ++i) {
            repository::User u;
            u.Username = fmt::format("nis{:05d}", i + 1);
            u.FullName = fmt::format("Siswa Benchmark {}", i + 1);
            u.Role = "student";
            u.ClassName = fmt::format("XII IPA {}", i % 8 + 1);
            u.School = fmt::format("SMA Negeri {}", i % 40 + 1);
            u.Cabang = kDistricts[static_cast<std::size_t>(i) % kDistricts.size()];
            u.PasswordHash = "unused";
            students.push_back(std::move(u));
        }
        std::string failed;
        if (auto r = users->BatchCreateStudents(students, &failed); !r)
            return failed + ": " + r.error().message;

        std::mt19937_64 rng(42);
        for (int i = 0; i < kResultsSessions; ++i) {
            const int ability = static_cast<int>(rng() % 80) + 10;
            for (int e = 0; e < (i < kAnalysisSessions ? 2 : 1); ++e) {
                auto started = uc->room.StartExam(tokens[static_cast<std::size_t>(e)],
                                                  students[static_cast<std::size_t>(i)].Username,
                                                  "10.0.0.1", "bench");
                if (!started) return started.error().message;
                std::vector<repository::StudentAnswerItem> answers;
                for (const auto& q : *stored)
                    answers.push_back(
                        {q.ID, bench::answerFor(q, static_cast<int>(rng() % 100) < ability)});
                if (auto r = uc->room.SaveAnswers(started->SessionID, answers); !r)
                    return r.error().message;
                if (auto r = uc->room.FinishExam(started->SessionID); !r) return r.error().message;
            }
        }
        return {};
    }
};

Reports& reports() {
    static Reports r;
    return r;
}

// The list as the route sends it: the rows' JSON in the envelope, serialised.
template <class Rows>
std::size_t sentBytes(const Rows& rows) {
    auto out = http::successBody();
    out.emplace("total", static_cast<std::int64_t>(rows.size()));
    out.emplace("data", repository::toJsonList(rows));
    return http::serializeJson(out).size();
}

template <class Fn>
void run(benchmark::State& state, Fn fn) {
    Reports& r = reports();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    for (auto _ : state) {
        if (auto e = fn(r); !e.empty()) return state.SkipWithError(e.c_str());
    }
}

void BM_ResultsListing3000(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetResults(r.examA, "");
        if (!rows) return rows.error().message;
        if (rows->size() != kResultsSessions) return "wrong row count";
        benchmark::DoNotOptimize(rows);
        return {};
    });
}
BENCHMARK(BM_ResultsListing3000)->Unit(benchmark::kMillisecond);

void BM_ResultsListing3000WithJson(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetResults(r.examA, "");
        if (!rows) return rows.error().message;
        benchmark::DoNotOptimize(sentBytes(*rows));
        return {};
    });
}
BENCHMARK(BM_ResultsListing3000WithJson)->Unit(benchmark::kMillisecond);

void BM_ResultsListingOneDistrict(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetResults(r.examA, "Kota Semarang");
        if (!rows) return rows.error().message;
        if (rows->size() != kResultsSessions / kDistricts.size()) return "wrong row count";
        return {};
    });
}
BENCHMARK(BM_ResultsListingOneDistrict)->Unit(benchmark::kMillisecond);

void BM_ResultsDownload3000(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto file = r.uc->reports.ExportResults(r.examA, "", usecase::FileFormat::CSV);
        if (!file) return file.error().message;
        benchmark::DoNotOptimize(file);
        return {};
    });
}
BENCHMARK(BM_ResultsDownload3000)->Unit(benchmark::kMillisecond);

void BM_ResultsWorkbook3000(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto file = r.uc->reports.ExportResults(r.examA, "", usecase::FileFormat::XLSX);
        if (!file) return file.error().message;
        benchmark::DoNotOptimize(file);
        return {};
    });
}
BENCHMARK(BM_ResultsWorkbook3000)->Unit(benchmark::kMillisecond);

void BM_Monitoring3000WithJson(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetMonitoring(r.examA, "");
        if (!rows) return rows.error().message;
        benchmark::DoNotOptimize(sentBytes(*rows));
        return {};
    });
}
BENCHMARK(BM_Monitoring3000WithJson)->Unit(benchmark::kMillisecond);

// What one poll costs the server when nothing is shared: the listing, its JSON and the gzip
// form that browsers accept (the level the route uses, and zlib's default for comparison).
void BM_Monitoring3000WithGzip(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    std::size_t plain = 0;
    std::size_t zipped = 0;
    run(state, [&](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetMonitoring(r.examA, "");
        if (!rows) return rows.error().message;
        auto out = http::successBody();
        out.emplace("total", static_cast<std::int64_t>(rows->size()));
        out.emplace("data", repository::toJsonList(*rows));
        const std::string body = http::serializeJson(out);
        plain = body.size();
        zipped = http::gzipBytes(body, level).size();
        return {};
    });
    state.counters["json_bytes"] = static_cast<double>(plain);
    state.counters["gzip_bytes"] = static_cast<double>(zipped);
}
BENCHMARK(BM_Monitoring3000WithGzip)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_MonitoringEveryExam4000WithJson(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto rows = r.uc->reports.GetMonitoring(0, "");
        if (!rows) return rows.error().message;
        benchmark::DoNotOptimize(sentBytes(*rows));
        return {};
    });
}
BENCHMARK(BM_MonitoringEveryExam4000WithJson)->Unit(benchmark::kMillisecond);

// A poll that sends back the version of the poll before, 5 s ago: 20 of the 3,000 sessions
// changed meanwhile (a violation each). The route sends only those, with their JSON.
void BM_MonitoringChangesOf3000(benchmark::State& state) {
    static std::optional<std::int64_t> since;
    std::size_t bytes = 0;
    run(state, [&](Reports& r) -> std::string {
        if (!since) {
            auto before = r.uc->reports.GetMonitoringChanges(r.examA, "", std::nullopt);
            if (!before) return before.error().message;
            since = before->Version;
            for (std::size_t i = 0; i < 20; ++i)
                if (auto v = r.exams->RecordViolation(before->Sessions[i * 100].SessionID,
                                                      "tab_switch", "", 1000);
                    !v)
                    return v.error().message;
        }
        auto changes = r.uc->reports.GetMonitoringChanges(r.examA, "", since);
        if (!changes) return changes.error().message;
        if (changes->Full || changes->Sessions.size() != 20) return "wrong changes";
        bytes = sentBytes(changes->Sessions);
        return {};
    });
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MonitoringChangesOf3000)->Unit(benchmark::kMillisecond);

void BM_ItemAnalysis1000x50(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto report = r.uc->reports.GetItemAnalysis(r.examB);
        if (!report) return report.error().message;
        if (report->Summary.TotalParticipants != kAnalysisSessions) return "wrong participants";
        benchmark::DoNotOptimize(report);
        return {};
    });
}
BENCHMARK(BM_ItemAnalysis1000x50)->Unit(benchmark::kMillisecond);

void BM_ItemAnalysis1000x50WithJson(benchmark::State& state) {
    run(state, [](Reports& r) -> std::string {
        auto report = r.uc->reports.GetItemAnalysis(r.examB);
        if (!report) return report.error().message;
        benchmark::DoNotOptimize(http::serializeJson(usecase::toJson(*report)).size());
        return {};
    });
}
BENCHMARK(BM_ItemAnalysis1000x50WithJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
