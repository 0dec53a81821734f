// Results of finished sessions: the table, its download and one session's answer sheet.
#include <algorithm>

#include "domain/districts.hpp"
#include "usecase/reports_usecase.hpp"

namespace kavaro::usecase {

// Brings grades up to date before a report reads them, working through the sessions that the
// repository names for this exam ID.
void reportsUsecase::gradeMissing(std::int64_t examId) {
    // A session that cannot be graded now stays without a result ("BELUM DINILAI" in the
    // table); the next report tries again.
    auto ids = reads_.SessionsToGrade(examId);
    // A failed lookup is dropped without a message: the report then goes on with the results that
    // are already there.
    if (!ids) return;
    // Each outcome is discarded on purpose, so one session that fails to grade does not keep the
    // following ones from being tried.
    for (std::int64_t id : *ids) (void)grading_.GradeIfStale(id);
}

Result<std::vector<repository::ExamResultRow>> reportsUsecase::GetResults(
    std::int64_t examId, std::string_view district) {
    return getResults(examId, district, nullptr);
}

// Shared by the table and the download. essayExams may be null; otherwise the ID of each exam that
// has at least one essay question is appended to it, without clearing it first.
Result<std::vector<repository::ExamResultRow>> reportsUsecase::getResults(
    std::int64_t examId, std::string_view district, std::vector<std::int64_t>* essayExams) {
    // Negative IDs become 0 here, before the first use, so grading, listing and the essay lookup
    // all work with the same value.
    if (examId < 0) examId = 0;
    // Has to run before ListResults, so that the rows read next can already carry the grades made
    // here.
    gradeMissing(examId);
    auto rows = reads_.ListResults(
        repository::ReportFilter{examId, domain::studentDistrictFilter(district)});
    if (!rows) return std::unexpected(rows.error());
    auto counted = fillTotalQuestions(*rows);
    if (!counted) return std::unexpected(counted.error());
    std::vector<std::int64_t> essays;
    for (const auto& [id, sum] : *counted) {
        essays.insert(essays.end(), sum.EssayIDs.begin(), sum.EssayIDs.end());
        if (essayExams && !sum.EssayIDs.empty()) essayExams->push_back(id);
    }
    // One lookup serves all the listed exams: it gets the essay IDs of every exam together and
    // answers by session ID.
    auto unscored = reads_.UnscoredAnswers(examId, essays);
    if (!unscored) return wrap("gagal membaca esai yang belum dinilai: ", unscored.error());
    for (auto& r : *rows) {
        const CountedSummary& sum = (*counted)[r.ExamID];
        // Since the lookup mixed the essays of several exams, only IDs belonging to this row's own
        // exam count. With essay 5 in exam 1 and essay 9 in exam 2, a session of exam 1 listed
        // with 5 and 9 has one pending.
        if (auto it = unscored->find(r.SessionID); it != unscored->end())
            r.EssaysPending = std::ranges::count_if(
                it->second, [&](std::int64_t q) { return sum.EssayIDs.contains(q); });
        // ResultID 0 marks a row without a result. Its maximum falls back to one point per
        // question, so 40 questions give 40.
        if (r.ResultID == 0) r.MaxScore = static_cast<double>(r.TotalQuestions);
        // Unanswered questions count as incorrect.
        r.IncorrectCount = std::max<std::int64_t>(0, r.TotalQuestions - r.CorrectCount);
        r.DurationSpent = formatDuration(timeutil::secondsBetween(r.StartTime, r.EndTime));
    }
    return rows;
}

Result<DownloadFile> reportsUsecase::ExportResults(std::int64_t examId, std::string_view district,
                                                   FileFormat format) {
    std::vector<std::int64_t> essayExams;
    auto rows = getResults(examId, district, &essayExams);
    if (!rows) return std::unexpected(rows.error());
    // The first row supplies the title; an empty table, or a first row without a title, falls back
    // to the fixed one.
    const std::string title = rows->empty() || rows->front().ExamTitle.empty()
                                  ? std::string("Semua_Ujian")
                                  : rows->front().ExamTitle;
    // The essay column only where it can say something, so exams without essays download
    // as they always did.
    const bool withEssays = std::ranges::any_of(*rows, [&](const repository::ExamResultRow& r) {
        // One row of an exam with essays is enough to bring the column in; with no rows it stays
        // out.
        return std::ranges::find(essayExams, r.ExamID) != essayExams.end();
    });
    return tableDownload(resultsTable(*rows, withEssays), format, "Rekap_Nilai", title,
                         "Rekap Nilai", timeutil::now());
}

// Builds the sheet from the session, its exam and the counted questions, then adds the score
// figures. Those come from the answers so far while the session runs, and from a result once it is
// completed.
Result<StudentExamDetailResponse> reportsUsecase::GetSessionDetail(std::int64_t sessionId) {
    if (sessionId <= 0) return fail("ID sesi ujian tidak valid");
    auto read = reads_.ReadSessionSheet(sessionId);
    if (!read) return wrap("gagal membaca sesi ujian: ", read.error());
    // The read succeeded but found no such session, which is reported as NotFound and kept apart
    // from a read error.
    if (!*read) return fail(ErrorKind::NotFound, "sesi ujian tidak ditemukan");
    const repository::SessionSheetRead& in = **read;
    const repository::ExamSession& session = in.Session;
    auto exam = exams_.GetExamByID(session.ExamID);
    if (!exam) return wrap("gagal membaca ujian: ", exam.error());
    if (!*exam) return fail(ErrorKind::NotFound, "ujian tidak ditemukan");
    auto questions = grading_.CountedQuestions(**exam);
    if (!questions) return std::unexpected(questions.error());

    StudentExamDetailResponse sheet;
    sheet.SessionID = session.ID;
    sheet.UserID = session.UserID;
    sheet.Username = in.Username;
    sheet.FullName = in.FullName;
    sheet.ClassName = in.ClassName;
    sheet.ExamID = session.ExamID;
    sheet.ExamTitle = (*exam)->Title;
    sheet.StartTime = session.StartTime;
    // A session without an end time is measured up to its last update: started at 08:00 and
    // updated at 08:25, it shows 25 minutes.
    sheet.EndTime = session.EndTime.value_or(session.UpdatedAt);
    sheet.DurationSpent = formatDuration(timeutil::secondsBetween(sheet.StartTime, sheet.EndTime));
    fillAnswerSheet(sheet, *questions, in.Answers, in.HandScores);

    if (session.Status != "completed") {
        // Still running: the figures so far, computed here and never stored, so they cannot
        // stand in for the grade of the finished session.
        const GradeOutcome now = gradeAnswers(gradingInfo(*questions), in.Answers);
        sheet.TotalScore = now.TotalScore;
        sheet.MaxScore = now.MaxScore;
        sheet.Percentage = now.Percentage;
        sheet.Passed = now.Passed;
        return sheet;
    }
    std::optional<repository::ResultRecord> result;
    // A result that is present and not stale is used as it is; a missing or stale one goes through
    // grading first.
    if (in.Result && !in.ResultIsStale) {
        result = in.Result;
    } else if (auto graded = grading_.GradeIfStale(sessionId)) {
        result = std::move(*graded);
    }
    // A grading failure leaves the figures at 0; the table shows the session as not graded.
    if (result) {
        sheet.TotalScore = result->TotalScore;
        sheet.MaxScore = result->MaxScore;
        sheet.Percentage = result->Percentage;
        sheet.Passed = result->Passed;
    }
    return sheet;
}

}  // namespace kavaro::usecase
