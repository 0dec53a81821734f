// The item analysis of one exam and its download: the reads, then the pure analysis.
#include "usecase/reports_usecase.hpp"

namespace kavaro::usecase {

// Checks the exam, reads everything the analysis needs, fills in scores for ungraded sessions and
// hands it all to analyseItems. Any failed read ends the call with its error.
Result<ExamItemAnalysisResponse> reportsUsecase::GetItemAnalysis(std::int64_t examId) {
    if (examId <= 0) return fail("pilih ujian terlebih dahulu untuk melihat analisis butir soal");
    auto exam = exams_.GetExamByID(examId);
    if (!exam) return wrap("gagal membaca jadwal ujian: ", exam.error());
    // The read can succeed and still find no exam; only that case is reported as NotFound.
    if (!*exam) return fail(ErrorKind::NotFound, "jadwal ujian tidak ditemukan");
    auto bank = banks_.GetBankByID((*exam)->BankID);
    if (!bank) return wrap("gagal membaca bank soal: ", bank.error());

    // Comes before ReadAnalysis, so that the read sees the sessions as this call leaves them. No
    // result is checked here; participants still not graded are scored in the loop below.
    gradeMissing(examId);
    auto questions = grading_.CountedQuestions(**exam);
    if (!questions) return std::unexpected(questions.error());
    auto read = reads_.ReadAnalysis(examId);
    if (!read) return wrap("gagal membaca jawaban siswa: ", read.error());

    // A session whose grading failed still takes part, with the figures its answers give.
    const std::vector<QInfo> counted = gradingInfo(*questions);
    static const std::unordered_map<std::int64_t, std::string> kNone;
    for (auto& p : read->Participants) {
        if (p.Graded) continue;
        auto it = read->Answers.find(p.SessionID);
        auto h = read->HandScores.find(p.SessionID);
        const GradeOutcome g = gradeAnswers(counted, it == read->Answers.end() ? kNone : it->second,
                                            h == read->HandScores.end() ? HandScores{} : h->second);
        // Changes only the copy in memory. These figures decide the participant's rank and enter
        // the score summary.
        p.TotalScore = g.TotalScore;
        p.MaxScore = g.MaxScore;
        p.Percentage = g.Percentage;
    }

    ItemAnalysisInput in;
    in.ExamID = examId;
    in.ExamTitle = (*exam)->Title;
    // A missing bank does not stop the report, it only leaves the code empty.
    in.BankCode = *bank ? (*bank)->Code : std::string();
    in.Questions = std::move(*questions);
    in.Participants = std::move(read->Participants);
    // The maps stay in read, which lives until this method returns, so the pointers hold for the
    // whole of analyseItems.
    in.Answers = &read->Answers;
    in.HandScores = &read->HandScores;
    return analyseItems(std::move(in));
}

Result<DownloadFile> reportsUsecase::ExportItemAnalysis(std::int64_t examId, FileFormat format) {
    auto report = GetItemAnalysis(examId);
    if (!report) return std::unexpected(report.error());
    return tableDownload(itemAnalysisTable(*report), format, "Analisis_Butir_Soal",
                         report->ExamTitle, "Analisis Butir Soal", timeutil::now());
}

}  // namespace kavaro::usecase
