// The pure pieces of the results reports: working time, the results download byte for byte,
// download names and their Content-Disposition, and which questions count.
#include "usecase/reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/download.hpp"
#include "scoped_tz.hpp"
#include "usecase/exam_usecase.hpp"

namespace kavaro::usecase {
namespace {

using testing::ScopedTZ;

// 2026-12-15T01:00:00Z: 08:00 in the server's zone below (UTC+7).
constexpr std::int64_t kStart = 1797296400;

TEST(Reports, FormatDuration) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {45 * 60 + 30, "45 Menit 30 Detik"}, {59, "59 Detik"}, {0, "0 Detik"}, {-5, "0 Detik"},
        {90 * 60, "90 Menit 0 Detik"},
    };
    for (auto [seconds, want] : cases) EXPECT_EQ(formatDuration(seconds), want) << seconds;
}

repository::ExamResultRow row(std::string username, std::string name, bool graded) {
    repository::ExamResultRow r;
    r.ResultID = graded ? 9 : 0;
    r.Username = std::move(username);
    r.FullName = std::move(name);
    r.ClassName = "XII IPA 1";
    r.ExamTitle = "Ujian Akhir";
    r.CorrectCount = 25;
    r.IncorrectCount = 15;
    r.TotalQuestions = 40;
    r.TotalScore = graded ? 25 : 0;
    r.MaxScore = 40;
    r.Percentage = graded ? 62.5 : 0;
    r.StartTime = timeutil::fromUnix(kStart);
    r.EndTime = timeutil::fromUnix(kStart + 45 * 60 + 30);
    r.GradedAt = timeutil::fromUnix(kStart + 46 * 60);
    r.DurationSpent = "45 Menit 30 Detik";
    return r;
}

// Times in the server's zone; free text that would start a formula shows as text; the
// numbers stay numbers; a row without a result says so instead of "BELUM LULUS".
TEST(Reports, ResultsCsvBytes) {
    ScopedTZ tz("WIB-7");
    std::vector<repository::ExamResultRow> rows;
    rows.push_back(row("=HYPERLINK(\"http://x\")", "Budi, S.", true));
    rows.back().School = "SMAN 1";
    rows.back().Cabang = "Kota Semarang";
    rows.back().Passed = 0;
    rows.push_back(row("1002", " Ani", false));
    rows.back().School = "@SMA";
    rows.back().ClassName = "-A";
    rows.back().Cabang = "\rKab. Pati";
    EXPECT_EQ(resultsCsv(rows),
              "\xEF\xBB\xBFNo,NIS / Username,Nama Lengkap,Kelas,Sekolah,Kabupaten / Kota,Judul "
              "Ujian,Benar,Salah,Total Soal,Skor Perolehan,Skor Maksimal,Nilai Akhir,Status "
              "Kelulusan,Waktu Mulai,Waktu Selesai,Lama Pengerjaan,Waktu Penilaian\n"
              "1,\"'=HYPERLINK(\"\"http://x\"\")\",\"Budi, S.\",XII IPA 1,SMAN 1,Kota Semarang,"
              "Ujian Akhir,25,15,40,25.00,40.00,62.50,BELUM LULUS,15-12-2026 08:00,"
              "15-12-2026 08:45,45 Menit 30 Detik,15-12-2026 08:46\n"
              "2,1002,\" Ani\",'-A,'@SMA,\"'\rKab. Pati\",Ujian Akhir,25,15,40,0.00,40.00,0.00,"
              "BELUM DINILAI,15-12-2026 08:00,15-12-2026 08:45,45 Menit 30 Detik,-\n");

    // No school or district: "-" (written as it is, not as guarded text).
    rows.resize(1);
    rows[0].School.clear();
    rows[0].Cabang.clear();
    const std::string csv = resultsCsv(rows);
    EXPECT_NE(csv.find("\"Budi, S.\",XII IPA 1,-,-,Ujian Akhir,"), std::string::npos) << csv;

    // Over exams with essays, a last column counts the essays still waiting.
    rows[0].EssaysPending = 2;
    const std::string withEssays = resultsCsv(rows, true);
    EXPECT_NE(withEssays.find(",Waktu Penilaian,Esai Belum Dinilai\n"), std::string::npos);
    EXPECT_TRUE(withEssays.ends_with(",15-12-2026 08:46,2\n")) << withEssays;
}

TEST(Reports, DownloadNameAndDisposition) {
    ScopedTZ tz("WIB-7");
    EXPECT_EQ(downloadName("Rekap_Nilai", "Ujian Akhir Semester", timeutil::fromUnix(kStart + 5)),
              "Rekap_Nilai_Ujian_Akhir_Semester_20261215_080005.csv");

    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Rekap_Nilai_Ujian_20261215_080005.csv",
         "attachment; filename=\"Rekap_Nilai_Ujian_20261215_080005.csv\"; "
         "filename*=UTF-8''Rekap_Nilai_Ujian_20261215_080005.csv"},
        // CR/LF cannot start a header; "/" and "\" cannot reach a path; quotes stay inside.
        {"A/B\\C\r\nSet-Cookie: x \xC3\xA9\"y.csv",
         "attachment; filename=\"A_B_C__Set-Cookie__x___y.csv\"; "
         "filename*=UTF-8''A_B_C__Set-Cookie%3A%20x%20%C3%A9%22y.csv"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(http::contentDisposition(name), want);
}

repository::ExamStage stage(std::int64_t bank, const char* type) {
    repository::ExamStage s;
    s.BankID = bank;
    s.StageType = type;
    return s;
}

// The one rule for which questions count, used by grading, the counts, the answer sheet, the
// item analysis and the monitoring totals.
TEST(Reports, CountedBanks) {
    struct Case {
        const char* name;
        std::int64_t multistage;
        std::vector<repository::ExamStage> stages;
        std::vector<std::int64_t> banks;
        bool keyedOnly;
    } cases[] = {
        {"single stage: the exam's bank, keyed or not", 0, {}, {1}, false},
        {"single stage ignores stages", 0, {stage(5, "main")}, {1}, false},
        {"multi-stage without stages: the exam's bank", 1, {}, {1}, false},
        {"practice and main: the main stage only",
         1,
         {stage(2, "practice"), stage(3, "main"), stage(4, "survey")},
         {3},
         true},
        {"two main stages", 1, {stage(3, "main"), stage(6, "main")}, {3, 6}, true},
        {"no main stage: every stage", 1, {stage(2, "practice"), stage(4, "survey")}, {2, 4}, true},
    };
    for (const auto& c : cases) {
        repository::Exam exam;
        exam.BankID = 1;
        exam.IsMultistage = c.multistage;
        exam.Stages = c.stages;
        const CountedBanks got = countedBanks(exam);
        EXPECT_EQ(got.BankIDs, c.banks) << c.name;
        EXPECT_EQ(got.KeyedOnly, c.keyedOnly) << c.name;
    }
}

}  // namespace
}  // namespace kavaro::usecase
